#pragma once
// Series files for tests: the logistic map, which gives every column a value of its own.

#include <cstdint>
#include <string>
#include <vector>

namespace varkon {

// `n` lines of `columns` tab-separated columns of the logistic map, each column started
// elsewhere.
inline std::vector<std::string> series_lines(int n, int columns) {
  std::vector<double> x(static_cast<std::size_t>(columns));
  for (int c = 0; c < columns; ++c) x[std::size_t(c)] = 0.1 + 0.2 * c;
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) {
    std::string line;
    for (int c = 0; c < columns; ++c) {
      if (c) line += '\t';
      line += std::to_string(x[std::size_t(c)]);
      x[std::size_t(c)] = 4 * x[std::size_t(c)] * (1 - x[std::size_t(c)]);
    }
    lines.push_back(line);
  }
  return lines;
}

// Value s (from 1) of the logistic map from 0.1: a series whose entropy is well known.
inline double logistic(int s) {
  double x = 0.1;
  for (int i = 1; i < s; ++i) x = 4 * x * (1 - x);
  return x;
}

// Value s of a fixed pseudo-random series in [-50, 50), three decimals.
inline double pseudo_random(int s) {
  std::uint64_t v = 88172645463325252ull ^ std::uint64_t(s) * 0x9E3779B97F4A7C15ull;
  v ^= v << 13;
  v ^= v >> 7;
  v ^= v << 17;
  return double(v % 100000) / 1000.0 - 50.0;
}

}  // namespace varkon
