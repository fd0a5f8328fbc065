#include "common/parse_real.h"

#include <charconv>
#include <string>

namespace varkon {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

RealReading ParseRealClassified(std::string_view text) {
  constexpr RealReading kNotANumber{0.0, RealText::NotANumber};
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  std::size_t end = n;
  while (end > i && text[end - 1] == ' ') --end;

  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t start = i;  // digits, one mark, an exponent: what from_chars reads
  bool any_digit = false;
  std::size_t mark = std::string_view::npos;
  bool comma = false;
  for (; i < end; ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      any_digit = true;
    } else if (c == '.' || c == ',') {
      if (mark != std::string_view::npos) return kNotANumber;  // two marks, or a dot and a comma
      mark = i;
      comma = c == ',';
    } else {
      break;
    }
  }
  if (!any_digit && mark == std::string_view::npos) return kNotANumber;
  const std::size_t mantissa_end = i;
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < end && (text[i] == '+' || text[i] == '-')) ++i;
    bool exponent_digit = false;
    for (; i < end && is_digit(text[i]); ++i) exponent_digit = true;
    if (!exponent_digit) return kNotANumber;
  }
  if (i != end) return kNotANumber;
  if (!any_digit) return {0.0, RealText::Number, true};  // a lone decimal mark is worth nothing

  double value = 0.0;
  std::from_chars_result result{};
  const bool edge_mark = mark == start || mark + 1 == mantissa_end;
  if (!comma && !edge_mark) {
    // The text as it stands is what from_chars reads: a cell of millions of digits is read where
    // it lies, never copied.
    result =
        std::from_chars(text.data() + start, text.data() + end, value, std::chars_format::general);
    if (result.ec == std::errc() && result.ptr == text.data() + end) {
      return {negative ? -value : value, RealText::Number};
    }
    return {0.0, RealText::OutOfRange};
  }
  // A comma becomes a point; from_chars reads neither a lone leading nor trailing mark the same
  // way everywhere, so it gets a zero on either side.
  std::string number;
  number.reserve(end - start + 2);
  if (mark == start) number += '0';
  for (std::size_t k = start; k < end; ++k) {
    number += k == mark ? '.' : text[k];
    if (k == mark && mark + 1 == mantissa_end) number += '0';
  }
  result = std::from_chars(number.data(), number.data() + number.size(), value,
                           std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != number.data() + number.size()) {
    return {0.0, RealText::OutOfRange};
  }
  return {negative ? -value : value, RealText::Number};
}

std::optional<double> ParseRealChecked(std::string_view text) {
  const RealReading read = ParseRealClassified(text);
  if (read.kind == RealText::NotANumber) return std::nullopt;
  return read.value;
}

double ParseReal(std::string_view text) {
  return ParseRealClassified(text).value;
}

}  // namespace varkon
