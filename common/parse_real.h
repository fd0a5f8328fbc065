#pragma once
// The one tolerant reading of a number cell, shared by both programs and every reader of
// series and matrices, with variants that say what the reading changed.

#include <optional>
#include <string_view>

namespace varkon {

// The tolerant reading of a text cell used by both programs. Dot and comma are both decimal
// marks. Accepts leading and trailing spaces (not tabs), a sign, digits with at most one decimal
// mark and an optional exponent; anything else, and values out of the double range, give 0.0.
// Never reports anything.
double ParseReal(std::string_view text);

// The same reading, saying whether the text is a number at all: nothing for text that is not
// (empty, letters, two marks); a number out of the double range is one, read as 0.0.
std::optional<double> ParseRealChecked(std::string_view text);

// What ParseReal made of a text, for readers that tell what they changed.
enum class RealText {
  Number,      // read as the nearest double
  NotANumber,  // read as 0.0
  OutOfRange,  // a number too large (or too small and not 0) for a double: read as 0.0
};
struct RealReading {
  double value = 0.0;  // exactly what ParseReal gives
  RealText kind = RealText::Number;
  // A Number made of a decimal mark without digits (".", "-,", ".e5"): it says no value, and
  // counts as 0 only because the reading has to give one.
  bool without_digits = false;
};
RealReading ParseRealClassified(std::string_view text);

}  // namespace varkon
