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

// The decimals of an entropy wherever it is shown or kept: Step 9, result files, result lists.
inline constexpr int kEntropyDecimals = 4;

// An accuracy in percent as the entropy Step 9 and the result files show: accuracy / 100 with
// four decimals, written with `separator`.
std::string entropy_text(double accuracy, char separator);
// The value that text reads back as, computed without writing it.
double entropy_value(double accuracy);
// A value taken to four decimals as a result line holds it: for values computed elsewhere.
double four_decimals(double value);

// The inertia a result line holds for its two values: (second - first) / second to four
// significant digits and four decimals, as learning_inertia_text writes it and a reader gets it
// back; 0 when second is 0.
double learning_inertia(double first, double second);
// The values of a result line for two values already taken to four decimals.
ResultValues result_values(double first, double second);
// The values a calculator's result line holds for the two accuracies (percent) it computed.
ResultValues computed_result(double first_accuracy, double second_accuracy);
// The result line holding `values`, as a calculator writes it.
// REQUIRES: values made by result_values, computed_result or possible_result.
std::string result_line(const ResultValues& values);

// The line a "TURBO" series file receives instead of a computed one.
inline constexpr const char* kPlaceholderResult = "0 0  0";

// Strict conversion of an entropy text written with `separator` (no blanks, no other mark);
// nothing when the text is not such a number, e.g. empty after a stop.
std::optional<double> strict_decimal(std::string_view text, char separator);

// (second - first) / second rounded to four significant digits and written with four decimals.
// When second is 0 the inertia is undefined; it is then written as 0 with four decimals so the
// line keeps its shape and every reader gets a number.
std::string learning_inertia_text(double first, double second, char separator);

// first_text + " " + second_text + "  " + inertia, with every "." replaced by ",".
std::string make_result_line(std::string_view first_text, std::string_view second_text,
                             double first, double second, char separator);

// The line a calculator writes for two values as it shows them (texts with `separator`): the
// inertia is computed from the shown values, not the exact ones.
// REQUIRES: both texts are strict decimals with `separator`.
std::string result_line_of_texts(std::string_view first_text, std::string_view second_text,
                                 char separator);

// Whether `value` can be an entropy as a result holds it: a share of the test digits, from 0 to 1,
// with four decimals (the double four_decimals gives). The one rule for values computed
// elsewhere, read back from a file or handed over by an executor.
bool possible_entropy(double value);

// The values of a result line as a calculator writes it whole: two values of 0 to 1, each with
// four decimals, and the inertia the line computes from them. Nothing for any other line: cut
// short, edited, values a test accuracy cannot be, the "TURBO" placeholder.
std::optional<ResultValues> possible_result(std::string_view line);

// Reads a result line: the first value up to the first blank, the second from there up to the
// first double blank, the inertia the rest; each through ParseReal.
ResultValues read_result_line(std::string_view line);

}  // namespace varkon
