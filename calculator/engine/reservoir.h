#pragma once
// Filling the reservoir matrix W1 from the series Arr_xn[1..N_xn] (Step 4). Cells are visited in
// column order (neuron j outside, input i inside) by Methods 1-3 and in row order (input i
// outside, neuron j inside) by Methods 4-6.

#include "calculator/engine/network_state.h"

namespace varkon {

// Method 1: column order; the series repeats without a gap.
// Method 2: column order; where the series ends inside a column the rest of that column is left
//           as it was, and the next column starts again at x[1].
// Method 3: column order; the polygon through (Pos_xn[p], x[p]) sampled at every cell number.
// Method 4: as 1 in row order.  Method 5: as 2 in row order.  Method 6: as 3 in row order.
// Methods 3 and 6 also write Pos_xn[1..N_xn]. Cells not written keep their values.
// REQUIRES: 1 <= method <= 6, 5 <= state.N_xn <= 19625.
void fill_reservoir(NetworkState& state, int method);

}  // namespace varkon
