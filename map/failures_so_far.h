#pragma once
// What a run says of its failed positions while it goes on, whatever computes them.

#include <string>
#include <vector>

namespace varkon {

// "3 positions failed so far; the first, position 5: REASON".
std::string failures_so_far_text(long count, long first_position, const std::string& reason);

// "3 positions have no result: 4 9 12", the first 20 of them and " ..." after; each is
// positions[i] + `offset` (1 for positions counted from 0).
std::string without_result_text(const std::vector<long>& positions, long offset);

}  // namespace varkon
