#include "calculator/hidden_outputs.h"

#include <array>

namespace varkon {

namespace {

// The exact double of every pixel byte divided by 255.
struct ScaledBytes {
  std::array<double, 256> value;
  ScaledBytes() {
    for (int b = 0; b < 256; ++b) value[std::size_t(b)] = b / 255.0;
  }
};

const ScaledBytes& scaled_bytes() {
  static const ScaledBytes table;
  return table;
}

}  // namespace

SparseImages make_sparse_images(const Datasets& data, bool training) {
  const int count = training ? kTrainImages : kTestImages;
  SparseImages images;
  images.start.reserve(std::size_t(count) + 1);
  images.input.reserve(std::size_t(count) * 160);
  images.byte.reserve(std::size_t(count) * 160);
  images.start.push_back(0);
  std::array<int, kPixels + 1> source{};
  for (int q = 1; q <= kPixels; ++q) {
    const PixelPair p = data.T_pattern_pairs[std::size_t(q)];
    source[std::size_t(q)] = (p.column - 1) * 28 + p.row;
  }
  for (int t = 1; t <= count; ++t) {
    const std::uint8_t* rec = training ? data.train_image(t) : data.test_image(t);
    for (int q = 1; q <= kPixels; ++q) {
      const std::uint8_t b = rec[source[std::size_t(q)]];
      if (b != 0) {
        images.input.push_back(static_cast<std::uint16_t>(q));
        images.byte.push_back(b);
      }
    }
    images.start.push_back(static_cast<std::uint32_t>(images.input.size()));
  }
  return images;
}

void pack_reservoir(const NetworkState& state, PackedReservoir& packed) {
  for (int i = 0; i < kInputs; ++i) {
    for (int j = 0; j < kNeuronLanes; ++j) {
      packed.w[i][j] = j < kNeurons ? state.W1[std::size_t(i)][std::size_t(j + 1)] : 0.0;
    }
  }
}

// Wider vectors where the processor has them; the sums are the same, lane by lane.
__attribute__((target_clones("avx2", "default"))) void compute_raw_outputs(
    const SparseImages& images, const PackedReservoir& w1, int first, int last, double* out) {
  const auto& scale = scaled_bytes().value;
  for (int t = first; t <= last; ++t) {
    double s[kNeuronLanes];
    // The bias input is 1.0: its product is the weight itself, added to a sum that starts at 0.
    for (int j = 0; j < kNeuronLanes; ++j) s[j] = 0.0 + w1.w[0][j];
    const std::uint32_t end = images.start[std::size_t(t)];
    for (std::uint32_t e = images.start[std::size_t(t - 1)]; e < end; ++e) {
      const double x = scale[images.byte[e]];
      const double* w = w1.w[images.input[e]];
      for (int j = 0; j < kNeuronLanes; ++j) s[j] = s[j] + x * w[j];
    }
    double* row = out + std::size_t(t - 1) * kNeurons;
    for (int j = 0; j < kNeurons; ++j) row[j] = s[j];
  }
}

}  // namespace varkon
