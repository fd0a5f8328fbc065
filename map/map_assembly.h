#pragma once
// The maps of a map of any size put together as its positions' values come: each position's
// three values (the entropy after Ep1 and after Ep2 epochs, the learning inertia) spread over
// the cells its kernel covers, in position order whatever order they come in, so that every
// sum is added in the order the Launcher adds it and the maps are its maps to the last bit; then
// averaged by cover.

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/result_line.h"
#include "map/kernel.h"
#include "map/map_layout.h"

namespace varkon {

// The smallest and largest value of a map's covered cells, from these starting values.
struct MapRange {
  double smallest = 10000.0;
  double largest = -10000.0;
};

class MapAssembly {
 public:
  // Maps of the layout's rows x cols, all 0, waiting for its positions' values.
  MapAssembly(const MapLayout& layout, const Kernel& kernel);

  // Position t's values, as its result line holds them; the positions from the first still
  // waiting up to the first without values go onto the maps. Safe from several threads at once.
  // A position given twice keeps its first values.
  void add(long t, const ResultValues& values);
  // Positions with values.
  long done() const;
  bool has(long t) const;

  // Every position in: each covered cell's sums divided by its cover, each map's range found
  // over the covered cells (a range without width gets 0.001 added to its largest value).
  // REQUIRES: done() == the layout's positions, called once.
  void finish();

  // After finish: each map row after row, the cells no kernel reaches 0.
  const std::vector<double>& ep1() const { return maps_[0]; }
  const std::vector<double>& ep2() const { return maps_[1]; }
  const std::vector<double>& li() const { return maps_[2]; }
  const MapRange& ep1_range() const { return ranges_[0]; }
  const MapRange& ep2_range() const { return ranges_[1]; }
  const MapRange& li_range() const { return ranges_[2]; }
  // Cells no kernel reaches (a step wider than the kernel leaves gaps).
  long uncovered() const { return uncovered_; }
  // How many times the kernels cover each cell, row after row: 0 where none does.
  const std::vector<std::int32_t>& cover() const { return cover_; }
  // Ep1, Ep2, inertia of each position, position after position.
  const std::vector<double>& values() const { return values_; }
  // The maps and values handed over; the assembly is left empty.
  std::array<std::vector<double>, 3> take_maps() { return std::move(maps_); }
  std::vector<double> take_values() { return std::move(values_); }

 private:
  void spread(long t);  // REQUIRES mutex_ held

  MapLayout layout_;
  Kernel kernel_;
  mutable std::mutex mutex_;
  std::array<std::vector<double>, 3> maps_;  // sums until finish
  std::vector<std::int32_t> cover_;
  std::vector<double> values_;
  std::vector<std::uint8_t> have_;
  long done_ = 0;
  long spread_ = 0;  // positions 0 .. spread_ - 1 are on the maps
  std::array<MapRange, 3> ranges_;
  long uncovered_ = 0;
};

}  // namespace varkon
