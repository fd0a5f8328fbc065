#pragma once
// Series lengths that the cyclic filling methods lay out so that the reservoir repeats itself:
// with method 1 (unit after unit) a length that 785 x d values fill a whole number of times
// restarts the series at the same weight every d units; with method 4 (input after input) a
// length sharing a factor with 25 gives each unit's weights a short period. A length one less
// does not, so the value then drops for a reason of arithmetic, not of the series.

#include <algorithm>
#include <string>

namespace varkon {

// What a length gives the reservoir beside what a series of that many values could give it:
// no more units of their own than values (min(n, 25)), no more weights a unit than min(n, 785).
struct LayoutRepeats {
  int n = 0;
  int units = 25;  // units of weights of their own (method 1: unit j + units repeats unit j)
  int inputs = 0;  // different weights of each unit over its 785 inputs
  int usual = 0;   // what the length gives each unit as a rule: min(n, 785)
  bool fewer_units() const { return units < std::min(n, 25); }
  bool repeats() const { return fewer_units() || inputs < usual; }
};

// How a series of `n` values lays out with `method`. Methods 2, 3, 5 and 6 repeat nothing by
// the length's factors (2 and 5 restart the series at each unit or input by design).
// REQUIRES: 1 <= method <= 6, 1 <= n.
LayoutRepeats layout_repeats(int method, int n);

// What to tell of it, one line without the program's name ("with method 1, N = 1570 ..."),
// naming the nearest shorter length that repeats nothing; empty when nothing repeats.
std::string layout_repeats_text(int method, int n);

}  // namespace varkon
