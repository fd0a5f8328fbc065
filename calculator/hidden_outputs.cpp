#include "calculator/hidden_outputs.h"

#include <array>
#include <cstring>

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
  return images;
}

void pack_reservoir(const NetworkState& state, PackedReservoir& packed) {
  for (int i = 0; i < kInputs; ++i) {
    for (int j = 0; j < kNeuronLanes; ++j) {
      packed.w[i][j] = j < kNeurons ? state.W1[std::size_t(i)][std::size_t(j + 1)] : 0.0;
    }
  }
}

// Wider vectors where the processor has them; the sums are the same, lane by lane. The 28 lanes
// are held as seven 4-wide accumulators so they stay in registers for a whole image.
__attribute__((target_clones("avx2", "default"))) void compute_raw_outputs(
    const SparseImages& images, const PackedReservoir& w1, int first, int last, double* out) {
  typedef double v4 __attribute__((vector_size(32)));
  static_assert(kNeuronLanes == 28);
  const auto& scale = scaled_bytes().value;
  auto row_of = [&](int input) { return reinterpret_cast<const v4*>(w1.w[input]); };
  for (int t = first; t <= last; ++t) {
    // The bias input is 1.0: its product is the weight itself, added to a sum that starts at 0.
    const v4 zero = {0.0, 0.0, 0.0, 0.0};
    const v4* w0 = row_of(0);
    v4 s0 = zero + w0[0], s1 = zero + w0[1], s2 = zero + w0[2], s3 = zero + w0[3];
    v4 s4 = zero + w0[4], s5 = zero + w0[5], s6 = zero + w0[6];
    const std::uint32_t end = images.start[std::size_t(t)];
    for (std::uint32_t e = images.start[std::size_t(t - 1)]; e < end; ++e) {
      const double x = scale[images.byte[e]];
      const v4 xv = {x, x, x, x};
      const v4* w = row_of(images.input[e]);
      s0 = s0 + xv * w[0];
      s1 = s1 + xv * w[1];
      s2 = s2 + xv * w[2];
      s3 = s3 + xv * w[3];
      s4 = s4 + xv * w[4];
      s5 = s5 + xv * w[5];
      s6 = s6 + xv * w[6];
    }
    double s[kNeuronLanes];
    const v4 all[7] = {s0, s1, s2, s3, s4, s5, s6};
    std::memcpy(s, all, sizeof s);
    double* row = out + std::size_t(t - 1) * kNeurons;
    for (int j = 0; j < kNeurons; ++j) row[j] = s[j];
  }
}

}  // namespace varkon
