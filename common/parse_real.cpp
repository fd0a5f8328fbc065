#include "common/parse_real.h"

#include <cctype>
#include <charconv>
#include <string>

namespace varkon {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<double> ParseRealChecked(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  std::size_t end = n;
  while (end > i && text[end - 1] == ' ') --end;

  std::string number;  // sign, digits, '.', exponent: what from_chars reads
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool any_digit = false;
  bool any_mark = false;
  for (; i < end; ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      any_digit = true;
      number += c;
    } else if (c == '.' || c == ',') {
      if (any_mark) return std::nullopt;  // two marks, or a dot and a comma
      any_mark = true;
      number += '.';
    } else {
      break;
    }
  }
  if (!any_digit && !any_mark) return std::nullopt;
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    number += 'e';
    ++i;
    if (i < end && (text[i] == '+' || text[i] == '-')) number += text[i++];
    bool exponent_digit = false;
    for (; i < end && is_digit(text[i]); ++i) {
      exponent_digit = true;
      number += text[i];
    }
    if (!exponent_digit) return std::nullopt;
  }
  if (i != end) return std::nullopt;
  if (!any_digit) return 0.0;  // a lone decimal mark is worth nothing

  // from_chars reads neither a lone leading nor trailing mark the same way everywhere:
  // give it a zero on either side.
  if (number.front() == '.') number.insert(std::size_t{0}, 1, '0');
  const auto e_pos = number.find('e');
  const auto mantissa_end = e_pos == std::string::npos ? number.size() : e_pos;
  if (number[mantissa_end - 1] == '.') number.insert(mantissa_end, 1, '0');

  double value = 0.0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value,
                                      std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != number.data() + number.size()) return 0.0;
  return negative ? -value : value;
}

double ParseReal(std::string_view text) {
  return ParseRealChecked(text).value_or(0.0);
}

}  // namespace varkon
