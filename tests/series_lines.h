#pragma once
// Series files for tests: the logistic map, which gives every column a value of its own.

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

}  // namespace varkon
