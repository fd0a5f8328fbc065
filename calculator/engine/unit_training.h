#pragma once
// Training of a group of output units over one image. Each unit's weights depend only on its
// own outputs, so a group trains independently of the others: summing the units side by side,
// four to a vector, keeps every sum in its own order and gives the literal values.

#include <limits>
#include <stdexcept>
#include <string>

#include "calculator/engine/network_state.h"
#include "calculator/engine/sigmoid.h"

namespace varkon {

// Thrown when an output sum leaves the range the logistic function can be computed in.
inline void check_output_sum(double sum, int unit) {
  if (!(sum >= kSigmoidLowest && sum <= std::numeric_limits<double>::max())) {
    throw std::runtime_error(
        "The series values are too large for the network: the output sum of "
        "class " +
        std::to_string(unit) + " overflowed");
  }
}

// Q vectors of four units side by side; lanes past the group's units stay idle at 0.
template <int Q>
struct alignas(64) UnitLanes {
  using Quad = double __attribute__((vector_size(32)));
  Quad w[kHidden][Q];  // w[j][q][lane]: the weight from hidden value j to unit 4 q + lane
  Quad y[Q];           // the outputs of the last image
  Quad delta[Q];       // and their deltas
  Quad sums[Q];        // the output sums of the image at `summed` with the weights as they are
  const double* summed = nullptr;
};

// One training update of `units` units (the lanes from 0) with the hidden values h[0..25] and
// the units' targets target[0..units-1]; `first_unit` names a unit whose sum overflows. When
// h_next is given (the hidden values of the image that comes next), its output sums are made
// along with the update. Built for wider vectors where the processor has them; the sums are
// the same, lane by lane.
// Built for Q = 1, 2 and 3.
template <int Q>
void train_lanes(UnitLanes<Q>& g, int units, double rate, const double* h, const double* target,
                 int first_unit, const double* h_next);

// The outputs of `units` units with the weights of g for the hidden values h[0..25]: sums[u],
// each from 0 in the order of the hidden values, and y[u], their logistic function. Returns
// false, without y, when a sum is not finite or below kSigmoidLowest.
bool output_values(const UnitLanes<3>& g, int units, const double* h, double* sums, double* y);

template <int NU>
struct alignas(128) UnitGroup {
  static constexpr int kQuads = (NU + 3) / 4;

  int first_unit = 0;
  double learning_rate = 0.2;
  UnitLanes<kQuads> lanes{};
  const double* last_h = nullptr;

  double& weight(int j, int u) { return reinterpret_cast<double*>(&lanes.w[j][0])[u]; }
  double weight(int j, int u) const { return reinterpret_cast<const double*>(&lanes.w[j][0])[u]; }
  double y(int u) const { return reinterpret_cast<const double*>(&lanes.y[0])[u]; }
  double delta(int u) const { return reinterpret_cast<const double*>(&lanes.delta[0])[u]; }

  void load(const NetworkState& st) {
    learning_rate = st.Learning_rate;
    lanes.summed = nullptr;
    for (int j = 0; j < kHidden; ++j) {
      for (int u = 0; u < 4 * kQuads; ++u) {
        weight(j, u) = u < NU ? st.W2[std::size_t(j)][std::size_t(first_unit + u)] : 0.0;
      }
    }
  }

  // Writes the weights back, with dW2, Output_y and Delta_y of the last image trained.
  void store(NetworkState& st) const {
    for (int j = 0; j < kHidden; ++j) {
      for (int u = 0; u < NU; ++u) {
        const auto k = std::size_t(first_unit + u);
        st.W2[std::size_t(j)][k] = weight(j, u);
        if (last_h != nullptr) st.dW2[std::size_t(j)][k] = learning_rate * delta(u) * last_h[j];
      }
    }
    if (last_h == nullptr) return;
    for (int u = 0; u < NU; ++u) {
      st.Output_y[std::size_t(first_unit + u)] = y(u);
      st.Delta_y[std::size_t(first_unit + u)] = delta(u);
    }
  }

  // One training update with the hidden values h[0..25] and the 10 targets of an image; h_next:
  // the hidden values of the image trained next, if known.
  void train(const double* h, const double* target, const double* h_next) {
    train_lanes(lanes, NU, learning_rate, h, target + first_unit, first_unit, h_next);
    last_h = h;
  }
};

}  // namespace varkon
