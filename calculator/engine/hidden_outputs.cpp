#include "calculator/engine/hidden_outputs.h"

#include <array>
#include <cstring>
#include <utility>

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

SparseImages view_of(SparseImageLists lists) {
  auto owned = std::make_shared<const SparseImageLists>(std::move(lists));
  SparseImages images;
  images.start = owned->start;
  images.input = owned->input;
  images.byte = owned->byte;
  images.storage = std::move(owned);
  return images;
}

SparseImages make_sparse_images(const Datasets& data, bool training) {
  const int count = training ? kTrainImages : kTestImages;
  SparseImageLists images;
  images.start.reserve(std::size_t(count) + 1);
  images.input.reserve(std::size_t(count) * 160);
  images.byte.reserve(std::size_t(count) * 160);
  images.start.push_back(0);
  std::array<int, kPixels + 1> source{};
  for (int q = 1; q <= kPixels; ++q) {
    const PixelPair p = data.T_pattern_pairs[std::size_t(q)];
    source[std::size_t(q)] = (p.column - 1) * 28 + p.row;
  }
  // Each image is listed without a branch per pixel (a fifth of them are not zero, at random
  // places): every input is written and only the non-zero ones advance the end.
  std::array<std::uint16_t, kPixels> inputs;
  std::array<std::uint8_t, kPixels> bytes;
  for (int t = 1; t <= count; ++t) {
    const std::uint8_t* rec = training ? data.train_image(t) : data.test_image(t);
    std::size_t n = 0;
    for (int q = 1; q <= kPixels; ++q) {
      const std::uint8_t b = rec[source[std::size_t(q)]];
      inputs[n] = static_cast<std::uint16_t>(q);
      bytes[n] = b;
      n += b != 0;
    }
    images.input.insert(images.input.end(), inputs.begin(), inputs.begin() + std::ptrdiff_t(n));
    images.byte.insert(images.byte.end(), bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
    images.start.push_back(static_cast<std::uint32_t>(images.input.size()));
  }
  return view_of(std::move(images));
}

void pack_reservoir(const NetworkState& state, PackedReservoir& packed) {
  for (int i = 0; i < kInputs; ++i) {
    for (int j = 0; j < kNeuronLanes; ++j) {
      packed.w[i][j] = j < kNeurons ? state.W1[std::size_t(i)][std::size_t(j + 1)] : 0.0;
    }
  }
}

namespace {

// The sums of one image for lanes kFirstLane.. of the neurons, V vectors side by side, each lane
// summed in input order and held in a register for the whole image. Instantiated for several
// instruction sets; every one gives the same sums, lane by lane.
template <typename V, int kVectors, int kFirstLane = 0>
__attribute__((always_inline)) inline void sum_images(const SparseImages& images,
                                                      const PackedReservoir& w1, int first,
                                                      int last, double* out) {
  constexpr int kWidth = static_cast<int>(sizeof(V) / sizeof(double));
  constexpr int kEnd = std::min(kFirstLane + kVectors * kWidth, kNeurons);
  static_assert(kFirstLane % kWidth == 0 && kFirstLane + kVectors * kWidth <= kNeuronLanes);
  const auto& scale = scaled_bytes().value;
  auto row_of = [&](int input) { return reinterpret_cast<const V*>(w1.w[input] + kFirstLane); };
  for (int t = first; t <= last; ++t) {
    // The bias input is 1.0: its product is the weight itself, added to a sum that starts at 0.
    const V zero = {};
    const V* w0 = row_of(0);
    V s[kVectors];
    for (int v = 0; v < kVectors; ++v) s[v] = zero + w0[v];
    const std::uint32_t end = images.start[std::size_t(t)];
    for (std::uint32_t e = images.start[std::size_t(t - 1)]; e < end; ++e) {
      const double x = scale[images.byte[e]];
      const V* w = row_of(images.input[e]);
      for (int v = 0; v < kVectors; ++v) s[v] = s[v] + x * w[v];
    }
    double* row = out + std::size_t(t - 1) * kNeurons;
    for (int j = kFirstLane; j < kEnd; ++j) {
      row[j] = s[(j - kFirstLane) / kWidth][(j - kFirstLane) % kWidth];
    }
  }
}

using Eight = double __attribute__((vector_size(64)));
using Four = double __attribute__((vector_size(32)));
using Two = double __attribute__((vector_size(16)));

__attribute__((target("avx512f"))) void sum_images_avx512(const SparseImages& images,
                                                          const PackedReservoir& w1, int first,
                                                          int last, double* out) {
  sum_images<Eight, 4>(images, w1, first, last, out);
}

__attribute__((target("avx2"))) void sum_images_avx2(const SparseImages& images,
                                                     const PackedReservoir& w1, int first, int last,
                                                     double* out) {
  sum_images<Four, 7>(images, w1, first, last, out);
}

}  // namespace

void compute_raw_outputs(const SparseImages& images, const PackedReservoir& w1, int first, int last,
                         double* out, SumBuild build) {
  if (build == SumBuild::widest && __builtin_cpu_supports("avx512f")) {
    sum_images_avx512(images, w1, first, last, out);
  } else if (build != SumBuild::pairs && __builtin_cpu_supports("avx2")) {
    sum_images_avx2(images, w1, first, last, out);
  } else {
    // Sixteen registers of pairs hold the sums of 16 lanes, not 28: two passes over the pixels.
    sum_images<Two, 8, 0>(images, w1, first, last, out);
    sum_images<Two, 5, 16>(images, w1, first, last, out);
  }
}

}  // namespace varkon
