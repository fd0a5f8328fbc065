#include "common/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace varkon {

namespace {

std::string with_separator(std::string text, char separator) {
  for (char& c : text) {
    if (c == '.') c = separator;
  }
  return text;
}

// NaN is tested first because it compares false with 0 and would otherwise come out as "INF".
std::string non_finite_text(double value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

// Decimal digits and exponent of |value| rounded to `precision` significant digits.
struct Decimal {
  std::string digits;  // exactly `precision` digits
  int exponent = 0;    // value = 0.d1d2... * 10^(exponent + 1), i.e. d1 is the 10^exponent digit
};

// Gathers the digits before the 'e', skipping the point, and reads the signed exponent after it:
// 0.00123 with precision 3 prints as "1.23e-03" and gives "123" and -3. The magnitude must be
// finite, as the loop stops only at an 'e'.
Decimal to_decimal_exactly(double magnitude, int precision) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer - 1, magnitude,
                                 std::chars_format::scientific, precision - 1)
                       .ptr;
  *end = '\0';
  Decimal d;
  const char* p = buffer;
  for (; *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') d.digits += *p;
  }
  d.exponent = std::atoi(p + 1);
  return d;
}

// Powers of ten that extended precision holds exactly.
constexpr int kExactPowers = 27;
struct PowersOfTen {
  long double value[kExactPowers + 1];
  constexpr PowersOfTen() : value() {
    value[0] = 1.0L;
    for (int k = 1; k <= kExactPowers; ++k) value[k] = value[k - 1] * 10;
  }
};
constexpr PowersOfTen kTen;

// The digits as C's formatting gives them, found sooner: the magnitude is scaled to a whole
// number of `precision` digits by one exact power of ten; the product is within a tiny fraction
// of the true one, so unless it lies near a half, rounding it gives the same digits. Near a
// half, and for magnitudes the exact powers do not reach, C's formatting decides.
Decimal to_decimal(double magnitude, int precision) {
  if (!(magnitude > 0) || precision > 17) return to_decimal_exactly(magnitude, precision);
  // Only an estimate: next to a power of ten the logarithm can land one off, which the second
  // attempt corrects.
  int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int shift = precision - 1 - exponent;  // scaled = magnitude * 10^shift
    if (shift > kExactPowers || -shift > kExactPowers) break;
    // 0.123456 with precision 4 has exponent -1, so shift is 4 and scaled is 1234.56, which rounds
    // to "1235".
    const long double scaled =
        shift >= 0 ? magnitude * kTen.value[shift] : magnitude / kTen.value[-shift];
    const long double low = kTen.value[precision - 1];
    if (scaled < low - 0.5L) {
      --exponent;
      continue;
    }
    // The value would round up to one digit too many, so the next exponent is tried: 9999.7 with
    // precision 4 becomes 999.97, then "1000" with exponent 4.
    if (scaled >= low * 10 - 0.5L + 1e-3L) {
      ++exponent;
      continue;
    }
    const long double whole = std::floor(scaled);
    const long double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5L) < 1e-3L) break;
    unsigned long long q = static_cast<unsigned long long>(whole) + (fraction > 0.5L ? 1 : 0);
    Decimal d;
    d.exponent = exponent;
    if (q >= static_cast<unsigned long long>(low * 10)) {
      q /= 10;
      ++d.exponent;
    }
    d.digits = std::to_string(q);
    if (static_cast<int>(d.digits.size()) != precision) break;
    return d;
  }
  return to_decimal_exactly(magnitude, precision);
}

// Powers of ten a double holds exactly.
constexpr double kExactDoublePowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kExactDoublePower = 22;
constexpr double kTwoTo52 = 4503599627370496.0;

// The nearest double to digits x 10^exponent, ties to even, as a reader of that decimal gets it;
// 0 beyond the double range, as a reader refusing it gives.
double nearest_double(const std::string& digits, int exponent) {
  if (digits.size() <= 15 && exponent >= -kExactDoublePower && exponent <= kExactDoublePower) {
    // Both operands exact, one correctly rounded operation: the nearest double.
    const double whole = static_cast<double>(std::stoull(digits));
    return exponent >= 0 ? whole * kExactDoublePowers[exponent]
                         : whole / kExactDoublePowers[-exponent];
  }
  // Beyond the exact powers the standard library's correctly rounded conversion decides.
  const std::string decimal = digits + "e" + std::to_string(exponent);
  double value = 0.0;
  const auto result = std::from_chars(decimal.data(), decimal.data() + decimal.size(), value);
  return result.ec == std::errc() ? value : 0.0;
}

}  // namespace

double decimals_read_back(double value, int digits) {
  if (!std::isfinite(value)) return 0.0;
  const double scale = kExactDoublePowers[digits];
  const double scaled = value * scale;
  if (std::fabs(scaled) >= kTwoTo52) {
    // Values this large are never results; the standard library rounds them.
    const std::string text = format_decimals(value, digits, '.');
    double read = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), read);
    return read;
  }
  // The exact product is scaled + error; below 2^52 the floor and the fraction are exact, and
  // the fraction lies on a grid no finer than the error, so only an exact half needs the error
  // to say which way it goes (an exact tie goes to the even digit, as C's formatting does).
  const double error = std::fma(value, scale, -scaled);
  const double floor = std::floor(scaled);
  const double fraction = scaled - floor;
  const bool up = fraction > 0.5 ||
                  (fraction == 0.5 && (error > 0 || (error == 0 && std::fmod(floor, 2.0) != 0)));
  const double whole = up ? floor + 1 : floor;
  // "-0.0000" reads back as minus zero.
  return whole == 0 ? std::copysign(0.0, value) : whole / scale;
}

