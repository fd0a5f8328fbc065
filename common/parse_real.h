#pragma once

#include <string_view>

namespace varkon {

// The tolerant reading of a text cell used by both programs. Dot and comma are both decimal
// marks. Accepts leading and trailing spaces (not tabs), a sign, digits with at most one decimal
// mark and an optional exponent; anything else, and values out of the double range, give 0.0.
// Never reports anything.
double ParseReal(std::string_view text);

}  // namespace varkon
