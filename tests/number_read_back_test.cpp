// The read-back values against the texts they stand for: every value handed on inside a process
// must be, bit for bit, what a reader of the written text gets.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "common/number_format.h"
#include "common/parse_real.h"

namespace varkon {
namespace {

// Values where roundings go wrong: exact halves, neighbours of decimals, the ends of the range.
std::vector<double> hard_values() {
  std::vector<double> v = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           0.00005,
                           -0.00005,
                           0.00004999999999999,
                           0.03125,   // an exact binary half of the fourth decimal
                           -0.03125,  // the same below zero
                           0.96875,
                           0.12345,
                           0.5463,
                           12.345,
                           9999.5,
                           9999.49999,
                           -9999.0,
                           99995.0,
                           1e-5,
                           4.5e11,
                           4.503599627370496e11,
                           1e15,
                           1e300,
                           -1e300,
                           1e-300,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::lowest(),
                           std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  // Every binary fraction k / 2^n that is an exact half of a fourth, third or fifteenth decimal.
  for (int k = 1; k < 64; k += 2) v.push_back(k / 32.0);
  for (int k = 1; k < 2000; k += 2) v.push_back(k / 2048.0);
  return v;
}

// Many values of every kind: four-decimal values and their neighbours, uniform ones, and random
// bit patterns over every exponent.
std::vector<double> many_values() {
  std::vector<double> v = hard_values();
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 50000; ++i) {
    const double grid = std::floor(unit(random) * 20001) / 10000 - 1;  // -1 .. 1 by 0.0001
    v.push_back(grid);
    v.push_back(std::nextafter(grid + 0.00005, 2.0));
    v.push_back(std::nextafter(grid + 0.00005, -2.0));
    v.push_back(unit(random) * 200 - 100);
    v.push_back(std::bit_cast<double>(random()));
  }
  return v;
}

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST(NumberReadBack, DecimalsAreWhatTheTextReadsBack) {
  for (const int digits : {0, 2, 4, 7}) {
    long wrong = 0;
    for (const double value : many_values()) {
      const double text = ParseReal(format_decimals(value, digits, '.'));
      if (!same_bits(decimals_read_back(value, digits), text) && wrong++ < 5) {
        ADD_FAILURE() << std::hexfloat << value << " with " << digits
                      << " decimals: " << decimals_read_back(value, digits) << ", the text reads "
                      << text;
      }
    }
    EXPECT_EQ(wrong, 0) << digits << " decimals";
  }
}

TEST(NumberReadBack, SignificantDigitsAreWhatTheTextReadsBack) {
  for (const int precision : {4, 5, 15, 17}) {
    long wrong = 0;
    for (const double value : many_values()) {
      const double text = ParseReal(format_exponent(value, precision, 4, '.'));
      if (!same_bits(exponent_read_back(value, precision), text) && wrong++ < 5) {
        ADD_FAILURE() << std::hexfloat << value << " to " << precision
                      << " digits: " << exponent_read_back(value, precision) << ", the text reads "
                      << text;
      }
    }
    EXPECT_EQ(wrong, 0) << precision << " digits";
  }
}

TEST(NumberReadBack, FixedIsWhatTheTextReadsBack) {
  const struct { int precision, digits; } forms[] = {{4, 4}, {4, 3}, {5, 6}};
  for (const auto& form : forms) {
    long wrong = 0;
    for (const double value : many_values()) {
      const double text = ParseReal(format_fixed(value, form.precision, form.digits, ','));
      const double ours = fixed_read_back(value, form.precision, form.digits);
      if (!same_bits(ours, text) && wrong++ < 5) {
        ADD_FAILURE() << std::hexfloat << value << " as " << form.precision << "/" << form.digits
                      << ": " << ours << ", the text reads " << text;
      }
    }
    EXPECT_EQ(wrong, 0) << form.precision << "/" << form.digits;
  }
}

TEST(NumberReadBack, Table) {
  const struct {
    double ours, read;
  } cases[] = {
      {decimals_read_back(0.91236, 4), 0.9124},
      {decimals_read_back(0.03125, 4), 0.0312},  // the exact half goes to the even digit
      {decimals_read_back(-0.00001, 4), -0.0},
      {fixed_read_back(-0.00001, 4, 4), 0.0},  // "-0.0000" loses its minus in the fixed form
      {fixed_read_back(12.3456, 4, 4), 12.35},
      {fixed_read_back(123456.0, 4, 4), 123500.0},
      {exponent_read_back(0.1, 15), 0.1},
      {exponent_read_back(std::numeric_limits<double>::max(), 15), 0.0},  // beyond the range
      {exponent_read_back(std::nan(""), 15), 0.0},
  };
  for (const auto& c : cases) EXPECT_TRUE(same_bits(c.ours, c.read)) << c.ours << " " << c.read;
}

}  // namespace
}  // namespace varkon
