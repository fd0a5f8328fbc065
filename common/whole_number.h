#pragma once
// Whole numbers read from text: the forgiving reading of the edit fields and the strict one
// that tells whether that reading changed the text.

#include <optional>
#include <string_view>

namespace varkon {

// Reads a whole number the forgiving way the edit fields are read: leading blanks are skipped,
// a sign is allowed, and the digits up to the first other character count ("25x" gives 25);
// a text without digits gives 0. Values beyond the 32-bit range stop at its ends.
int leading_whole_number(std::string_view text);

// The number a text plainly is: blanks before and after, an optional sign and at most 18 digits,
// nothing else; nothing for any other text. Where it differs from what leading_whole_number
// gives, the reading changed the text.
std::optional<long long> plain_whole_number(std::string_view text);

}  // namespace varkon
