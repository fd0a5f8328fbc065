// A position's values handed on as numbers against the result line a calculator writes for them:
// the executors that compute in the process give the maps of the worker folders only if every
// value is, bit for bit, what the line reads back as.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "common/number_format.h"
#include "common/parse_real.h"
#include "common/result_line.h"
#include "common/result_line_parts.h"

namespace varkon {
namespace {

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool same_values(const ResultValues& a, const ResultValues& b) {
  return same_bits(a.first, b.first) && same_bits(a.second, b.second) &&
         same_bits(a.inertia, b.inertia);
}

// The line a calculator writes for two accuracies, the way it writes it: from Step 9's texts.
std::string calculator_line(double first_accuracy, double second_accuracy) {
  return result_line_of_texts(entropy_text(first_accuracy, ','), entropy_text(second_accuracy, ','),
                              ',');
}

TEST(ResultValues, EveryPairOfShownValuesIsWhatItsLineReadsBack) {
  // Every second value a test accuracy can show, each with first values across the range: the
  // inertia's two roundings meet every kind of quotient.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> shown(0, 10000);
  long wrong = 0;
  for (int s = 0; s <= 10000; ++s) {
    for (int k = 0; k < 40; ++k) {
      const int f = k < 3 ? (k == 0 ? 0 : k == 1 ? s : 10000) : shown(random);
      const std::string line = calculator_line(f / 100.0, s / 100.0);
      const auto read = possible_result(line);
      ASSERT_TRUE(read.has_value()) << line;
      const ResultValues ours = computed_result(f / 100.0, s / 100.0);
      if ((!same_values(ours, *read) || result_line(ours) != line) && wrong++ < 5) {
        ADD_FAILURE() << line << " reads " << read->inertia << "; the numbers give "
                      << result_line(ours) << " with inertia " << ours.inertia;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(ResultValues, AccuraciesOfAnyTestCountAreWhatTheirLineReadsBack) {
  // Accuracies as a test computes them, correct / tested * 100, for test sets of any size.
  long wrong = 0;
  for (const int tested : {10000, 9999, 7, 333, 4096}) {
    for (int correct = 0; correct <= tested; correct += tested > 5000 ? 7 : 1) {
      const double first = static_cast<double>(correct) / tested * 100;
      const double second = static_cast<double>(tested - correct) / tested * 100;
      const std::string line = calculator_line(first, second);
      const ResultValues ours = computed_result(first, second);
      if ((!same_values(ours, read_result_line(line)) || result_line(ours) != line) &&
          wrong++ < 5) {
        ADD_FAILURE() << line << " against " << result_line(ours);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(ResultValues, ValuesComputedElsewhereAreTakenToFourDecimalsAsTheirTextIs) {
  const double values[] = {0.12345, -0.00001, 0.99995, 1.5, -3.25, 1e300, 0.00005, 12345.67891};
  for (const double v : values) {
    EXPECT_TRUE(same_bits(four_decimals(v), ParseReal(format_decimals(v, 4, '.')))) << v;
  }
  EXPECT_EQ(entropy_text(91.23, '.'), "0.9123");
  EXPECT_EQ(entropy_text(100.0, ','), "1,0000");
  EXPECT_EQ(result_line(result_values(0.9, 0.5)), "0,9000 0,5000  -0,8000");
  EXPECT_EQ(result_line(result_values(0.9, 0.0)), "0,9000 0,0000  0,0000");
  EXPECT_EQ(result_values(0.9, 0.0).inertia, 0.0);
}

}  // namespace
}  // namespace varkon
