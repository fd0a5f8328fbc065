#pragma once
// The result line of one column: first value, one blank, second value, two blanks, learning
// inertia; always with decimal commas.

#include <optional>
#include <string>
#include <string_view>

namespace varkon {

// The three values of a position: the entropy after Ep1 and after Ep2 epochs, the learning
// inertia; each as its result line shows it.
struct ResultValues {
  double first = 0.0;
  double second = 0.0;
  double inertia = 0.0;
  bool operator==(const ResultValues&) const = default;
};

// An accuracy in percent as the entropy Step 9 and the result files show: accuracy / 100 with
// four decimals, written with `separator`.
std::string entropy_text(double accuracy, char separator);
// The value that text reads back as, computed without writing it.
double entropy_value(double accuracy);
// A value taken to four decimals as a result line holds it: for values computed elsewhere.
double four_decimals(double value);

// The values of a result line for two values already taken to four decimals: the inertia
// (second - first) / second to four significant digits and four decimals, 0 when second is 0.
ResultValues result_values(double first, double second);
// The values a calculator's result line holds for the two accuracies (percent) it computed.
ResultValues computed_result(double first_accuracy, double second_accuracy);
// The result line holding `values`, as a calculator writes it.
// REQUIRES: values made by result_values, computed_result or possible_result.
std::string result_line(const ResultValues& values);

// The line a "TURBO" series file receives instead of a computed one.
inline constexpr const char* kPlaceholderResult = "0 0  0";

// Whether `value` can be an entropy as a result holds it: a share of the test digits, from 0 to 1,
// with four decimals (the double four_decimals gives). The one rule for values computed
// elsewhere, read back from a file or handed over by an executor.
bool possible_entropy(double value);

// The values of a result line as a calculator writes it whole: two values of 0 to 1, each with
// four decimals, and the inertia the line computes from them. Nothing for any other line: cut
// short, edited, values a test accuracy cannot be, the "TURBO" placeholder.
std::optional<ResultValues> possible_result(std::string_view line);

}  // namespace varkon
