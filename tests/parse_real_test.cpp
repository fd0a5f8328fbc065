/*
 * Checks the readers of numbers from text against tables of inputs and expected results. ParseReal
 * gives a bare value, ParseRealClassified adds what kind of text it was, and ParseRealChecked
 * gives a value or nothing; the tests hold the three to one another. Of the two whole-number
 * readers, plain_whole_number takes the entire text or refuses it, while leading_whole_number
 * takes the digits it finds at the start and gives 0 if there are none.
 */
#include "common/parse_real.h"

#include <gtest/gtest.h>

#include <string>

#include "common/whole_number.h"

namespace varkon {
namespace {

TEST(ParseReal, ReadsDotsCommasAndRejectsTheRest) {
  struct Case {
    const char* text;
    double value;
  };
  // An expected 0.0 stands for a refusal here, as ParseReal has no other way to show one. Spaces
  // at either end are accepted but tabs are not, and a dot or a comma may be the decimal mark,
  // though not both.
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

// What a reader is told of a text: a number, no number, or a number a double cannot hold; the
// value is ParseReal's in every case.
TEST(ParseReal, SaysWhatATextWasReadAs) {
  struct Case {
    std::string text;
    RealText kind;
    double value;
  };
  // OutOfRange covers both ends: 1e400 is too large, and 1e-400 is not zero yet lies below the
  // smallest subnormal, about 4.9e-324. 0e999999 remains a number, since zero times any power of
  // ten is zero.
  const Case cases[] = {
      {"1,5", RealText::Number, 1.5},
      {" -2.5e1 ", RealText::Number, -25.0},
      {"1e308", RealText::Number, 1e308},
      {"1e-320", RealText::Number, 1e-320},  // a subnormal is still a number
      {"0e999999", RealText::Number, 0.0},
      {"0.000", RealText::Number, 0.0},
      {".", RealText::Number, 0.0},
      {"", RealText::NotANumber, 0.0},
      {"abc", RealText::NotANumber, 0.0},
      {"1.5x", RealText::NotANumber, 0.0},
      {"1e400", RealText::OutOfRange, 0.0},
      {"-1e400", RealText::OutOfRange, 0.0},
      {"1e-400", RealText::OutOfRange, 0.0},
      {std::string(400, '7'), RealText::OutOfRange, 0.0},
      {"1e99999999999999999999", RealText::OutOfRange, 0.0},
  };
  for (const auto& c : cases) {
    const RealReading read = ParseRealClassified(c.text);
    EXPECT_EQ(read.kind, c.kind) << '"' << c.text << '"';
    EXPECT_EQ(read.value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(read.value, ParseReal(c.text)) << '"' << c.text << '"';
    // ParseRealChecked is empty only for NotANumber; text that is out of range still yields a
    // value.
    EXPECT_EQ(ParseRealChecked(c.text).has_value(), c.kind != RealText::NotANumber) << c.text;
  }
}

// A mark alone reads as 0 like the number 0, yet says no value: readers must tell the two apart.
TEST(ParseReal, SaysWhenANumberHasNoDigits) {
  struct Case {
    const char* text;
    bool without_digits;
  };
  // The flag needs a decimal mark with no digit beside it. The 5 in .e5 belongs to the exponent
  // and does not count, while a lone minus sign has no mark and is not flagged.
  const Case cases[] = {{".", true},   {",", true},   {"-,", true}, {" +. ", true}, {".e5", true},
                        {"0.", false}, {".0", false}, {"0", false}, {"-", false},   {"abc", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(ParseRealClassified(c.text).without_digits, c.without_digits) << c.text;
  }
}

TEST(ParseReal, RoundsToTheNearestDouble) {
  // The compiler rounds the literal to the nearest double, so exact equality asks the same of
  // ParseReal; an error in the last bit fails.
  EXPECT_EQ(ParseReal("0,1"), 0.1);
  EXPECT_EQ(ParseReal("3.60000000000000E-0001"), 0.36);
}

TEST(PlainWholeNumber, IsOnlyTheTextThatIsAWholeNumber) {
  struct Case {
    const char* text;
    std::optional<long long> value;
  };
  // The last text would fit in a long long, which reaches about 9.2e18, and is refused all the
  // same, so callers cannot count on the type's full range.
  const Case cases[] = {{"4", 4},
                        {" 7 ", 7},
                        {"+8", 8},
                        {"-5", -5},
                        {"007", 7},
                        {"4.5", {}},
                        {"1e3", {}},
                        {"abc", {}},
                        {"", {}},
                        {" ", {}},
                        {"25x", {}},
                        {"4 5", {}},
                        {"99999999999", 99999999999LL},
                        {"1234567890123456789", {}}};
  for (const auto& c : cases) EXPECT_EQ(plain_whole_number(c.text), c.value) << c.text;
}

TEST(LeadingWholeNumber, TakesTheLeadingDigits) {
  struct Case {
    const char* text;
    int value;
  };
  // A value too large for an int is held at 2147483647 instead of wrapping. A sign must touch its
  // digits, so "- 3" gives 0.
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
