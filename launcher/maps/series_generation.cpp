#include "launcher/maps/series_generation.h"

#include <stdexcept>
#include <vector>

#include "common/column_reading.h"
#include "common/number_format.h"

namespace varkon {

void cut_series(const MatrixStore& store, const Kernel& kernel, const Estimate& estimate,
                const std::function<void(long t, std::span<const double> values)>& each) {
  std::vector<double> values(std::size_t(kernel.Int_count()));
  const MapLayout layout = map_layout(store.Row_count, store.Col_count, estimate.S, estimate.DL);
  for (long t = 0; t < estimate.N_Files; ++t) {
    for_each_kernel_cell(layout, kernel, t, kernel.Int_count(), [&](int m, int r, int c) {
      if (c < 1 || c > store.Col_count || r < 1 || r > store.Row_count) {
        throw std::runtime_error("A kernel cell lies beyond the matrix after mirroring");
      }
      values[std::size_t(m)] = store.at(r, c);
    });
    each(t, values);
  }
}

std::vector<double> series_as_read(std::span<const double> values, int N) {
  std::vector<double> series(std::size_t(bound_series_length(N, int(values.size()))), 0.0);
  for (std::size_t m = 0; m < series.size() && m < values.size(); ++m) {
    // The 15 significant digits of format_series_value, as its text reads back.
    series[m] = exponent_read_back(values[m], kSeriesDigits);
  }
  return series;
}

}  // namespace varkon
