#pragma once
// Steps 5, 7 and 8 written as plainly as they are described: every reservoir sum over all 785
// inputs, for every image, every time. Slow; the engine must give exactly the same values.

#include "calculator/datasets.h"
#include "calculator/network_state.h"

namespace varkon::literal {

void forward_pass(NetworkState& st, const Datasets& d, const std::uint8_t* record);
void step5(NetworkState& st, const Datasets& d);
// Trains st.Epochs epochs; the last epoch stops after image `last_image`.
void step7(NetworkState& st, const Datasets& d, int last_image = 60000);
void step8(NetworkState& st, const Datasets& d);

}  // namespace varkon::literal
