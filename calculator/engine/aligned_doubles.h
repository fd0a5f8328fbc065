#pragma once
// The working memory of the batch engine: doubles aligned for the widest vectors, and buffers of
// a few megabytes and more on huge-page boundaries, marked for huge pages. An engine touches its
// 15 MB a lane at its first batch, and page faults take a good share of a short-lived worker's
// time; where the kernel gives huge pages there are 512 times fewer of them, elsewhere nothing
// changes.

#include <sys/mman.h>

#include <cstdlib>
#include <memory>
#include <new>

namespace varkon {

struct FreeAligned {
  void operator()(double* p) const { std::free(p); }
};
using AlignedDoubles = std::unique_ptr<double[], FreeAligned>;

// How a buffer of `count` doubles is aligned and how many bytes it is asked for.
struct AlignedSize {
  std::size_t align;
  std::size_t rounded;
};
inline AlignedSize aligned_size(std::size_t count) {
  constexpr std::size_t kHugePage = std::size_t(2) << 20;
  const std::size_t bytes = count * sizeof(double);
  const std::size_t align = bytes >= kHugePage ? kHugePage : 64;
  return {align, (bytes + align - 1) / align * align};
}

// The memory such a buffer takes: the allocator finds the alignment by mapping up to one
// alignment more.
inline std::size_t aligned_doubles_footprint(std::size_t count) {
  const AlignedSize size = aligned_size(count);
  return size.rounded + size.align;
}

inline AlignedDoubles aligned_doubles(std::size_t count) {
  constexpr std::size_t kHugePage = std::size_t(2) << 20;
  const auto [align, rounded] = aligned_size(count);
  auto* p = static_cast<double*>(std::aligned_alloc(align, rounded));
  if (p == nullptr) throw std::bad_alloc();
  if (align == kHugePage) madvise(p, rounded, MADV_HUGEPAGE);
  return AlignedDoubles(p);
}

}  // namespace varkon
