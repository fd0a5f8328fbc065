/*
 * Rounds series values as their text would and fits them to a calculator's length.
 */
#include "map/series_read_back.h"

#include "common/column_reading.h"
#include "common/number_format.h"

namespace varkon {

double value_as_read(double value) {
  // The 15 significant digits of format_series_value, as its text reads back.
  return exponent_read_back(value, kSeriesDigits);
}

int series_length(int N, int cells) {
  return bound_series_length(N, cells);
}

std::vector<double> series_as_read(std::span<const double> values, int N) {
  // Filled with zeros first: 3 values in a series of 5 leave the last two at 0.0.
  std::vector<double> series(std::size_t(series_length(N, int(values.size()))), 0.0);
  for (std::size_t m = 0; m < series.size() && m < values.size(); ++m) {
    series[m] = value_as_read(values[m]);
  }
  return series;
}

}  // namespace varkon
