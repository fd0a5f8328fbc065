/*
 * Holds FastSigmoid to the exact results of Sigmoid, first on chosen extreme inputs and then on
 * two million random ones. A second test measures the error that the fast path depends on, taking
 * a quad-precision quotient as the true value. Both use fixed seeds, so a failure can be repeated.
 */
#include "calculator/sigmoid.h"

#include <gtest/gtest.h>
#include <quadmath.h>

#include <limits>
#include <random>

namespace varkon {
namespace {

TEST(Sigmoid, FastGivesTheSameBits) {
  const double special[] = {0.0,
                            -0.0,
                            1e-300,
                            -1e-300,
                            0.5,
                            -0.5,
                            47.999,
                            -47.999,
                            48.0,
                            -48.0,
                            100.0,
                            -100.0,
                            700.0,
                            -745.0,
                            -11355.0,
                            1e300,
                            36.7,
                            -36.7,
                            std::numeric_limits<double>::denorm_min()};
  for (double x : special) EXPECT_EQ(FastSigmoid(x), Sigmoid(x)) << x;
  std::mt19937_64 rng(2026);
  std::uniform_real_distribution<double> wide(-60.0, 60.0);
  std::uniform_real_distribution<double> narrow(-6.0, 6.0);
  for (int i = 0; i < 2000000; ++i) {
    // Even turns draw from -6 to 6, where the result is not yet close to 0 or 1; odd turns also
    // reach the flat ends.
    const double x = i % 2 ? wide(rng) : narrow(rng);
    ASSERT_EQ(FastSigmoid(x), Sigmoid(x)) << x;
  }
}

// The fast path rests on both extended quotients being within a few units in the last place of
// the true value, far inside the margin it keeps from a midpoint.
TEST(Sigmoid, BothQuotientsStayFarInsideTheMargin) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> range(-kFastRange, kFastRange);
  double worst = 0;
  for (int i = 0; i < 200000; ++i) {
    double x = range(rng);
    // The distribution can return its lower bound, but the bounds themselves are left out of the
    // measurement.
    if (!(x > -kFastRange && x < kFastRange)) continue;
    const __float128 truth = 1 / (1 + expq(-static_cast<__float128>(x)));
    const long double library = 1.0L / (1.0L + std::exp(-static_cast<long double>(x)));
    const long double own = sigmoid_quotient(x);
    // One unit in the last place of a 64-bit significand: for a quotient of 0.5, ilogb gives -1
    // and the unit is 2^-64.
    const __float128 ulp = std::ldexp(1.0L, std::ilogb(library) - 63);
    worst = std::max(worst, static_cast<double>(fabsq((library - truth) / ulp)));
    worst = std::max(worst, static_cast<double>(fabsq((own - truth) / ulp)));
  }
  EXPECT_LT(worst, kSigmoidMargin / 4.0);
}

}  // namespace
}  // namespace varkon
