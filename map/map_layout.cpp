/*
 * Plans the kernel's positions along columns and rows separately, from the same DL and S, and
 * joins them in one layout. The checks answer with a text, empty when the setting passes.
 * plan_map_layout throws the first such text as MapRefused.
 */
#include "map/map_layout.h"

namespace varkon {

AxisPositions axis_positions(int DL, int S, int size) {
  if (DL >= size) return {1, DL};
  // Rounded up: size 10, DL 2 and S 3 give 10 / 3 = 3 steps, so 4 positions at 2, 5, 8 and 11.
  const long steps = (long(size) - DL + S - 1) / S;  // the first step that reaches size
  return {int(steps + 1), int(DL + steps * S)};
}

bool reach_mirrors_inside(int first, int last, int R, int size) {
  for (long v = long(first) - R; v <= long(last) + R; ++v) {
    // With size 10, 21 turns into 0 and then 1, which is inside; -10 turns into 11, past the upper
    // border, whose reflection has already had its turn.
    const int m = mirror(int(v), size);
    if (m < 1 || m > size) return false;
  }
  return true;
}

MapLayout map_layout(int rows, int cols, int S, int DL) {
  MapLayout layout;
  layout.rows = rows;
  layout.cols = cols;
  layout.S = S;
  layout.DL = DL;
  layout.across = axis_positions(DL, S, cols);
  layout.down = axis_positions(DL, S, rows);
  return layout;
}

std::string radius_refusal(KernelType type, int R) {
  const int max_r = max_kernel_radius(type);
  if (R >= 1 && R <= max_r) return {};
  return "R= must be from 1 to " + std::to_string(max_r) + " for the kernel " +
         kernel_type_name(type) + " (the kernel table holds 100000 cells)";
}

std::string reach_refusal(const MapLayout& layout, int R) {
  if (reach_mirrors_inside(layout.DL, layout.across.last, R, layout.cols) &&
      reach_mirrors_inside(layout.DL, layout.down.last, R, layout.rows)) {
    return {};
  }
  return "R= and S= (with DL=) reach further beyond the border of the " +
         std::to_string(layout.rows) + " x " + std::to_string(layout.cols) +
         " matrix than the mirroring at its borders brings back: choose a smaller R or S";
}

MapLayout plan_map_layout(int rows, int cols, KernelType type, int S, int R, int DL) {
  if (std::string why = radius_refusal(type, R); !why.empty()) throw MapRefused(why);
  MapLayout layout = map_layout(rows, cols, S, DL);
  if (std::string why = reach_refusal(layout, R); !why.empty()) throw MapRefused(why);
  return layout;
}

}  // namespace varkon
