#include "common/parse_real.h"

#include <gtest/gtest.h>

#include "common/whole_number.h"

namespace varkon {
namespace {

TEST(ParseReal, ReadsDotsCommasAndRejectsTheRest) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"1.5", 1.5},
      {"1,5", 1.5},
      {" 1.5 ", 1.5},
      {"1.5E0", 1.5},
      {"-2,25e+2", -225.0},
      {"+.5", 0.5},
      {"5.", 5.0},
      {"1E-0001", 0.1},
      {"9.1234E-0001", 0.91234},
      {"  -0.125  ", -0.125},
      {"42", 42.0},
      {"1,234.5", 0.0},  // both marks
      {"1.5 2.5", 0.0},
      {"abc", 0.0},
      {"", 0.0},
      {"\t1.5", 0.0},
      {"1.5\t", 0.0},
      {"1.2.3", 0.0},
      {".", 0.0},
      {"1e", 0.0},
      {"1e400", 0.0},  // out of range
      {"-", 0.0},
      {"1.5x", 0.0},
      {"TURBO", 0.0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseReal(c.text), c.value) << '"' << c.text << '"';
}

TEST(ParseReal, RoundsToTheNearestDouble) {
  EXPECT_EQ(ParseReal("0,1"), 0.1);
  EXPECT_EQ(ParseReal("3.60000000000000E-0001"), 0.36);
}

TEST(LeadingWholeNumber, TakesTheLeadingDigits) {
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {{"0", 0},
                        {"-5", -5},
                        {"abc", 0},
                        {"25x", 25},
                        {" 7", 7},
                        {"", 0},
                        {"12a3", 12},
                        {"+8", 8},
                        {"- 3", 0},
                        {"19625", 19625},
                        {"99999999999", 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(leading_whole_number(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace varkon
