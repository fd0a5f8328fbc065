#pragma once
// Training of a group of output units over one image. Each unit's weights depend only on its
// own outputs, so a group trains independently of the others: summing the units side by side
// keeps every sum in its own order and gives the literal values.

#include <limits>
#include <stdexcept>
#include <string>

#include "calculator/network_state.h"
#include "calculator/sigmoid.h"

namespace varkon {

// Thrown when an output sum leaves the range the logistic function can be computed in.
inline void check_output_sum(double sum, int unit) {
  if (!(sum >= kSigmoidLowest && sum <= std::numeric_limits<double>::max())) {
    throw std::runtime_error("The series values are too large for the network: the output sum of "
                             "class " + std::to_string(unit) + " overflowed");
  }
}

template <int NU>
struct UnitGroup {
  int first_unit = 0;
  double learning_rate = 0.2;
  double w[kHidden][NU];
  double y[NU];
  double delta[NU];
  const double* last_h = nullptr;

  void load(const NetworkState& st) {
    learning_rate = st.Learning_rate;
    for (int j = 0; j < kHidden; ++j) {
      for (int u = 0; u < NU; ++u) w[j][u] = st.W2[std::size_t(j)][std::size_t(first_unit + u)];
    }
  }

  // Writes the weights back, with dW2, Output_y and Delta_y of the last image trained.
  void store(NetworkState& st) const {
    for (int j = 0; j < kHidden; ++j) {
      for (int u = 0; u < NU; ++u) {
        const auto k = std::size_t(first_unit + u);
        st.W2[std::size_t(j)][k] = w[j][u];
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
    double s[NU];
    for (int u = 0; u < NU; ++u) s[u] = 0.0;
    for (int j = 0; j < kHidden; ++j) {
      for (int u = 0; u < NU; ++u) s[u] = s[u] + h[j] * w[j][u];
    }
    for (int u = 0; u < NU; ++u) {
      check_output_sum(s[u], first_unit + u);
      y[u] = Sigmoid(s[u]);
    }
    double step[NU];
    for (int u = 0; u < NU; ++u) {
      delta[u] = (target[first_unit + u] - y[u]) * y[u] * (1.0 - y[u]);
      step[u] = learning_rate * delta[u];
    }
    for (int j = 0; j < kHidden; ++j) {
      for (int u = 0; u < NU; ++u) w[j][u] = w[j][u] + step[u] * h[j];
    }
    last_h = h;
  }
};

}  // namespace varkon
