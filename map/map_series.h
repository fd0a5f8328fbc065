#pragma once
// The kernel series of a map of any size, cut when they are wanted: the matrix prepared as the
// Launcher prepares a matrix file's values (the mean or a constant subtracted), the positions of
// its walk, and each position's series, every value as a calculator reads it back from its
// series file. Only the Launcher's own tables (its 1000 x 1000 store, its 100000 positions)
// bound its maps; these take whatever fits in memory.

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "map/kernel.h"
#include "map/map_layout.h"
#include "map/preprocessing.h"

namespace varkon {

// The most rows or columns a map takes: the walk and the mirroring count cells in int.
inline constexpr long kMaxMapSide = 1000000000;

// What a map's series are cut with.
struct MapSeriesSettings {
  KernelType kernel = KernelType::CIR_R;
  int S = kStepOption.fallback;
  int R = kRadiusOption.fallback;
  int DL = kOffsetOption.fallback;
  Preprocessing preprocessing;
};

class MapSeries {
 public:
  // Prepares `values` (rows x cols, row after row): refused, naming `name` and the place, as a
  // matrix of those values is refused (5 rows or fewer, no column, a value not finite before or
  // after the preprocessing, more than kMaxMapSide of either), then the preprocessing, then the
  // layout (plan_map_layout) and the kernel, kept in `kernel_folder`/Kernels. `cut`: whether the
  // series will be cut (else the values are checked, not kept). Throws MapRefused.
  // REQUIRES: values.size() == rows * cols.
  MapSeries(std::span<const double> values, long rows, long cols, const std::string& name,
            const MapSeriesSettings& settings, const std::filesystem::path& kernel_folder,
            bool cut = true);

  long positions() const { return layout_.positions(); }
  std::array<int, 2> position(long t) const { return layout_.position(t); }
  // The values of each series: the kernel's cells, at most 19625 (a calculator reads no more).
  int length() const { return length_; }
  // The series of position t: the kernel's cells around it in the kernel's order, mirrored at
  // the borders, each value as a calculator reads it back from its series file.
  // REQUIRES: the series are cut; out.size() == length(); 0 <= t < positions().
  void cut(long t, std::span<double> out) const;

  const MapLayout& layout() const { return layout_; }
  const Kernel& kernel() const { return kernel_; }
  const MapSeriesSettings& settings() const { return settings_; }
  const std::string& name() const { return name_; }
  // A checksum of the prepared values: rows, columns and every value's bits, as the Launcher
  // records its matrix.
  const std::string& checksum() const { return checksum_; }

 private:
  std::string name_;
  MapSeriesSettings settings_;
  MapLayout layout_;
  Kernel kernel_;
  int length_ = 0;
  std::string checksum_;
  std::vector<double> read_back_;  // the prepared values as a series file gives them back
};

}  // namespace varkon
