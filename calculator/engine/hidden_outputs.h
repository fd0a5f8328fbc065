#pragma once
// Raw reservoir outputs of many images at once. Zero pixels add nothing to a sum, so each image
// is kept as the list of its non-zero inputs in input order, and a sum only visits those; the 25
// neurons are summed side by side, each in input order, so every sum is the literal one.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "calculator/engine/datasets.h"
#include "calculator/engine/network_state.h"

namespace varkon {

inline constexpr int kNeuronLanes = 32;  // 25 neurons padded for vector loads

// Images as the inputs they feed, after the T-pattern: input q and its pixel byte, q rising.
// Views of memory the storage keeps alive (lists made here, or a prepared file mapped).
struct SparseImages {
  std::span<const std::uint32_t> start;  // image t uses entries start[t-1] .. start[t]-1
  std::span<const std::uint16_t> input;
  std::span<const std::uint8_t> byte;
  std::shared_ptr<const void> storage;
  int count() const { return static_cast<int>(start.size()) - 1; }
};

// The lists as they are made, and the images that view them (which then own them).
struct SparseImageLists {
  std::vector<std::uint32_t> start;
  std::vector<std::uint16_t> input;
  std::vector<std::uint8_t> byte;
};
SparseImages view_of(SparseImageLists lists);

// REQUIRES: a complete T-pattern.
SparseImages make_sparse_images(const Datasets& data, bool training);

// W1 laid out input by input with the 25 neurons side by side, padding set to 0.
struct PackedReservoir {
  alignas(64) double w[kInputs][kNeuronLanes];
};
void pack_reservoir(const NetworkState& state, PackedReservoir& packed);

// The vector code that sums: the widest the processor has (AVX-512, AVX2, or pairs, which every
// x86-64 processor has), or a narrower one. All give the same sums.
enum class SumBuild { widest, avx2, pairs };

// Raw outputs of images first..last (1-based) into out[(t - 1) * 25 + (j - 1)].
void compute_raw_outputs(const SparseImages& images, const PackedReservoir& w1, int first, int last,
                         double* out, SumBuild build = SumBuild::widest);

}  // namespace varkon
