#include "calculator/engine/layout_repeats.h"

#include <algorithm>
#include <numeric>

#include "calculator/engine/network_state.h"

namespace varkon {

LayoutRepeats layout_repeats(int method, int n) {
  LayoutRepeats r;
  r.n = n;
  r.usual = std::min(n, kInputs);
  r.inputs = r.usual;
  if (method == 1) {
    // W1[i, j] = x[((j - 1) 785 + i) mod n + 1]: unit j + d starts where unit j does once
    // 785 d is a multiple of n.
    r.units = n / std::gcd(n, kInputs);
  } else if (method == 4) {
    // W1[i, j] = x[(25 i + j - 1) mod n + 1]: a unit's weights come round again after
    // n / gcd(n, 25) inputs; unit j + n repeats unit j, as any n values can only give n units.
    r.inputs = std::min(r.usual, n / std::gcd(n, kNeurons));
    r.units = std::min(kNeurons, n);
  }
  return r;
}

std::string layout_repeats_text(int method, int n) {
  const LayoutRepeats r = layout_repeats(method, n);
  if (!r.repeats()) return {};
  std::string text = "with method " + std::to_string(method) + ", N = " + std::to_string(n) +
                     " lays the series out so that the reservoir repeats itself: ";
  if (r.fewer_units()) {
    text += "only " + std::to_string(r.units) + " of the 25 units have weights of their own";
    if (r.inputs < r.usual) text += ", and ";
  }
  if (r.inputs < r.usual) {
    text += "each unit has only " + std::to_string(r.inputs) +
            " different weights, repeated over its 785 inputs, where " + std::to_string(n) +
            " values could give it " + std::to_string(r.usual);
  }
  text += ", which lowers the value for a reason of arithmetic, not of the series";
  for (int shorter = n - 1; shorter >= 5; --shorter) {
    if (!layout_repeats(method, shorter).repeats()) {
      text += " (N = " + std::to_string(shorter) + " repeats nothing)";
      break;
    }
  }
  return text;
}

}  // namespace varkon
