#include "common/result_line.h"

#include "common/number_format.h"
#include "common/parse_real.h"
#include "common/result_line_parts.h"

namespace varkon {

namespace {

// The decimals of an entropy wherever it is shown or kept: Step 9, result files, result lists.
constexpr int kEntropyDecimals = 4;

// The inertia a result line holds for its two values: (second - first) / second to four
// significant digits and four decimals, as learning_inertia_text writes it and a reader gets it
// back; 0 when second is 0.
double learning_inertia(double first, double second) {
  return second == 0.0 ? 0.0 : fixed_read_back((second - first) / second, 4, 4);
}

// (second - first) / second rounded to four significant digits and written with four decimals.
// When second is 0 the inertia is undefined; it is then written as 0 with four decimals so the
// line keeps its shape and every reader gets a number.
std::string learning_inertia_text(double first, double second, char separator) {
  // Values 0.5 and 0.8 give (0.8 - 0.5) / 0.8 = 0.375. The test for 0 keeps an infinity or NaN out
  // of the line.
  const double inertia = second == 0.0 ? 0.0 : (second - first) / second;
  return format_fixed(inertia, 4, 4, separator);
}

}  // namespace

std::optional<double> strict_decimal(std::string_view text, char separator) {
  std::string normal(text);
  bool mark = false;
  bool digit = false;
  for (std::size_t i = 0; i < normal.size(); ++i) {
    char& c = normal[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == separator && !mark) {
      mark = true;
      // ParseReal takes dot and comma alike, so the check against the one allowed separator has to
      // happen in this loop, before the mark becomes a point.
      c = '.';
    } else if ((c == '-' || c == '+') && i == 0) {
    } else {
      return std::nullopt;
    }
  }
  // A sign or separator alone, such as "-,", gets through the loop; ParseReal would turn it into
  // 0.
  if (!digit) return std::nullopt;
  return ParseReal(normal);
}

std::string entropy_text(double accuracy, char separator) {
  return format_decimals(accuracy / 100, kEntropyDecimals, separator);
}

double entropy_value(double accuracy) {
  return decimals_read_back(accuracy / 100, kEntropyDecimals);
}

double four_decimals(double value) {
  return decimals_read_back(value, kEntropyDecimals);
}

ResultValues result_values(double first, double second) {
  return {first, second, learning_inertia(first, second)};
}

ResultValues computed_result(double first_accuracy, double second_accuracy) {
  return result_values(entropy_value(first_accuracy), entropy_value(second_accuracy));
}

std::string result_line(const ResultValues& values) {
  return make_result_line(format_decimals(values.first, kEntropyDecimals, ','),
                          format_decimals(values.second, kEntropyDecimals, ','), values.first,
                          values.second, ',');
}

std::string result_line_of_texts(std::string_view first_text, std::string_view second_text,
                                 char separator) {
  return make_result_line(first_text, second_text, *strict_decimal(first_text, separator),
                          *strict_decimal(second_text, separator), separator);
}

std::string make_result_line(std::string_view first_text, std::string_view second_text,
                             double first, double second, char separator) {
  std::string line;
  line += first_text;
  line += ' ';
  line += second_text;
  // Two blanks, because read_result_line finds the end of the second value by them.
  line += ' ';
  line += ' ';
  line += learning_inertia_text(first, second, separator);
  for (char& c : line) {
    if (c == '.') c = ',';
  }
  return line;
}

bool possible_entropy(double value) {
  return value >= 0.0 && value <= 1.0 && four_decimals(value) == value;
}

namespace {

// "d,dddd": how a calculator writes a value.
bool four_decimals_text(std::string_view text) {
  if (text.size() != 6 || text[1] != ',') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != 1 && (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

}  // namespace

std::optional<ResultValues> possible_result(std::string_view line) {
  const auto blank = line.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const auto double_blank = line.find("  ", blank + 1);
  if (double_blank == std::string_view::npos) return std::nullopt;
  const std::string_view first_text = line.substr(0, blank);
  const std::string_view second_text = line.substr(blank + 1, double_blank - blank - 1);
  if (!four_decimals_text(first_text) || !four_decimals_text(second_text)) return std::nullopt;
  const double first = *strict_decimal(first_text, ',');
  const double second = *strict_decimal(second_text, ',');
  if (!possible_entropy(first) || !possible_entropy(second)) return std::nullopt;
  // The inertia as the line itself computes it from the values shown: anything else was edited.
  if (result_line_of_texts(first_text, second_text, ',') != line) return std::nullopt;
  return read_result_line(line);
}

ResultValues read_result_line(std::string_view line) {
  ResultValues values;
  const auto first_blank = line.find(' ');
  // Without a blank the whole line is the first value, and the other two stay 0.0.
  values.first = ParseReal(line.substr(0, first_blank));
  if (first_blank == std::string_view::npos) return values;
  const auto rest = line.substr(first_blank + 1);
  const auto double_blank = rest.find("  ");
  values.second = ParseReal(rest.substr(0, double_blank));
  if (double_blank == std::string_view::npos) return values;
  values.inertia = ParseReal(rest.substr(double_blank + 2));
  return values;
}

}  // namespace varkon
