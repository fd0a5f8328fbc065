/*
 * Reads one series per position out of the matrix and passes it to a callback, on the same layout
 * assemble_maps uses, so position t means the same cells in both.
 */
#include "launcher/maps/series_generation.h"

#include <stdexcept>
#include <vector>

namespace varkon {

void cut_series(const MatrixStore& store, const Kernel& kernel, const Estimate& estimate,
                const std::function<void(long t, std::span<const double> values)>& each) {
  std::vector<double> values(std::size_t(kernel.Int_count()));
  const MapLayout layout = map_layout(store.Row_count, store.Col_count, estimate.S, estimate.DL);
  for (long t = 0; t < estimate.N_Files; ++t) {
    for_each_kernel_cell(layout, kernel, t, kernel.Int_count(), [&](int m, int r, int c) {
      if (c < 1 || c > store.Col_count || r < 1 || r > store.Row_count) {
        throw std::runtime_error("A kernel cell lies beyond the matrix after mirroring");
      }
      values[std::size_t(m)] = store.at(r, c);
    });
    // The buffer is reused for the next position, so `each` must copy what it keeps.
    each(t, values);
  }
}

}  // namespace varkon
