#include "map/map_series.h"

#include <algorithm>
#include <cmath>

#include "common/checksum.h"
#include "common/column_reading.h"
#include "map/series_read_back.h"

namespace varkon {

MapSeries::MapSeries(std::span<const double> values, long rows, long cols, const std::string& name,
                     const MapSeriesSettings& settings, const std::filesystem::path& kernel_folder,
                     bool cut)
    : name_(name), settings_(settings) {
  if (rows <= 5) {
    throw MapRefused(name + " has " + std::to_string(rows) + " rows; a matrix needs at least 6");
  }
  if (cols < 1) throw MapRefused(name + " has no column");
  if (rows > kMaxMapSide || cols > kMaxMapSide) {
    throw MapRefused(name + " is " + std::to_string(rows) + " x " + std::to_string(cols) +
                     "; a map takes at most " + std::to_string(kMaxMapSide) +
                     " rows and as many columns");
  }
  const std::size_t cells = std::size_t(rows) * std::size_t(cols);
  auto place = [&](std::size_t k) {
    return "row " + std::to_string(k / std::size_t(cols) + 1) + ", column " +
           std::to_string(k % std::size_t(cols) + 1);
  };
  // The sum in reading order, as a matrix file's mean is taken: the same mean to the last bit.
  double sum = 0.0;
  for (std::size_t k = 0; k < cells; ++k) {
    if (!std::isfinite(values[k]))
      throw MapRefused(name + ": the value of " + place(k) + " is not finite");
    sum += values[k];
  }
  const Preprocessing& pre = settings.preprocessing;
  const double mean = sum / (double(rows) * double(cols));
  auto prepared = [&](double v) {
    if (pre.remove_mean) v -= mean;
    if (pre.remove_constant) v -= pre.constant;
    return v;
  };

  Fnv1a hash;
  hash.add_value(int(rows)).add_value(int(cols));
  if (cut) read_back_.resize(cells);
  for (std::size_t k = 0; k < cells; ++k) {
    const double v = prepared(values[k]);
    if (!std::isfinite(v)) {
      throw MapRefused(name + ": the value of " + place(k) +
                       " is too large to compute with once the mean or the constant is removed");
    }
    hash.add_value(v);
    // Every series holding this cell holds it so: rounding once per cell, not once per series,
    // gives the same values for a fraction of the work.
    if (cut) read_back_[k] = value_as_read(v);
  }
  checksum_ = hash.hex();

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
