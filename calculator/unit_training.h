#pragma once
// Training of a group of output units over one image. Each unit's weights depend only on its
// own outputs, so a group trains independently of the others: summing the units side by side,
// two to a vector, keeps every sum in its own order and gives the literal values.

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "calculator/network_state.h"
#include "calculator/sigmoid.h"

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

// Two doubles side by side: every x86-64 processor has these vectors.
using DoublePair = double __attribute__((vector_size(16)));

template <int NU>
struct alignas(128) UnitGroup {
  static constexpr int kPairs = (NU + 1) / 2;  // an odd group has one idle lane, kept at 0

  int first_unit = 0;
  double learning_rate = 0.2;
  DoublePair w[kHidden][kPairs];
  double y[NU];
  double delta[NU];
  const double* last_h = nullptr;

  double& weight(int j, int u) { return reinterpret_cast<double*>(&w[j][0])[u]; }
  double weight(int j, int u) const { return reinterpret_cast<const double*>(&w[j][0])[u]; }

  void load(const NetworkState& st) {
    learning_rate = st.Learning_rate;
    for (int j = 0; j < kHidden; ++j) {
      for (int u = 0; u < 2 * kPairs; ++u) {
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
        if (last_h != nullptr) st.dW2[std::size_t(j)][k] = learning_rate * delta[u] * last_h[j];
      }
    }
    if (last_h == nullptr) return;
    for (int u = 0; u < NU; ++u) {
      st.Output_y[std::size_t(first_unit + u)] = y[u];
      st.Delta_y[std::size_t(first_unit + u)] = delta[u];
    }
  }

  // One training update with the hidden values h[0..25] and the 10 targets of an image.
  void train(const double* h, const double* target) {
    DoublePair s[kPairs];
    for (int v = 0; v < kPairs; ++v) s[v] = DoublePair{0.0, 0.0};
    for (int j = 0; j < kHidden; ++j) {
      const DoublePair hj = {h[j], h[j]};
      for (int v = 0; v < kPairs; ++v) s[v] = s[v] + hj * w[j][v];
    }
    double sums[2 * kPairs];
    std::memcpy(sums, s, sizeof sums);
    double steps[2 * kPairs] = {};
    for (int u = 0; u < NU; ++u) {
      check_output_sum(sums[u], first_unit + u);
      y[u] = FastSigmoid(sums[u]);
      delta[u] = (target[first_unit + u] - y[u]) * y[u] * (1.0 - y[u]);
      steps[u] = learning_rate * delta[u];
    }
    DoublePair step[kPairs];
    std::memcpy(step, steps, sizeof step);
    for (int j = 0; j < kHidden; ++j) {
      const DoublePair hj = {h[j], h[j]};
      for (int v = 0; v < kPairs; ++v) w[j][v] = w[j][v] + step[v] * hj;
    }
    last_h = h;
  }
};

}  // namespace varkon
