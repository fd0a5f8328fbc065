#pragma once
// `varkon entropy FILE`: the Varkon entropy of columns of a series file, printed one value (or
// one line per column) at a time.

#include <string>
#include <vector>

namespace varkon::cli {

// Runs `varkon entropy` with the arguments after "entropy". Returns 0 when every column was
// computed, 1 when a column failed (named on standard error; the others are printed). Throws
// UsageError for a bad command line and std::runtime_error for a file or dataset that cannot
// be read.
int run_entropy(const std::vector<std::string>& args);

}  // namespace varkon::cli
