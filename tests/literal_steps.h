#pragma once
// Steps 5, 7 and 8 written as plainly as they are described: every reservoir sum over all 785
// inputs, for every image, every time. Slow; the engine must give exactly the same values.

#include "calculator/engine/datasets.h"
#include "calculator/engine/network_state.h"

namespace varkon {

// The network input of one stored image: element 0 is 1, element q the byte of the pixel that
// pair q names. REQUIRES: a complete T-pattern.
std::array<std::uint8_t, kInputs> Permute_by_T_pattern(const Datasets& data,
                                                       const std::uint8_t* record);

// Element 0 is 1.0, element q byte q / 255.0.
std::array<double, kInputs> Scale_pixels(const std::array<std::uint8_t, kInputs>& bytes);

}  // namespace varkon

namespace varkon::literal {

void forward_pass(NetworkState& st, const Datasets& d, const std::uint8_t* record);
void step5(NetworkState& st, const Datasets& d);
// Trains st.Epochs epochs; the last epoch stops after image `last_image`.
void step7(NetworkState& st, const Datasets& d, int last_image = 60000);
void step8(NetworkState& st, const Datasets& d);

}  // namespace varkon::literal
