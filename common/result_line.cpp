#include "common/result_line.h"

#include "common/number_format.h"
#include "common/parse_real.h"

namespace varkon {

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
      c = '.';
    } else if ((c == '-' || c == '+') && i == 0) {
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  return ParseReal(normal);
}

std::string learning_inertia_text(double first, double second, char separator) {
  const double inertia = second == 0.0 ? 0.0 : (second - first) / second;
  return format_fixed(inertia, 4, 4, separator);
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
  line += ' ';
  line += ' ';
  line += learning_inertia_text(first, second, separator);
  for (char& c : line) {
    if (c == '.') c = ',';
  }
  return line;
}

ResultValues read_result_line(std::string_view line) {
  ResultValues values;
  const auto first_blank = line.find(' ');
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
