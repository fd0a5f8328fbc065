#pragma once
// Reading one column of a series file (lines of tab-separated cells) into the series buffer.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varkon {

// Capacity of the series buffer: one value per reservoir cell (785 x 25).
inline constexpr int kMaxSeriesLength = 19625;
inline constexpr int kMinSeriesLength = 5;

// Columns of a first line: its tabs, plus one when text follows the last tab. A line without
// tabs counts 1, an empty line 0, a trailing tab adds nothing.
int count_columns(std::string_view first_line);

// Cell `column` (from 1) of a line: after the (column-1)-th tab, or from the line start when the
// line has fewer tabs; up to the column-th tab or the line end. An empty line gives "0".
std::string_view column_cell(std::string_view line, int column);

// The series length from the requested number: no more than the line count, no more than
// 19625, no less than 5, bounded in this order.
int bound_series_length(int requested, int line_count);

struct ColumnChoice {
  int column = 1;
  bool corrected = false;  // true when the edit field must show the corrected value
};

// A column above the column count becomes the column count; then one below 1 becomes 1.
ColumnChoice bound_column(int requested, int number_of_columns);

struct ColumnReading {
  // The first 30 values: n, a tab, the value in general notation.
  std::vector<std::string> preview;
  int values = 0;            // values read, n or the lines there are
  int unreadable = 0;        // cells that are no number and count as 0
  int first_unreadable = 0;  // the line (from 1) of the first such cell; 0 when none
  std::string first_text;    // its text
};

// Fills series[1..n] from the column (series[0] unused, everything after line n set to 0).
// REQUIRES: series.size() == kMaxSeriesLength + 1, 1 <= column.
ColumnReading fill_series(const std::vector<std::string>& lines, int column, int n,
                          std::span<double> series, char separator);

// What to tell the user about cells that are no number: nothing when every cell read; a warning
// naming the count and the first such cell otherwise.
std::string unreadable_warning(const ColumnReading& reading, int column);

}  // namespace varkon
