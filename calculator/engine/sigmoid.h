#pragma once
// The logistic function of the output units: its definition. output_lanes.h gives the same bits
// sooner, for several sums at once.

#include <cmath>

namespace varkon {

// Below this the exponential of -x leaves the extended range: such an output sum means the
// series values were too large for the network, and the run ends with an error instead.
inline constexpr double kSigmoidLowest = -11356.0;

// The logistic function 1 / (1 + e^(-x)), computed in extended precision and rounded to double.
// REQUIRES: x >= kSigmoidLowest.
inline double Sigmoid(double x) {
  const long double e = std::exp(-static_cast<long double>(x));
  return static_cast<double>(1.0L / (1.0L + e));
}

// The vector lanes compute their own quotient for |x| below this (output_lanes.h); output sums
// stay well inside it.
inline constexpr double kFastRange = 48.0;

}  // namespace varkon
