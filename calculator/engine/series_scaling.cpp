/*
 * Measures a series' range, mean and deviation once, as a SeriesSpread from which the offset test,
 * the note's text and the scaling all work.
 */
#include "calculator/engine/series_scaling.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/number_format.h"

namespace varkon {

SeriesSpread series_spread(std::span<const double> values) {
  SeriesSpread s;
  // Reads the first value unconditionally, so an empty span must never get here.
  s.min = values[0];
  s.max = values[0];
  double sum = 0.0;
  for (const double x : values) {
    s.min = std::min(s.min, x);
    s.max = std::max(s.max, x);
    sum += x;
  }
  const double count = double(values.size());
  s.mean = sum / count;
  // A second pass, since the squares need the finished mean: 1 and 3 give mean 2, squares 2,
  // deviation 1.
  double squares = 0.0;
  for (const double x : values) {
    const double d = x - s.mean;
    squares += d * d;
  }
  s.deviation = std::sqrt(squares / count);
  return s;
}

bool offset_dominates(const SeriesSpread& spread) {
  // An overflowing mean or deviation (values near the largest double) says nothing either way.
  if (!std::isfinite(spread.mean) || !std::isfinite(spread.deviation)) return false;
  // Strict, so an all-zero series gives false, while a constant 5 (deviation 0) gives true.
  return std::fabs(spread.mean) > spread.deviation;
}

std::string spread_text(const SeriesSpread& spread) {
  return "values from " + format_general(spread.min, '.', 6) + " to " +
         format_general(spread.max, '.', 6) + ", mean " + format_general(spread.mean, '.', 6) +
         ", standard deviation " + format_general(spread.deviation, '.', 6);
}

std::vector<double> scaled_series(std::span<const double> values, Scaling scaling) {
  std::vector<double> out(values.begin(), values.end());
  // Returns before the checks below, so unscaled values pass even where their mean would overflow.
  if (scaling == Scaling::None) return out;
  const SeriesSpread spread = series_spread(values);
  // Finite values can still overflow here: 1e200 and -1e200 have mean 0 but infinite squares.
  if (!std::isfinite(spread.mean) || !std::isfinite(spread.deviation)) {
    throw std::invalid_argument(
        "its values are too large for their mean and standard deviation "
        "to be computed (" +
        spread_text(spread) + ")");
  }
  if (scaling == Scaling::Normalise && spread.deviation == 0.0) {
    throw std::invalid_argument("it is constant (every value " +
                                format_general(spread.min, '.', 6) +
                                "): there is no spread to normalise by");
  }
  for (double& x : out) {
    // The spread was taken beforehand, so changing values in place cannot shift it; 1 and 3 become
    // -1 and 1.
    x -= spread.mean;
    if (scaling == Scaling::Normalise) x /= spread.deviation;
  }
  return out;
}

}  // namespace varkon
