#pragma once
// A series as a calculator reads it back from its series file: each value rounded to the 15
// significant digits the file's text keeps, the series as long as a calculator takes it. Every
// route that computes in this process takes its series so, cut per series from a store or per
// cell from a matrix of any size, so that its values are those of the worker folders.

#include <span>
#include <vector>

namespace varkon {

// A value as its series file's text reads back (computed without the text).
double value_as_read(double value);

// The values a calculator takes of a series of `cells` values when asked for N
// (bound_series_length: at most `cells` and 19625, at least 5, zeros beyond `cells`).
int series_length(int N, int cells);

// The first series_length(N, values.size()) values of a series as read back, zeros beyond.
std::vector<double> series_as_read(std::span<const double> values, int N);

}  // namespace varkon
