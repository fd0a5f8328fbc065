#pragma once
// The pieces common/result_line.cpp builds and reads a result line from, for it and for the
// tests that check them one by one: the programs call only what common/result_line.h shows.

#include <optional>
#include <string>
#include <string_view>

#include "common/result_line.h"

namespace varkon {

// Strict conversion of an entropy text written with `separator` (no blanks, no other mark);
// nothing when the text is not such a number, e.g. empty after a stop.
std::optional<double> strict_decimal(std::string_view text, char separator);

// first_text + " " + second_text + "  " + inertia, with every "." replaced by ",".
std::string make_result_line(std::string_view first_text, std::string_view second_text,
                             double first, double second, char separator);

// The line a calculator writes for two values as it shows them (texts with `separator`): the
// inertia is computed from the shown values, not the exact ones.
// REQUIRES: both texts are strict decimals with `separator`.
std::string result_line_of_texts(std::string_view first_text, std::string_view second_text,
                                 char separator);

// Reads a result line: the first value up to the first blank, the second from there up to the
// first double blank, the inertia the rest; each through ParseReal.
ResultValues read_result_line(std::string_view line);

}  // namespace varkon
