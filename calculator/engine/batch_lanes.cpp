#include "calculator/engine/batch_lanes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "calculator/engine/output_lanes.h"
#include "calculator/engine/output_lanes8.h"
#include "calculator/engine/sigmoid.h"

// The vector helpers are all inlined (see output_lanes.h): no call passes a vector.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace varkon::batch {

namespace {

// The exact double of every pixel byte divided by 255, as the engine of one series scales them.
const std::array<double, 256>& scaled_bytes() {
  static const std::array<double, 256> table = [] {
    std::array<double, 256> value{};
    for (int b = 0; b < 256; ++b) value[std::size_t(b)] = b / 255.0;
    return value;
  }();
  return table;
}

// Without AVX2 the passes over an image already keep each pass's part of W1 in L2, and the
// chunks measure no faster: the sums go an image at a time.
namespace baseline {
using SumVector = double __attribute__((vector_size(16)));
constexpr int kSumRegisters = 13;  // of 16
constexpr int kRepeatedSumRegisters = 13;
constexpr int kTableSumRegisters = 13;
constexpr bool kSumsFromTable = false;  // its addresses take more registers than there are
constexpr int kLogisticGroup = 5;
constexpr bool kSumsByChunks = false;
namespace ln = lanes::baseline;
using Vec = lanes::v4;
constexpr int kW = 4;
VARKON_LANES_INLINE Vec splat_vec(double x) {
  return ln::splat(x);
}
template <int N>
VARKON_LANES_INLINE void logistic_vecs(const Vec (&x)[N], Vec (&y)[N], unsigned (&redo)[N]) {
  ln::logistic_many<N>(x, y, redo);
}
template <typename VecInt>
VARKON_LANES_INLINE unsigned lane_mask(const VecInt& v) {
  unsigned mask = 0;
  for (int lane = 0; lane < kW; ++lane) mask |= v[lane] != 0 ? 1u << lane : 0u;
  return mask;
}
#include "calculator/engine/batch_lanes.inc"
}  // namespace baseline

#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace avx2 {
using SumVector = double __attribute__((vector_size(32)));
constexpr int kSumRegisters = 9;  // of 16: fewer sums per pass let a chunk span more inputs
constexpr int kRepeatedSumRegisters = 13;
constexpr int kTableSumRegisters = 13;
constexpr bool kSumsFromTable = false;  // its addresses take more registers than there are
constexpr int kLogisticGroup = 5;
constexpr bool kSumsByChunks = true;
namespace ln = lanes::avx2;
using Vec = lanes::v4;
constexpr int kW = 4;
VARKON_LANES_INLINE Vec splat_vec(double x) {
  return ln::splat(x);
}
template <int N>
VARKON_LANES_INLINE void logistic_vecs(const Vec (&x)[N], Vec (&y)[N], unsigned (&redo)[N]) {
  ln::logistic_many<N>(x, y, redo);
}
// Every lane is all ones or 0: its sign bit says which.
template <typename VecInt>
VARKON_LANES_INLINE unsigned lane_mask(const VecInt& v) {
  return static_cast<unsigned>(_mm256_movemask_pd(reinterpret_cast<__m256d>(v)));
}
#include "calculator/engine/batch_lanes.inc"
}  // namespace avx2
#pragma GCC pop_options

// The units of eight series fill one vector each. The 32 registers would hold all 25 sums of eight
// lanes, but three passes of fewer sums let a chunk span three times the inputs in the same cache,
// and measure faster.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl,avx2,fma")
namespace avx512 {
using SumVector = double __attribute__((vector_size(64)));
constexpr int kSumRegisters = 9;  // of 32
constexpr int kRepeatedSumRegisters = 9;
constexpr int kTableSumRegisters = 25;
constexpr bool kSumsFromTable = true;
constexpr int kLogisticGroup = 10;
constexpr bool kSumsByChunks = true;
namespace ln = lanes::avx2;
using Vec = lanes::v8;
constexpr int kW = 8;
VARKON_LANES_INLINE Vec splat_vec(double x) {
  return lanes::avx512::splat8(x);
}
template <int N>
VARKON_LANES_INLINE void logistic_vecs(const Vec (&x)[N], Vec (&y)[N], unsigned (&redo)[N]) {
  lanes::avx512::logistic_many<N>(x, y, redo);
}
template <typename VecInt>
VARKON_LANES_INLINE unsigned lane_mask(const VecInt& v) {
  const __m512i bits = reinterpret_cast<__m512i>(v);
  return static_cast<unsigned>(_mm512_test_epi64_mask(bits, bits));
}
#include "calculator/engine/batch_lanes.inc"
}  // namespace avx512
#pragma GCC pop_options

}  // namespace

template <int L>
const Kernels<L>& kernels(LaneBuild build) {
  if (!lane_build_usable(build)) throw std::invalid_argument("This processor lacks that build");
  if (build == LaneBuild::widest) {
    build = lane_build_usable(LaneBuild::avx512) ? LaneBuild::avx512
            : lane_build_usable(LaneBuild::avx2) ? LaneBuild::avx2
                                                 : LaneBuild::baseline;
  }
  switch (build) {
    case LaneBuild::avx512:
      if constexpr (L >= 8) return avx512::kKernels<L>;
      // Eight-double vectors do not fit four lanes: the AVX2 loops serve them.
      return avx2::kKernels<L>;
    case LaneBuild::avx2:
      return avx2::kKernels<L>;
    default:
      return baseline::kKernels<L>;
  }
}

template const Kernels<4>& kernels<4>(LaneBuild);
template const Kernels<8>& kernels<8>(LaneBuild);

}  // namespace varkon::batch

namespace varkon {

bool lane_build_usable(LaneBuild build) {
  switch (build) {
    case LaneBuild::avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
             lanes::avx2_usable();
    case LaneBuild::avx2:
      return lanes::avx2_usable();
    default:
      return true;
  }
}

int batch_lanes() {
  return lane_build_usable(LaneBuild::avx512) ? 8 : 4;
}

}  // namespace varkon
