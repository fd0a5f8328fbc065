#include "map/map_assembly.h"

#include <algorithm>

namespace varkon {

MapAssembly::MapAssembly(const MapLayout& layout, const Kernel& kernel)
    : layout_(layout), kernel_(kernel) {
  const std::size_t cells = std::size_t(layout.rows) * std::size_t(layout.cols);
  for (auto& map : maps_) map.assign(cells, 0.0);
  cover_.assign(cells, 0);
  values_.assign(std::size_t(layout.positions()) * 3, 0.0);
  have_.assign(std::size_t(layout.positions()), 0);
}

void MapAssembly::add(long t, const ResultValues& values) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (have_[std::size_t(t)] != 0) return;
  double* v = &values_[std::size_t(t) * 3];
  v[0] = values.first;
  v[1] = values.second;
  v[2] = values.inertia;
  have_[std::size_t(t)] = 1;
  ++done_;
  // The threads finish their batches in any order; the sums take them in position order.
  while (spread_ < long(have_.size()) && have_[std::size_t(spread_)] != 0) spread(spread_++);
}

void MapAssembly::spread(long t) {
  const double* v = &values_[std::size_t(t) * 3];
  const std::size_t cols = std::size_t(layout_.cols);
  for_each_kernel_cell(layout_, kernel_, t, kernel_.Int_count(), [&](int, int row, int col) {
    // Planned maps reach no further than the mirroring brings back; a cell that did would
    // belong to no cell of the maps.
    if (col < 1 || col > layout_.cols || row < 1 || row > layout_.rows) return;
    const std::size_t cell = std::size_t(row - 1) * cols + std::size_t(col - 1);
    ++cover_[cell];
    for (std::size_t k = 0; k < 3; ++k) maps_[k][cell] += v[k];
  });
}

long MapAssembly::done() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_;
}

bool MapAssembly::has(long t) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return have_.empty() || have_[std::size_t(t)] != 0;  // empty once finished, every one in
}

void MapAssembly::finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  uncovered_ = 0;
  for (std::size_t cell = 0; cell < cover_.size(); ++cell) {
    const int cover = cover_[cell];
    if (cover == 0) {
      ++uncovered_;
      continue;
    }
    for (std::size_t k = 0; k < 3; ++k) {
      double& v = maps_[k][cell];
      v /= cover;
      if (v > ranges_[k].largest) ranges_[k].largest = v;
      if (v < ranges_[k].smallest) ranges_[k].smallest = v;
    }
  }
  for (auto& range : ranges_) {
    if (range.smallest == range.largest) range.largest += 0.001;
  }
  std::vector<std::uint8_t>().swap(have_);
}

}  // namespace varkon
