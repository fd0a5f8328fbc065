#pragma once
// What is done to a matrix's values before its series are cut: the mean or a constant
// subtracted.

#include <string>

namespace varkon {

struct Preprocessing {
  bool remove_mean = false;      // "Removing the mean value"
  bool remove_constant = false;  // "Removing constant"
  double constant = 0.0;         // subtracted, as read from its text
  std::string constant_text;     // as given, for the names and records of a run
};

// What a run given the constant as `text` subtracts: ParseReal reads it, as the Launcher's field
// always has.
Preprocessing preprocessing_of(bool remove_mean, bool remove_constant, const std::string& text);

}  // namespace varkon
