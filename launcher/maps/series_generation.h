#pragma once
// "Generating files": the kernel's series of every position of the walk, cut from the matrix.

#include <functional>
#include <span>
#include <vector>

#include "launcher/maps/matrix_file.h"
#include "launcher/maps/positions.h"
#include "map/kernel.h"

namespace varkon {

// Hands `each` the series of positions t = 0 .. N_Files - 1 in order: the kernel's cells
// around position t, mirrored at the borders, in the kernel's order. Throws std::runtime_error
// when a cell lies beyond the matrix after mirroring.
// REQUIRES: an estimate without refusal for this matrix.
void cut_series(const MatrixStore& store, const Kernel& kernel, const Estimate& estimate,
                const std::function<void(long t, std::span<const double> values)>& each);

}  // namespace varkon
