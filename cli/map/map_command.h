#pragma once
// `varkon map IMAGE...`: the Varkon2D maps of pictures, NumPy arrays and the Launcher's text
// matrices, of any size, computed on threads of this program as Python's varkon.map2d computes
// them, saved beside each input as .npy maps, a table of the positions' values and coloured
// pictures with their scale.

#include <string>
#include <vector>

namespace varkon::map {

// Runs `varkon map` with the arguments after "map". Returns the exit status: 0 when every
// map was saved, 1 when a map could not be computed or saved, 2 when an input could not be
// read or mapped (each named on standard error; the other inputs are mapped). Throws
// UsageError for a bad command line, before anything is read.
int run_map(const std::vector<std::string>& args);

}  // namespace varkon::map
