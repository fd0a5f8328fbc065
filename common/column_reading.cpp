#include "common/column_reading.h"

#include <algorithm>
#include <cassert>
#include <optional>

#include "common/number_format.h"
#include "common/parse_real.h"

namespace varkon {

int count_columns(std::string_view first_line) {
  if (first_line.empty()) return 0;
  const auto tabs = static_cast<int>(std::count(first_line.begin(), first_line.end(), '\t'));
  const auto last_tab = first_line.rfind('\t');
  const bool text_after = last_tab == std::string_view::npos || last_tab + 1 < first_line.size();
  return tabs + (text_after ? 1 : 0);
}

std::string_view column_cell(std::string_view line, int column) {
  if (line.empty()) return "0";
  std::size_t start = 0;
  int tabs_seen = 0;
  std::size_t pos = 0;
  while (tabs_seen < column - 1) {
    pos = line.find('\t', pos);
    if (pos == std::string_view::npos) return line;  // fewer than column-1 tabs: the whole line
    ++tabs_seen;
    ++pos;
  }
  start = pos;
  const auto end = line.find('\t', start);
  return line.substr(start, end == std::string_view::npos ? line.size() - start : end - start);
}

int bound_series_length(int requested, int line_count) {
  int n = requested;
  if (n > line_count) n = line_count;
  if (n > kMaxSeriesLength) n = kMaxSeriesLength;
  if (n < kMinSeriesLength) n = kMinSeriesLength;
  return n;
}

ColumnChoice bound_column(int requested, int number_of_columns) {
  ColumnChoice choice{requested, false};
  if (choice.column > number_of_columns) choice = {number_of_columns, true};
  if (choice.column < 1) choice = {1, true};
  return choice;
}

ColumnReading fill_series(const std::vector<std::string>& lines, int column, int n,
                          std::span<double> series, char separator) {
  assert(series.size() == static_cast<std::size_t>(kMaxSeriesLength) + 1);
  assert(column >= 1);
  std::fill(series.begin(), series.end(), 0.0);
  ColumnReading reading;
  const int last = std::min(n, static_cast<int>(lines.size()));
  reading.values = std::max(last, 0);
  for (int i = 1; i <= last; ++i) {
    const std::string_view cell = column_cell(lines[static_cast<std::size_t>(i - 1)], column);
    const std::optional<double> read = ParseRealChecked(cell);
    if (!read && reading.unreadable++ == 0) {
      reading.first_unreadable = i;
      reading.first_text = std::string(cell.substr(0, 40));
    }
    const double value = read.value_or(0.0);
    series[static_cast<std::size_t>(i)] = value;
    if (i <= 30) {
      reading.preview.push_back(std::to_string(i) + "\t" + format_general(value, separator));
    }
  }
  return reading;
}

std::string unreadable_warning(const ColumnReading& reading, int column) {
  if (reading.unreadable == 0) return {};
  return std::to_string(reading.unreadable) + " of the " + std::to_string(reading.values) +
         " values of column " + std::to_string(column) +
         " are no numbers and count as 0; the first is on line " +
         std::to_string(reading.first_unreadable) + ": \"" + reading.first_text + "\"";
}

}  // namespace varkon
