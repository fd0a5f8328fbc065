#pragma once
// Where the kernel is laid on a matrix: the positions row by row, the mirroring at the borders
// and the kernel's cells around each position. The one walk by which every map's series are cut
// and its values put back, on the Launcher's store and on a matrix of any size alike, so that
// every value goes back where its series came from.

#include <array>
#include <stdexcept>
#include <string>

#include "map/kernel.h"

namespace varkon {

// A matrix or a setting a map cannot be computed with; the text says which and why.
struct MapRefused : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// A cell index brought back into 1..count by one reflection at each border: count + 1 reads
// count, 0 reads 1. The result may still lie outside when the reach is too far.
inline int mirror(int v, int count) {
  if (v > count) v = 2 * count + 1 - v;
  if (v < 1) v = 1 - v;
  return v;
}

// Positions along one axis (at least 1) and the last of them: DL, DL + S, ... up to and
// including the first that is at least `size`.
struct AxisPositions {
  int count;
  int last;
};
AxisPositions axis_positions(int DL, int S, int size);

// Whether every cell a kernel of radius R reaches from the positions first..last along an axis
// of `size` cells comes back into 1..size after the one reflection at each border.
bool reach_mirrors_inside(int first, int last, int R, int size);

// Where the kernel is laid on a matrix of rows x cols: the positions row by row, the next row
// of positions S further down.
struct MapLayout {
  int rows = 0;
  int cols = 0;
  int S = 1;
  int DL = 0;
  AxisPositions across{1, 0};  // the positions of a row
  AxisPositions down{1, 0};    // the rows of positions
  long positions() const { return long(across.count) * long(down.count); }
  // The (column, row) of position t (from 0), cells counted from 1.
  std::array<int, 2> position(long t) const {
    return {DL + int(t % across.count) * S, DL + int(t / across.count) * S};
  }
};

// The layout of rows x cols at step S from DL, unchecked.
// REQUIRES: S at least 1.
MapLayout map_layout(int rows, int cols, int S, int DL);

// Why R cannot be taken for a kernel of `type` (beyond its table); empty when it can.
std::string radius_refusal(KernelType type, int R);
// Why the kernel of radius R reaches further beyond a border of the layout than the one
// reflection there brings back; empty when it does not.
std::string reach_refusal(const MapLayout& layout, int R);

// The layout of a map, checked: throws MapRefused with radius_refusal, then reach_refusal.
// REQUIRES: rows, cols and S at least 1.
MapLayout plan_map_layout(int rows, int cols, KernelType type, int S, int R, int DL);

// The first `cells` cells of the kernel laid on position t: cell(m, row, col) for each cell m
// (from 0) in the kernel's order, mirrored at the borders. A cell still outside after the one
// reflection keeps its row or column outside the matrix.
// REQUIRES: 0 <= cells <= kernel.Int_count().
template <typename Cell>
void for_each_kernel_cell(const MapLayout& layout, const Kernel& kernel, long t, int cells,
                          Cell&& cell) {
  const auto [x, y] = layout.position(t);
  for (int m = 0; m < cells; ++m) {
    cell(m, mirror(y + kernel.Int_Y[std::size_t(m)], layout.rows),
         mirror(x + kernel.Int_X[std::size_t(m)], layout.cols));
  }
}

}  // namespace varkon
