#pragma once
// What a run says of its failed positions while it goes on, whatever computes them.

#include <string>

namespace varkon {

// "3 positions failed so far; the first, position 5: REASON".
std::string failures_so_far_text(long count, long first_position, const std::string& reason);

}  // namespace varkon
