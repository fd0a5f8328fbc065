/*
 * Walks the kernel over the matrix and hands the caller the cell values of each position as one
 * series.
 */
#include "launcher/series_generation.h"

#include <stdexcept>
#include <vector>

namespace varkon {

void cut_series(const MatrixStore& store, const Kernel& kernel, const Estimate& estimate,
                const std::function<void(long t, std::span<const double> values)>& each) {
  // One buffer serves all positions, so a receiver must copy what it keeps before its call
  // returns.
  std::vector<double> values(std::size_t(kernel.Int_count()));
  walk_kernel_cells(
      kernel, estimate.S, estimate.DL, store.Row_count, store.Col_count, estimate.N_Files,
      [&](long, int m, int r, int c) {
        // Rows and columns count from 1, so 0 is already outside.
        if (c < 1 || c > store.Col_count || r < 1 || r > store.Row_count) {
          throw std::runtime_error("A kernel cell lies beyond the matrix after mirroring");
        }
        values[std::size_t(m)] = store.at(r, c);
      },
      [&](long t) { each(t, values); });
}

}  // namespace varkon
