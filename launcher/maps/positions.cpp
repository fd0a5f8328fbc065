#include "launcher/maps/positions.h"

#include "common/whole_number.h"

namespace varkon {

AxisPositions axis_positions(int DL, int S, int size) {
  if (DL >= size) return {1, DL};
  const long steps = (long(size) - DL + S - 1) / S;  // the first step that reaches size
  return {int(steps + 1), int(DL + steps * S)};
}

bool reach_mirrors_inside(int first, int last, int R, int size) {
  for (long v = long(first) - R; v <= long(last) + R; ++v) {
    const int m = mirror(int(v), size);
    if (m < 1 || m > size) return false;
  }
  return true;
}

Estimate Estimating_values(const EstimateInput& in) {
  Estimate e;
  e.R = leading_whole_number(in.R_text);
  e.DL = leading_whole_number(in.DL_text);
  e.NN = e.R * e.R;
  e.S = std::max(1, leading_whole_number(in.S_text));

  const AxisPositions columns = axis_positions(e.DL, e.S, in.Col_count);
  const AxisPositions rows = axis_positions(e.DL, e.S, in.Row_count);
  e.nx = columns.count;
  e.ny = rows.count;
  e.N_Files = long(e.nx) * e.ny;
  e.overshoot = in.Col_count - columns.last;
  e.overshoot_plus_one = e.overshoot + 1;

  int nth = leading_whole_number(in.Nth_text);
  if (nth == 0) nth = 1;
  if (nth > in.max_workers) nth = in.max_workers;
  if (nth > e.N_Files) nth = int(e.N_Files);
  e.Nth = nth;

  const int max_r = max_kernel_radius(in.type);
  if (e.R < 1 || e.R > max_r) {
    e.refusal = "R= must be from 1 to " + std::to_string(max_r) + " for the kernel " +
                kernel_type_name(in.type) + " (the kernel table holds 100000 cells)";
  } else if (e.Nth < 1) {
    e.refusal = "Nth= must be at least 1";
  } else if (e.N_Files > kMaxPositions) {
    e.refusal = "S=" + std::to_string(e.S) + " gives " + std::to_string(e.N_Files) +
                " kernel positions; at most 100000 fit: choose a larger step (varkon map and "
                "Python's varkon.map2d take any number)";
  } else if (!reach_mirrors_inside(e.DL, columns.last, e.R, in.Col_count) ||
             !reach_mirrors_inside(e.DL, rows.last, e.R, in.Row_count)) {
    e.refusal = "R= and S= (with DL=) reach further beyond the border of the " +
                std::to_string(in.Row_count) + " x " + std::to_string(in.Col_count) +
                " matrix than the mirroring at its borders brings back: choose a smaller R or S";
  }
  if (!e.refusal.empty()) return e;

  // Round robin: worker k gets one more file than the others when k <= N_Files mod Nth; the
  // files themselves go out in consecutive blocks of these sizes.
  int c = 1;
  for (long n = 0; n < e.N_Files; ++n) {
    ++e.Files_per_worker[std::size_t(c)];
    c = c == e.Nth ? 1 : c + 1;
  }
  return e;
}

}  // namespace varkon
