#pragma once
// A matrix's values made ready for their series, by the one set of rules of every route (the
// Launcher's store and a map of any size): the shape a map needs, every value finite, the mean
// taken in reading order, the mean or a constant subtracted, and the refusals of each, naming
// the matrix and the place.

#include <cmath>
#include <cstdint>
#include <string>

namespace varkon {

struct Preprocessing {
  bool remove_mean = false;      // "Removing the mean value"
  bool remove_constant = false;  // "Removing constant"
  double constant = 0.0;         // subtracted, as read from its text
  std::string constant_text;     // as given, for the names and records of a run
};

// What a run given the constant as `text` subtracts: ParseReal reads it, as the Launcher's field
// always has.
Preprocessing preprocessing_of(bool remove_mean, bool remove_constant, const std::string& text);

// What is subtracted from the matrix before it is cut: "none", "the mean subtracted",
// "C subtracted" or "the mean and C subtracted", C the constant as given.
std::string preprocessing_text(bool remove_mean, bool remove_constant,
                               const std::string& constant_text);

// Why a matrix of rows x cols, called `name`, cannot be mapped, in this order: 5 rows or fewer;
// `beyond`, the route's own bound on the size (empty when the matrix is within it); no column.
enum class ShapeFault { None, TooShort, TooLarge, NoColumns };
struct ShapeRefusal {
  ShapeFault fault = ShapeFault::None;
  std::string text;  // empty when the matrix can be mapped
};
ShapeRefusal shape_refusal(std::int64_t rows, std::int64_t cols, const std::string& name,
                           const std::string& beyond);

// "row 3, column 2", or with `row_word` "line", a file's line.
std::string cell_place(const char* row_word, long row, long col);

// The mean of values whose sum in reading order is `sum`, over rows x cols.
inline double matrix_mean(double sum, long rows, long cols) {
  return sum / (double(rows) * double(cols));
}

// A value as its series take it: the mean, then the constant, subtracted, as asked.
inline double prepared_value(double value, double mean, const Preprocessing& pre) {
  if (pre.remove_mean) value -= mean;
  if (pre.remove_constant) value -= pre.constant;
  return value;
}

// Hands each(i, j, v) the values v = value(i, j) of rows x cols (from 1), row after row,
// until the first that is not finite, whose refusal it returns; empty when all are.
template <typename Value, typename Each>
std::string each_finite_value(long rows, long cols, const std::string& name, Value&& value,
                              Each&& each) {
  for (long i = 1; i <= rows; ++i) {
    for (long j = 1; j <= cols; ++j) {
      const double v = value(i, j);
      if (!std::isfinite(v)) {
        return name + ": the value of " + cell_place("row", i, j) + " is not finite";
      }
      each(i, j, v);
    }
  }
  return {};
}

// Hands take(i, j, v) each value of rows x cols prepared (prepared_value of value(i, j)), row
// after row, until the first that is no longer finite, whose refusal it returns, its place
// counted as `row_word`s `skipped` further down; empty when all are.
template <typename Value, typename Take>
std::string each_prepared_value(long rows, long cols, double mean, const Preprocessing& pre,
                                const std::string& name, const char* row_word, long skipped,
                                Value&& value, Take&& take) {
  for (long i = 1; i <= rows; ++i) {
    for (long j = 1; j <= cols; ++j) {
      const double v = prepared_value(value(i, j), mean, pre);
      if (!std::isfinite(v)) {
        return name + ": the value of " + cell_place(row_word, i + skipped, j) +
               " is too large to compute with" +
               (pre.remove_mean || pre.remove_constant ? " once the mean or the constant is removed"
                                                       : "");
      }
      take(i, j, v);
    }
  }
  return {};
}

}  // namespace varkon
