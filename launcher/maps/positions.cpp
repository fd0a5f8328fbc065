#include "launcher/maps/positions.h"

#include "common/whole_number.h"

namespace varkon {

Estimate Estimating_values(const EstimateInput& in) {
  Estimate e;
  e.R = leading_whole_number(in.R_text);
  e.DL = leading_whole_number(in.DL_text);
  e.NN = e.R * e.R;
  e.S = std::max(1, leading_whole_number(in.S_text));

  const MapLayout layout = map_layout(in.Row_count, in.Col_count, e.S, e.DL);
  e.nx = layout.across.count;
  e.ny = layout.down.count;
  e.N_Files = layout.positions();
  e.overshoot = in.Col_count - layout.across.last;
  e.overshoot_plus_one = e.overshoot + 1;

  int nth = leading_whole_number(in.Nth_text);
  if (nth == 0) nth = 1;
  if (nth > in.max_workers) nth = in.max_workers;
  if (nth > e.N_Files) nth = int(e.N_Files);
  e.Nth = nth;

  // The Launcher's own limits (its workers, its table of positions) between the map's checks,
  // in the order its refusals have always come.
  e.refusal = radius_refusal(in.type, e.R);
  if (e.refusal.empty() && e.Nth < 1) e.refusal = "Nth= must be at least 1";
  if (e.refusal.empty() && e.N_Files > kMaxPositions) {
    e.refusal = "S=" + std::to_string(e.S) + " gives " + std::to_string(e.N_Files) +
                " kernel positions; at most 100000 fit: choose a larger step (varkon map and "
                "Python's varkon.map2d take any number)";
  }
  if (e.refusal.empty()) e.refusal = reach_refusal(layout, e.R);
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
