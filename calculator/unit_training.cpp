#include "calculator/unit_training.h"

#include <cstring>

#include "calculator/sigmoid_lanes.h"

// The vector helpers are all inlined (see sigmoid_lanes.h): no call passes a vector.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace varkon {

namespace {

using lanes::splat;
using lanes::v4;
using lanes::v4i;

template <int Q>
VARKON_LANES_INLINE void train_body(UnitLanes<Q>& g, int units, double rate, const double* h,
                                    const double* target, int first_unit) {
  // Output sums, each from 0 in the order of the hidden values.
  v4 s[Q];
  for (int q = 0; q < Q; ++q) s[q] = splat(0.0);
  for (int j = 0; j < kHidden; ++j) {
    const v4 hj = splat(h[j]);
    for (int q = 0; q < Q; ++q) s[q] = s[q] + hj * g.w[j][q];
  }
  // The sums are read lane by lane, never through their address, so they stay in registers.
  for (int u = 0; u < units; ++u) check_output_sum(s[u / 4][u % 4], first_unit + u);

  double targets[4 * Q] = {};
  std::memcpy(targets, target, sizeof(double) * std::size_t(units));
  v4 step[Q];
  for (int q = 0; q < Q; ++q) {
    v4 t;
    std::memcpy(&t, &targets[4 * q], sizeof t);
    v4 y;
    // Idle lanes (sum 0, exactly 0.5) are never redone.
    const int live = units - 4 * q;
    unsigned redo = lanes::sigmoid4(s[q], y) & (live >= 4 ? 15u : (1u << live) - 1);
    while (redo != 0) {
      const int lane = __builtin_ctz(redo);
      y[lane] = Sigmoid(s[q][lane]);
      redo &= redo - 1;
    }
    const v4 delta = (t - y) * y * (splat(1.0) - y);
    g.y[q] = y;
    g.delta[q] = delta;
    const v4i lane_index = {4 * q, 4 * q + 1, 4 * q + 2, 4 * q + 3};
    step[q] = lane_index < units ? splat(rate) * delta : splat(0.0);
  }
  for (int j = 0; j < kHidden; ++j) {
    const v4 hj = splat(h[j]);
    for (int q = 0; q < Q; ++q) g.w[j][q] = g.w[j][q] + step[q] * hj;
  }
}

}  // namespace

#define VARKON_TRAIN_LANES(Q)                                                         \
  __attribute__((target_clones("avx2", "default"))) void train_lanes(                 \
      UnitLanes<Q>& g, int units, double rate, const double* h, const double* target, \
      int first_unit) {                                                               \
    train_body<Q>(g, units, rate, h, target, first_unit);                             \
  }

VARKON_TRAIN_LANES(1)
VARKON_TRAIN_LANES(2)
VARKON_TRAIN_LANES(3)

}  // namespace varkon