double exponent_read_back(double value, int precision) {
  if (!std::isfinite(value) || value == 0.0) return 0.0;
  const Decimal d = to_decimal(std::fabs(value), precision);
  const double magnitude = nearest_double(d.digits, d.exponent - precision + 1);
  return value < 0 && magnitude != 0 ? -magnitude : magnitude;
}

double fixed_read_back(double value, int precision, int digits) {
  if (!std::isfinite(value) || value == 0.0) return 0.0;
  const double rounded = exponent_read_back(value, precision);
  // Written in the exponent form, which carries exactly the rounded digits.
  if (std::fabs(rounded) >= std::pow(10.0, precision)) return rounded;
  const double shown = decimals_read_back(rounded, digits);
  return shown == 0 ? 0.0 : shown;  // a zero is written without its minus
}

std::string format_exponent(double value, int precision, int exponent_digits, char separator) {
  if (!std::isfinite(value)) return non_finite_text(value);
  if (value == 0.0) value = 0.0;  // no "-0"
  const Decimal d = to_decimal(std::fabs(value), precision);
  const int exponent = value == 0.0 ? 0 : d.exponent;
  std::string text;
  if (value < 0) text += '-';
  text += d.digits[0];
  if (precision > 1) {
    text += separator;
    text += d.digits.substr(1);
  }
  text += 'E';
  text += exponent < 0 ? '-' : '+';
  std::string exp_text = std::to_string(std::abs(exponent));
  // Pads only: an exponent longer than exponent_digits is kept whole.
  if (static_cast<int>(exp_text.size()) < exponent_digits) {
    exp_text.insert(0, static_cast<std::size_t>(exponent_digits) - exp_text.size(), '0');
  }
  return text + exp_text;
}

std::string format_fixed(double value, int precision, int digits, char separator) {
  if (!std::isfinite(value)) return non_finite_text(value);
  if (value == 0.0) value = 0.0;
  double rounded = 0.0;
  if (value != 0.0) {
    const Decimal d = to_decimal(std::fabs(value), precision);
    // The digits are read as a whole number: 12.3456 with precision 4 gives "1235e-2", so 12.35.
    const std::string digits = d.digits + "e" + std::to_string(d.exponent - precision + 1);
    std::from_chars(digits.data(), digits.data() + digits.size(), rounded);
    if (value < 0) rounded = -rounded;
    // Tested after rounding, so 9999.6 with precision 4 becomes 10000 and goes to the exponent
    // form.
    if (std::fabs(rounded) >= std::pow(10.0, precision)) {
      return format_exponent(value, precision, 4, separator);
    }
  }
  std::string text = format_decimals(rounded, digits, '.');
  // A small negative value can show only zeros, and "-0.0000" loses its minus here. The test looks
  // for a dot, so the user's separator must go in afterwards.
  if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return with_separator(text, separator);
}

std::string format_decimals(double value, int digits, char separator) {
  if (!std::isfinite(value)) return non_finite_text(value);
  // The largest double has 309 integer digits.
  std::string text(size_t(340 + std::max(digits, 0)), '\0');
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value,
                                 std::chars_format::fixed, std::max(digits, 0))
                       .ptr;
  text.resize(std::size_t(end - text.data()));
  return with_separator(text, separator);
}

std::string format_shortest(double value) {
  char text[64];  // the longest shortest double, "-2.2250738585072014e-308", is 24
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

std::string format_series_value(double value, char separator) {
  return format_exponent(value, kSeriesDigits, 4, separator);
}

std::string format_map_value(double value) {
  return format_exponent(value, 5, 4, '.');
}

std::string format_general(double value, char separator, int precision) {
  if (!std::isfinite(value)) return non_finite_text(value);
  if (value == 0.0) return "0";
  Decimal d = to_decimal(std::fabs(value), precision);
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  const int n = static_cast<int>(d.digits.size());
  std::string text = value < 0 ? "-" : "";
  if (d.exponent < -5 || d.exponent >= precision) {
    text += d.digits[0];
    if (n > 1) {
      text += separator;
      text += d.digits.substr(1);
    }
    text += 'E';
    text += std::to_string(d.exponent);
  } else if (d.exponent < 0) {
    text += '0';
    text += separator;
    text.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    text += d.digits;
  } else if (n <= d.exponent + 1) {
    text += d.digits;
    text.append(static_cast<std::size_t>(d.exponent + 1 - n), '0');
  } else {
    text += d.digits.substr(0, static_cast<std::size_t>(d.exponent + 1));
    text += separator;
    text += d.digits.substr(static_cast<std::size_t>(d.exponent + 1));
  }
  return text;
}

}  // namespace varkon
