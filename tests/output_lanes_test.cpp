/*
 * Holds the vector code of the output layer to plain scalar code, bit for bit: sigmoid4 against
 * Sigmoid, train_body against literal_update, outputs_body against sums written out unit by unit.
 * Small wrappers give the baseline and AVX2 builds the same plain signatures, so one loop drives
 * both through function pointers, the AVX2 one only where lanes::avx2_usable() allows it. sigmoid4
 * may decline a lane by setting its bit in the returned mask, and the tests check both which lanes
 * it must decline and how often it may. The random engines have fixed seeds, so a failure can be
 * repeated.
 */
#include "calculator/engine/output_lanes.h"

#include <gtest/gtest.h>
#include <quadmath.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

// The helpers below are inlined: no vector crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace varkon {
namespace {

// The four-lane function over a list, in both builds the training uses; lanes it leaves are
// marked, not filled.
struct LaneResults {
  // Holds what the run stored even for a lane it declined, so an entry counts only where redo is
  // false at the same index.
  std::vector<double> y;
  std::vector<bool> redo;
};

// Bit k of the returned mask belongs to element i + k: a mask of 5 marks elements i and i + 2. A
// tail of fewer than four elements would stay 0.0 and unmarked, which is why test_arguments fills
// its list up to a multiple of four.
template <typename Run>
LaneResults over_list(const std::vector<double>& x, Run run) {
  LaneResults out{std::vector<double>(x.size()), std::vector<bool>(x.size())};
  for (std::size_t i = 0; i + 4 <= x.size(); i += 4) {
    double y[4];
    const unsigned redo = run(&x[i], y);
    for (int lane = 0; lane < 4; ++lane) {
      out.y[i + std::size_t(lane)] = y[lane];
      out.redo[i + std::size_t(lane)] = (redo >> lane) & 1;
    }
  }
  return out;
}

// The values go through memcpy because x and y promise only the alignment of a double, not that of
// a vector.
unsigned baseline_lanes(const double* x, double* y) {
  lanes::v4 in, out;
  std::memcpy(&in, x, sizeof in);
  const unsigned redo = lanes::baseline::sigmoid4(in, out);
  std::memcpy(y, &out, sizeof out);
  return redo;
}

// The target attribute lets the AVX2 helper be inlined here. On a processor without these
// instructions the call would end the program, so avx2_usable() has to be asked first.
__attribute__((target("avx2,fma"))) unsigned avx2_lanes(const double* x, double* y) {
  lanes::v4 in, out;
  std::memcpy(&in, x, sizeof in);
  const unsigned redo = lanes::avx2::sigmoid4(in, out);
  std::memcpy(y, &out, sizeof out);
  return redo;
}

std::vector<double> test_arguments() {
  std::vector<double> x = {0.0,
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
                           -11355.0,
                           1e300,
                           std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::denorm_min(),
                           std::nextafter(kFastRange, 0.0),
                           -std::nextafter(kFastRange, 0.0)};
  // Around 0.5 and 1.0, where the spacing of doubles halves below the value.
  for (double tiny = 0x1p-60; tiny < 0x1p-45; tiny *= 1.37) {
    // Near zero the function is about 0.5 + x / 4. Doubles just above 0.5 are 2^-53 apart, so the
    // result leaves 0.5 once x / 4 passes 2^-54, at x near 2^-52; below 0.5 the spacing is half
    // that and the turn comes near -2^-53. The sweep crosses both.
    x.push_back(tiny);
    x.push_back(-tiny);
  }
  // Here the result is about 1 - exp(-x), and it rounds to 1.0 once exp(-x) falls below 2^-54, at
  // x near 37.43.
  for (double big = 36.0; big < 38.0; big += 0.01) x.push_back(big);
  std::mt19937_64 rng(2027);
  std::uniform_real_distribution<double> wide(-60.0, 60.0);
  std::uniform_real_distribution<double> narrow(-6.0, 6.0);
  std::uniform_real_distribution<double> tiny(-1e-6, 1e-6);
  for (int i = 0; i < 3000000; ++i)
    x.push_back(i % 3 == 0 ? wide(rng) : i % 3 == 1 ? narrow(rng) : tiny(rng));
  while (x.size() % 4 != 0) x.push_back(1.0);
  return x;
}

TEST(OutputLanes, EveryLaneTheLogisticFunctionDoesHasTheBitsOfSigmoid) {
  const std::vector<double> x = test_arguments();
  std::vector<std::pair<const char*, unsigned (*)(const double*, double*)>> variants = {
      {"baseline", baseline_lanes}};
  if (lanes::avx2_usable()) variants.push_back({"avx2", avx2_lanes});
  for (const auto& [name, run] : variants) {
    const LaneResults r = over_list(x, run);
    std::size_t in_range_count = 0;
    std::size_t redone = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      // A NaN fails both comparisons and so counts as out of range: its lane must be declined like
      // that of 1e300.
      const bool in_range = x[i] > -kFastRange && x[i] < kFastRange;
      if (!in_range) {
        ASSERT_TRUE(r.redo[i]) << name << " " << x[i];
      }
      in_range_count += in_range;
      if (r.redo[i]) {
        // Only declined lanes in range are counted, since those out of range have to be declined
        // and would blur the share checked below.
        redone += in_range;
        continue;
      }
      ASSERT_EQ(r.y[i], Sigmoid(x[i])) << name << " " << x[i];
    }
    // In range, only lanes near a midpoint are left: about one in a hundred.
    EXPECT_LT(redone, in_range_count / 50) << name;
  }
}

