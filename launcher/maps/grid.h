#pragma once
// One value per matrix cell, rows and columns counted from 1 up to the largest matrix: the
// layout the matrix store, the maps and their cover counts share.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace varkon {

inline constexpr int Arr_max_2D = 1000;

template <typename T>
struct Grid {
  static constexpr std::size_t kSide = Arr_max_2D + 1;  // index 0 is unused

  Grid() : cells(kSide * kSide, T{}) {}
  T& at(int i, int j) { return cells[std::size_t(i) * kSide + std::size_t(j)]; }
  const T& at(int i, int j) const { return cells[std::size_t(i) * kSide + std::size_t(j)]; }
  void fill(const T& value) { std::fill(cells.begin(), cells.end(), value); }

  std::vector<T> cells;
};

}  // namespace varkon
