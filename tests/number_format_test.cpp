/*
 * Compares the formatters' text with exact expected strings, over values that cover rounding,
 * zero, signs and both decimal marks.
 */
#include "common/number_format.h"

#include <gtest/gtest.h>

namespace varkon {
namespace {

TEST(NumberFormat, Fixed) {
  struct Case {
    double value;
    int precision, digits;
    char separator;
    const char* text;
  };
  // Four significant digits are kept first and then padded to four decimals: 12.345678 becomes
  // 12.35 and is shown as 12.3500. Negative zero loses its sign.
  const Case cases[] = {
      {0.12345678, 4, 4, '.', "0.1235"},  {12.345678, 4, 4, '.', "12.3500"},
      {-0.0847512, 4, 4, ',', "-0,0848"}, {0.0, 4, 4, '.', "0.0000"},
      {-0.0, 4, 4, '.', "0.0000"},        {1.0, 4, 4, '.', "1.0000"},
      {0.00672727, 4, 4, '.', "0.0067"},  {-9999.0, 4, 4, '.', "-9999.0000"},
      {0.00001234, 4, 4, '.', "0.0000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_fixed(c.value, c.precision, c.digits, c.separator), c.text) << c.value;
  }
}

TEST(NumberFormat, Exponent) {
  EXPECT_EQ(format_map_value(0.91234), "9.1234E-0001");
  EXPECT_EQ(format_map_value(0.0), "0.0000E+0000");
  EXPECT_EQ(format_map_value(-0.0), "0.0000E+0000");
  EXPECT_EQ(format_map_value(-123.456), "-1.2346E+0002");
  EXPECT_EQ(format_map_value(1.0), "1.0000E+0000");
  EXPECT_EQ(format_series_value(0.1, '.'), "1.00000000000000E-0001");
  EXPECT_EQ(format_series_value(0.1, ','), "1,00000000000000E-0001");
  EXPECT_EQ(format_series_value(-255.0, '.'), "-2.55000000000000E+0002");
  EXPECT_EQ(format_series_value(1e-300, '.'), "1.00000000000000E-0300");
  // The first count is of significant digits, the second the least number of exponent digits: 3
  // and 2 give 1.23E+04, while 1e100 still shows all three digits of its exponent.
  EXPECT_EQ(format_exponent(12345.0, 3, 2, '.'), "1.23E+04");
  EXPECT_EQ(format_exponent(1e100, 5, 2, '.'), "1.0000E+100");
}

TEST(NumberFormat, General) {
  struct Case {
    double value;
    char separator;
    const char* text;
  };
  // At most 15 significant digits are kept, without trailing zeros. 0.00001 stays plain while 1e-7
  // takes an exponent, as does the 18-digit whole number.
  const Case cases[] = {
      {0.1, '.', "0.1"},
      {12345.0, '.', "12345"},
      {1e-7, '.', "1E-7"},
      {1e20, '.', "1E20"},
      {-2.5, ',', "-2,5"},
      {0.36, '.', "0.36"},
      {0.00001, '.', "0.00001"},
      {0.0, '.', "0"},
      {1.0 / 3, '.', "0.333333333333333"},
      {123456789012345678.0, '.', "1.23456789012346E17"},
      {100.0, '.', "100"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_general(c.value, c.separator), c.text) << c.value;
}

}  // namespace
}  // namespace varkon