// The lanes leave to Sigmoid only those near a midpoint by kLanesMargin units: Sigmoid's own
// extended quotient must stay well inside that of the true value.
TEST(OutputLanes, SigmoidsQuotientStaysWellInsideTheLanesMargin) {
  std::mt19937_64 rng(12);
  std::uniform_real_distribution<double> range(-kFastRange, kFastRange);
  double worst = 0;
  for (int i = 0; i < 300000; ++i) {
    const double x = range(rng);
    // The quad type carries 113 bits against the 64 of the long double quotient, so its own error
    // does not show in the difference.
    const __float128 truth = 1 / (1 + expq(-static_cast<__float128>(x)));
    const long double library = 1.0L / (1.0L + std::exp(-static_cast<long double>(x)));
    // One unit in the last place of a 64-bit significand: for a quotient of 0.75, ilogb gives -1
    // and the unit is 2^-64.
    const __float128 unit = std::ldexp(1.0L, std::ilogb(library) - 63);
    worst = std::max(worst, static_cast<double>(fabsq((library - truth) / unit)));
  }
  EXPECT_LT(worst, lanes::kLanesMargin / 2.0);
}

// One training update of a group, written out unit by unit.
void literal_update(std::vector<std::vector<double>>& w, const double* h, const double* target,
                    double rate) {
  // Each unit reads and changes only its own column of w, so the order of the units is free. The
  // order within a sum is not: adding from j = 0 upwards fixes the roundings that the vector code
  // has to reproduce.
  for (std::size_t u = 0; u < w[0].size(); ++u) {
    double s = 0.0;
    for (int j = 0; j < kHidden; ++j) s = s + h[j] * w[std::size_t(j)][u];
    const double y = Sigmoid(s);
    // With s = 0 and a target of 1, y is 0.5 and delta 0.5 * 0.5 * 0.5 = 0.125; at a rate of 0.2
    // each weight then moves by 0.025 * h[j].
    const double delta = (target[u] - y) * y * (1 - y);
    for (int j = 0; j < kHidden; ++j)
      w[std::size_t(j)][u] = w[std::size_t(j)][u] + rate * delta * h[j];
  }
}

// The 0.2 has to equal the rate check_groups hands to literal_update, or the two sets of weights
// part at the first image.
template <int Q>
void baseline_train(UnitLanes<Q>& g, int units, const double* h, const double* target,
                    const double* h_next) {
  lanes::baseline::train_body<Q>(g, units, 0.2, h, target, 0, h_next);
}

template <int Q>
__attribute__((target("avx2,fma"))) void avx2_train(UnitLanes<Q>& g, int units, const double* h,
                                                    const double* target, const double* h_next) {
  lanes::avx2::train_body<Q>(g, units, 0.2, h, target, 0, h_next);
}

