#pragma once

#include <string_view>

namespace varkon {

// Reads a whole number the forgiving way the edit fields are read: leading blanks are skipped,
// a sign is allowed, and the digits up to the first other character count ("25x" gives 25);
// a text without digits gives 0. Values beyond the 32-bit range stop at its ends.
int leading_whole_number(std::string_view text);

}  // namespace varkon
