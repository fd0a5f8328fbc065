#pragma once
// Numbers written as text, the same under every locale (a window's or Python's setlocale changes
// nothing here). Every function takes the decimal separator to use, so the same code
// writes the user's separator in the windows and fixed ones in the exchange files.
// Ties on the exact binary value go to the even digit, as C's own formatting does.

#include <string>

namespace varkon {

// Fixed notation with exactly `digits` decimals, as C's "%.*f" writes it in the C locale whatever
// the process's locale: 0.91235 with 4 -> "0.9124" (then the separator in place of the dot).
std::string format_decimals(double value, int digits, char separator);

// Fixed notation: the value rounded to `precision` significant digits, then shown with exactly
// `digits` decimals (precision 4, digits 4: 0.123456 -> "0.1235", 12.3456 -> "12.3500").
// A value whose integer part needs more than `precision` digits falls back to the exponent form.
std::string format_fixed(double value, int precision, int digits, char separator);

// Exponent notation with `precision` significant digits: an optional minus, one digit, the
// separator, precision - 1 digits, "E", a sign and at least `exponent_digits` exponent digits.
// format_exponent(0.91234, 5, 4, '.') == "9.1234E-0001"; zero gives "0.0000E+0000".
std::string format_exponent(double value, int precision, int exponent_digits, char separator);

// The significant digits of a value in a series file.
inline constexpr int kSeriesDigits = 15;

// The 15-digit exponent form of series files: "1.23450000000000E+0002".
std::string format_series_value(double value, char separator);

// The 5-digit exponent form of map files, always with a dot: "9.1234E-0001".
std::string format_map_value(double value);

// The values those texts read back as (the nearest double to the decimal written), computed
// without writing them: a value handed on inside a process is rounded as a file would round it,
// never formatted and parsed again. What a text cannot carry (not finite, or rounded beyond the
// double range) reads back as 0, as a reader of "INF" does.
// format_decimals(value, digits, ...) read back. REQUIRES: 0 <= digits <= 15.
double decimals_read_back(double value, int digits);
// format_fixed(value, precision, digits, ...) read back. REQUIRES: 1 <= precision <= 17.
double fixed_read_back(double value, int precision, int digits);
// format_exponent(value, precision, ...) read back: the value to `precision` significant digits.
// REQUIRES: 1 <= precision <= 17.
double exponent_read_back(double value, int precision);

// The shortest text that reads back as exactly `value`, with a dot: "12.5", "0.1", "1e+300"
// ("inf", "-inf" and "nan" for what is not finite).
std::string format_shortest(double value);

// General notation with up to `precision` (1 to 17) significant digits, trailing zeros dropped
// ("0.1", "12345", "1E-7" for very small and "1E20" for very large magnitudes).
std::string format_general(double value, char separator, int precision = 15);

}  // namespace varkon