// Groups of 1 to 10 units (one to three vectors, idle lanes included) through 3000 images, the
// next image's sums made along with most updates, not with every seventh.
template <int Q>
void check_groups(void (*train)(UnitLanes<Q>&, int, const double*, const double*, const double*),
                  const char* name) {
  std::mt19937_64 rng(7);
  std::normal_distribution<double> hidden(0.0, 0.3);
  std::uniform_int_distribution<int> digit(0, 9);
  // Covers the unit counts that need exactly Q vectors of four: 5 to 8 for Q = 2, while for Q = 3
  // kClasses can end the range before 12.
  for (int units = 4 * Q - 3; units <= std::min(4 * Q, kClasses); ++units) {
    UnitLanes<Q> g{};
    std::vector<std::vector<double>> w(kHidden, std::vector<double>(std::size_t(units), 0.5));
    for (int j = 0; j < kHidden; ++j) {
      // The vectors of a row are addressed as consecutive doubles: unit 5 is lane 1 of the second
      // vector. Lanes past the last unit keep the zeros of g{}.
      for (int u = 0; u < units; ++u) reinterpret_cast<double*>(&g.w[j][0])[u] = 0.5;
    }
    constexpr int kImages = 3000;
    std::vector<double> hn(std::size_t(kImages) * kHidden);
    for (int image = 0; image < kImages; ++image) {
      hn[std::size_t(image) * kHidden] = 1.0;
      for (int j = 1; j < kHidden; ++j)
        hn[std::size_t(image) * kHidden + std::size_t(j)] = hidden(rng);
    }
    for (int image = 0; image < kImages; ++image) {
      const double* h = &hn[std::size_t(image) * kHidden];
      // Images lie one after another in hn, so the next one starts kHidden further on. The last
      // image has no successor, and images 0, 7, 14 and so on pass null, so that the update after
      // them starts without sums made in advance.
      const double* h_next = image + 1 < kImages && image % 7 != 0 ? h + kHidden : nullptr;
      double target[kClasses] = {};
      // The digit may lie beyond this group's units; then all of them train towards 0, as a group
      // does for a class it does not hold.
      target[digit(rng)] = 1.0;
      train(g, units, h, target, h_next);
      literal_update(w, h, target, 0.2);
    }
    for (int j = 0; j < kHidden; ++j) {
      for (int u = 0; u < units; ++u) {
        ASSERT_EQ(reinterpret_cast<const double*>(&g.w[j][0])[u], w[std::size_t(j)][std::size_t(u)])
            << name << " units " << units << " weight " << j << "," << u;
      }
    }
  }
}

TEST(OutputLanes, BothBuildsTrainAsTheLiteralUpdate) {
  check_groups<1>(baseline_train<1>, "baseline");
  check_groups<2>(baseline_train<2>, "baseline");
  check_groups<3>(baseline_train<3>, "baseline");
  // The baseline groups have already run by now, so a skip leaves out only the AVX2 half.
  if (!lanes::avx2_usable()) GTEST_SKIP() << "no AVX2 with fused multiply-add here";
  check_groups<1>(avx2_train<1>, "avx2");
  check_groups<2>(avx2_train<2>, "avx2");
  check_groups<3>(avx2_train<3>, "avx2");
}

bool baseline_outputs(const UnitLanes<3>& g, const double* h, double* sums, double* y) {
  return lanes::baseline::outputs_body<3>(g, kClasses, h, sums, y);
}

__attribute__((target("avx2,fma"))) bool avx2_outputs(const UnitLanes<3>& g, const double* h,
                                                      double* sums, double* y) {
  return lanes::avx2::outputs_body<3>(g, kClasses, h, sums, y);
}

TEST(OutputLanes, BothBuildsGiveTheLiteralOutputsAndRefuseSumsOutOfRange) {
  std::vector<
      std::pair<const char*, bool (*)(const UnitLanes<3>&, const double*, double*, double*)>>
      variants = {{"baseline", baseline_outputs}};
  if (lanes::avx2_usable()) variants.push_back({"avx2", avx2_outputs});
  std::mt19937_64 rng(8);
  std::normal_distribution<double> value(0.0, 2.0);
  for (const auto& [name, outputs] : variants) {
    for (int image = 0; image < 2000; ++image) {
      UnitLanes<3> g{};
      double h[kHidden];
      for (int j = 0; j < kHidden; ++j) {
        h[j] = value(rng);
        for (int u = 0; u < kClasses; ++u) reinterpret_cast<double*>(&g.w[j][0])[u] = value(rng);
      }
      double sums[kClasses], y[kClasses];
      // Unlike sigmoid4, a true result here leaves no lane to the caller: every y is compared with
      // Sigmoid below, those near a midpoint included.
      ASSERT_TRUE(outputs(g, h, sums, y)) << name;
      for (int u = 0; u < kClasses; ++u) {
        double s = 0.0;
        for (int j = 0; j < kHidden; ++j)
          s = s + h[j] * reinterpret_cast<const double*>(&g.w[j][0])[u];
        ASSERT_EQ(sums[u], s) << name;
        ASSERT_EQ(y[u], Sigmoid(s)) << name;
      }
    }
    UnitLanes<3> g{};
    double h[kHidden] = {1.0};
    double sums[kClasses], y[kClasses];
    for (double weight : {-20000.0, std::numeric_limits<double>::infinity()}) {
      // Only h[0] is not zero, so the sum of unit 7 is exactly this weight and the other sums are
      // 0. The infinity meets a factor of 1, never a 0 that would turn it into NaN. The sums must
      // be filled in even when the outputs are refused.
      reinterpret_cast<double*>(&g.w[0][0])[7] = weight;
      EXPECT_FALSE(outputs(g, h, sums, y)) << name << " " << weight;
      EXPECT_EQ(sums[7], weight) << name;
    }
  }
}

}  // namespace
}  // namespace varkon
