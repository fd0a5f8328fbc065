#pragma once
// The hot loops of the batch engine with L series side by side, lane l of every vector holding
// series l: the reservoir sums, one training update per image and the outputs of a test image.
// Built for every x86-64 processor, for AVX2 and for AVX-512 (batch_lanes.inc); every build
// gives the same bits, lane by lane, as the engine of one series.

#include <array>
#include <cstdint>

#include "calculator/engine/batch_engine.h"
#include "calculator/engine/hidden_outputs.h"
#include "calculator/engine/network_state.h"

namespace varkon::batch {

// An image's values in the batch layout: a row of kHidden * L doubles, value j of series l at
// row[j * L + l] (j = 0 is the bias, 1..25 the neurons).
template <int L>
inline constexpr int kRow = kHidden* L;

// W1 of the L series, input by input: w[i * 25 L + (j - 1) L + l] is W1[i][j] of series l.
// REQUIRES: 64-byte aligned storage.
template <int L>
inline constexpr int kReservoirRow = kNeurons* L;

// The output units of L networks: the weight from hidden value j to unit k of series l at
// w[j][k][l].
template <int L>
struct alignas(64) BatchUnits {
  double w[kHidden][kClasses][L];
  double sums[kClasses]
             [L];  // the output sums of the image at `summed` with the weights as they are
  const double* summed = nullptr;
};

// The normalisation of the L series: per neuron and lane, (v - min) / divisor - 0.5 - mean
// where `scaled` is all ones, v itself where it is 0; a lane whose `kept` is 0 gets +0 in every
// value, so that nothing it holds (infinities, tiny values) slows the others down.
template <int L>
struct Normalisation {
  double min[kHidden][L] = {};
  double divisor[kHidden][L] = {};
  double mean[kHidden][L] = {};
  std::uint64_t scaled[kHidden][L] = {};
  std::uint64_t kept[L] = {};
};

// How W1 is held for the reservoir sums: every one of its kInputs rows (period kInputs); or,
// where it repeats every `period` inputs, its first `period` rows; or, with neuron_row, a table
// of 2 period rows of L values from which input i's weights to neuron j (0..24) for lanes
// 0..L-1 are row i mod period + neuron_row[j]. REQUIRES: 1 <= period <= kInputs, 0 <=
// neuron_row[j] < period, 64-byte aligned rows of W1.
struct ReservoirLayout {
  const double* w = nullptr;
  int period = kInputs;
  const int* neuron_row = nullptr;
};

template <int L>
struct Kernels {
  // Raw reservoir outputs of images first..last (1-based) into rows of kRow<L> (out[(t - 1) *
  // kRow + j L + l], j = 1..25; slot 0 untouched): each sum from 0, the bias weight first, then
  // the non-zero inputs in input order, whichever way W1 is held.
  void (*reservoir_sums)(const SparseImages& images, const ReservoirLayout& w1, int first, int last,
                         double* out);
  // Whether the sums go faster from a table than from the rows that repeat (every build sums
  // either way).
  bool sums_from_table;
  // Over `count` rows of raw outputs: check[l] += h - h for every value (+0 while all are
  // finite), and, unless most is null, most[j][l] and least[j][l] the greatest and least values
  // so far (h > most ? h : most, h < least ? h : least), the rows in their order.
  void (*scan_rows)(const double* rows, int count, double (*most)[L], double (*least)[L],
                    double* check);
  // `count` rows normalised in place, as the engine of one series normalises them (slot 0 is
  // 1.0); check[j][l] += h - h of each normalised value.
  void (*normalise_rows)(const Normalisation<L>& norm, double* rows, int count, double (*check)[L]);
  // Training updates for images first..last: hn holds their rows (row t - 1 for image t),
  // targets[t] the targets. Lanes whose bit in *live is clear are not looked after: an output sum
  // out of the logistic function's range in a live lane clears its bit and writes the first unit
  // with such a sum to failed_unit[lane]. Weights and sums of other lanes go on unchanged.
  void (*train)(BatchUnits<L>& units, const double* hn, const std::array<double, kClasses>* targets,
                int first, int last, double rate, unsigned* live, int* failed_unit);
  // The outputs of one test image's row h: sums[k][l] always; y[k][l] for the live lanes whose
  // sums are all in the logistic function's range. Returns the live lanes with a sum out of it.
  unsigned (*test)(const BatchUnits<L>& units, const double* h, unsigned live, double* sums,
                   double* y);
};

// REQUIRES: lane_build_usable(build); L is 4 or 8.
template <int L>
const Kernels<L>& kernels(LaneBuild build);

}  // namespace varkon::batch
