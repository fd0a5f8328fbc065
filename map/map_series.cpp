#include "map/map_series.h"

#include <algorithm>

#include "common/column_reading.h"
#include "map/run_plan.h"
#include "map/series_read_back.h"

namespace varkon {

MapSeries::MapSeries(std::span<const double> values, long rows, long cols, const std::string& name,
                     const MapSeriesSettings& settings, const std::filesystem::path& kernel_folder,
                     bool cut)
    : name_(name), settings_(settings) {
  const std::string beyond = rows > kMaxMapSide || cols > kMaxMapSide
                                 ? name + " is " + std::to_string(rows) + " x " +
                                       std::to_string(cols) + "; a map takes at most " +
                                       std::to_string(kMaxMapSide) + " rows and as many columns"
                                 : std::string();
  if (const ShapeRefusal why = shape_refusal(rows, cols, name, beyond); !why.text.empty()) {
    throw MapRefused(why.text);
  }
  auto value = [&](long i, long j) {
    return values[std::size_t(i - 1) * std::size_t(cols) + std::size_t(j - 1)];
  };
  // The sum in reading order, as a matrix file's mean is taken: the same mean to the last bit.
  double sum = 0.0;
  if (const std::string why =
          each_finite_value(rows, cols, name, value, [&](long, long, double v) { sum += v; });
      !why.empty()) {
    throw MapRefused(why);
  }

  MatrixChecksum checksum{int(rows), int(cols)};
  if (cut) read_back_.resize(std::size_t(rows) * std::size_t(cols));
  std::size_t k = 0;
  const std::string why =
      each_prepared_value(rows, cols, matrix_mean(sum, rows, cols), settings.preprocessing, name,
                          "row", 0, value, [&](long, long, double v) {
                            checksum.add(v);
                            // Every series holding this cell holds it so: rounding once per cell,
                            // not once per series, gives the same values for a fraction of the
                            // work.
                            if (cut) read_back_[k] = value_as_read(v);
                            ++k;
                          });
  if (!why.empty()) throw MapRefused(why);
  checksum_ = checksum.hex();

  layout_ =
      plan_map_layout(int(rows), int(cols), settings.kernel, settings.S, settings.R, settings.DL);
  kernel_ = kernel_from_cache(kernel_folder / "Kernels", settings.kernel, settings.R);
  length_ = series_length(kMaxSeriesLength, kernel_.Int_count());
}

void MapSeries::cut(long t, std::span<double> out) const {
  const int cells = std::min(kernel_.Int_count(), length_);
  const std::size_t cols = std::size_t(layout_.cols);
  for_each_kernel_cell(layout_, kernel_, t, cells, [&](int m, int r, int c) {
    out[std::size_t(m)] = read_back_[std::size_t(r - 1) * cols + std::size_t(c - 1)];
  });
  // A kernel of fewer cells than a series needs is read with zeros after them.
  for (std::size_t m = std::size_t(cells); m < out.size(); ++m) out[m] = 0.0;
}

}  // namespace varkon
