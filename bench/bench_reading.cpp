// Speed of reading the columns of a wide series file, as "varkon entropy FILE --column all" reads
// them once the file's lines are in memory.
//   bench_reading [--lines L] [--one-at-a-time-up-to C]
// Prints, for 500, 2000 and 5000 columns of L lines (19625 by default), the time to read every
// column at once; and, up to C columns (500 by default), the time to read them one column at a
// time, each column cut from the start of every line, for comparison in the same run. Then the
// same cells parted by commas and by blanks, read at once, and the same values as a float64 .npy
// file read from disk (the file cache warm: it was just written).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "common/column_reading.h"
#include "common/npy_file.h"

namespace {

using namespace varkon;

template <typename F>
double seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Lines of `columns` cells, each a value of the logistic map with six decimals ("0.362148"), so
// that no two neighbouring cells are alike.
std::vector<std::string> wide_lines(int lines, int columns) {
  std::vector<std::string> pool;
  double x = 0.3;
  for (int k = 0; k < 997; ++k) {
    x = 3.99 * x * (1 - x);
    char cell[16];
    std::snprintf(cell, sizeof cell, "%.6f", x);
    pool.push_back(cell);
  }
  std::vector<std::string> text(static_cast<std::size_t>(lines));
  for (int i = 0; i < lines; ++i) {
    std::string& line = text[std::size_t(i)];
    line.reserve(std::size_t(columns) * 9);
    for (int c = 0; c < columns; ++c) {
      if (c > 0) line += '\t';
      line += pool[std::size_t((i * 31 + c * 7) % 997)];
    }
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int lines = kMaxSeriesLength;
  int one_at_a_time_up_to = 500;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--lines") == 0) lines = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--one-at-a-time-up-to") == 0) {
      one_at_a_time_up_to = std::atoi(argv[i + 1]);
    }
  }
  lines = std::max(kMinSeriesLength, std::min(lines, kMaxSeriesLength));
  std::printf("reading every column of %d lines of 8-character cells, the lines in memory\n",
              lines);
  std::printf("%8s %10s %14s %16s %10s %10s %10s\n", "columns", "MB", "all at once s",
              "one at a time s", "commas s", "blanks s", ".npy s");
  for (const int columns : {500, 2000, 5000}) {
    const std::vector<std::string> text = wide_lines(lines, columns);
    double bytes = 0;
    for (const auto& line : text) bytes += double(line.size() + 1);
    std::vector<int> all(static_cast<std::size_t>(columns));
    std::iota(all.begin(), all.end(), 1);
    double sum = 0;  // used, so that no reading is left out
    const double at_once = seconds([&] {
      const ColumnsReading reading = read_columns(text, all, lines, columns);
      sum += reading.series.back().back();
    });
    std::printf("%8d %10.0f %14.2f", columns, bytes / 1e6, at_once);
    if (columns <= one_at_a_time_up_to) {
      std::vector<double> series(kMaxSeriesLength + 1);
      const double apart = seconds([&] {
        for (const int column : all) {
          fill_series(text, column, lines, series, '.', columns);
          sum += series[std::size_t(lines)];
        }
      });
      std::printf(" %16.2f", apart);
    } else {
      std::printf(" %16s", "-");
    }
    // The same cells under the other delimiters: the reading of other than tabs cuts each line
    // into its cells first.
    for (const auto& [delimiter, mark] :
         {std::pair{Delimiter::Comma, ','}, std::pair{Delimiter::Blanks, ' '}}) {
      std::vector<std::string> other = text;
      for (auto& line : other) std::replace(line.begin(), line.end(), '\t', mark);
      const double time = seconds([&] {
        const ColumnsReading reading = read_columns(other, all, lines, columns, delimiter);
        sum += reading.series.back().back();
      });
      std::printf(" %10.2f", time);
    }
    const ColumnsReading values = read_columns(text, all, lines, columns);
    std::vector<double> rows(std::size_t(lines) * std::size_t(columns));
    for (std::size_t c = 0; c < values.series.size(); ++c) {
      for (std::size_t i = 0; i < std::size_t(lines); ++i)
        rows[i * columns + c] = values.series[c][i];
    }
    const std::filesystem::path npy = std::filesystem::temp_directory_path() / "bench_reading.npy";
    write_npy(npy, lines, columns, rows.data());
    const double npy_time = seconds([&] { sum += read_npy(npy).values.back(); });
    std::filesystem::remove(npy);
    std::printf(" %10.2f\n", npy_time);
    if (sum < 0) std::printf("%g\n", sum);
  }
  return 0;
}
