// The scalings that take a series' offset away, and the note on a series whose offset dominates.
#include "calculator/engine/series_scaling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace varkon {
namespace {

TEST(SeriesScaling, SpreadIsThePopulationsOwn) {
  const std::vector<double> values{2, 4, 4, 4, 5, 5, 7, 9};
  const SeriesSpread s = series_spread(values);
  EXPECT_EQ(s.min, 2.0);
  EXPECT_EQ(s.max, 9.0);
  EXPECT_EQ(s.mean, 5.0);
  EXPECT_EQ(s.deviation, 2.0);  // divided by the count, not the count less one
  EXPECT_EQ(spread_text(s), "values from 2 to 9, mean 5, standard deviation 2");
}

TEST(SeriesScaling, OffsetDominatesWhenTheMeanIsFurtherFromZeroThanOneDeviation) {
  struct Case {
    std::vector<double> values;
    bool dominates;
  };
  const double huge = std::numeric_limits<double>::max();
  const std::vector<Case> cases{
      {{-1, 1, -1, 1}, false},       // centred
      {{0, 2, 0, 2}, false},         // mean 1, deviation 1: not further
      {{0.5, 2.5, 0.5, 2.5}, true},  // mean 1.5, deviation 1
      {{-100, -101, -99}, true},     // far below zero counts the same
      {{5, 5, 5}, true},             // a constant away from zero
      {{0, 0, 0}, false},            // zero itself
      {{huge, huge, huge}, false},   // an overflowing mean says nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(offset_dominates(series_spread(c.values)), c.dominates) << c.values[0];
  }
}

TEST(SeriesScaling, RemovingTheMeanGivesAnOffsetSeriesTheSameValuesBitForBit) {
  // Values on a 1/64 grid over a power-of-two count: every sum and quotient is exact, so the
  // series and the series plus 100 must scale to the same doubles.
  std::vector<double> x, shifted;
  for (int i = 0; i < 256; ++i) {
    const double v = std::round(std::sin(i * 0.7) * 64) / 64;
    x.push_back(v);
    shifted.push_back(v + 100);
  }
  for (const Scaling scaling : {Scaling::RemoveMean, Scaling::Normalise}) {
    EXPECT_EQ(scaled_series(x, scaling), scaled_series(shifted, scaling));
  }
  EXPECT_EQ(scaled_series(x, Scaling::None), x);  // unscaled means untouched
}

TEST(SeriesScaling, NormalisingGivesMeanZeroAndDeviationOne) {
  const std::vector<double> values{2, 4, 4, 4, 5, 5, 7, 9};
  const std::vector<double> z = scaled_series(values, Scaling::Normalise);
  EXPECT_EQ(z, (std::vector<double>{-1.5, -0.5, -0.5, -0.5, 0, 0, 1, 2}));
  EXPECT_EQ(scaled_series(values, Scaling::RemoveMean),
            (std::vector<double>{-3, -1, -1, -1, 0, 0, 2, 4}));
}

TEST(SeriesScaling, WhatCannotBeScaledIsRefusedNamingWhy) {
  const double huge = std::numeric_limits<double>::max();
  struct Case {
    std::vector<double> values;
    Scaling scaling;
    const char* says;
  };
  const std::vector<Case> cases{
      {{3, 3, 3, 3, 3}, Scaling::Normalise, "it is constant (every value 3)"},
      {{huge, huge, -huge}, Scaling::RemoveMean, "too large"},
      {{huge / 2, -huge / 2, huge / 2}, Scaling::Normalise, "too large"},
  };
  for (const Case& c : cases) {
    try {
      scaled_series(c.values, c.scaling);
      ADD_FAILURE() << c.says;
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    }
  }
  // A constant series may still have its mean removed: it becomes zeros.
  EXPECT_EQ(scaled_series(std::vector<double>{3, 3, 3}, Scaling::RemoveMean),
            (std::vector<double>{0, 0, 0}));
}

}  // namespace
}  // namespace varkon
