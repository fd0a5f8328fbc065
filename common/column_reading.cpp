// Columns of series read from text lines. Sections: counting columns; one cell, one line and
// the notes of what the reading changed; the bounds of a series; reading one column and
// several; the warnings that tell the notes.

#include "common/column_reading.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numeric>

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

int count_columns(std::string_view first_line, Delimiter delimiter) {
  if (delimiter == Delimiter::Tab) return count_columns(first_line);
  return static_cast<int>(split_cells(first_line, delimiter).size());
}

namespace {

// "1 000", "-0, 5": digits parted by blanks, a number once the blanks are gone. Grouped
// thousands or two values in one cell, there is no telling which, so it stays no number; it is
// named apart because the cure (no blanks, or tabs between values) differs from a word's.
bool blanks_inside_number(std::string_view cell) {
  const std::size_t first = cell.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  const std::string_view inner = cell.substr(first, cell.find_last_not_of(' ') + 1 - first);
  if (inner.find(' ') == std::string_view::npos) return false;
  std::string joined;
  for (const char c : inner) {
    if (c != ' ') joined += c;
  }
  const RealReading read = ParseRealClassified(joined);
  return read.kind != RealText::NotANumber && !read.without_digits;
}

struct CellValue {
  double value = 0.0;
  bool number = true;  // false for a cell that is no number in any way (its 0 says nothing)
};

// The value of a cell cut from line `line_number` (from 1) of the file, noting what it was read
// as when that is not plainly its number; `times` cells alike at once (columns that all take the
// same whole line).
// With `unquote`, a cell in double quotes is read inside them, as CSV readers read it (noted).
CellValue read_cell(std::string_view cell, long line_number, int column, ReadingNotes& notes,
                    std::string_view line, long times = 1, Delimiter delimiter = Delimiter::Tab,
                    bool unquote = false) {
  // Only a cut at tabs gives a column a line lacks the whole line.
  const bool whole_line = delimiter == Delimiter::Tab && column > 1 && cell.size() == line.size();
  if (unquote) {
    bool quoted = false;
    const std::string_view inside = without_quotes(cell, &quoted);
    if (quoted) {
      cell = inside;
      notes.add(kSeriesQuoted, line_number, column, cell, times);
    }
  }
  const RealReading read = ParseRealClassified(cell);
  bool number = true;
  if (line.empty()) {
    notes.add(kSeriesEmptyLine, line_number, 0, {}, times);
  } else if (read.kind == RealText::NotANumber) {
    const bool blanks = blanks_inside_number(cell);
    notes.add(blanks ? kSeriesBlanksInside : kSeriesNotANumber, line_number, column, cell, times);
    number = false;
  } else if (read.kind == RealText::OutOfRange) {
    notes.add(kSeriesOutOfRange, line_number, column, cell, times);
  } else if (read.without_digits) {
    notes.add(kSeriesWithoutDigits, line_number, column, cell, times);
    number = false;
  } else if (whole_line) {
    // A line without this column gives its whole text for it: the number of another column.
    notes.add(kSeriesWholeLine, line_number, column, cell, times);
  } else if (std::fpclassify(read.value) == FP_SUBNORMAL) {
    // The arithmetic carries subnormal numbers as they are (nothing flushes them to 0), so the
    // value is kept; but such a double holds fewer digits than the text may give, so it is told.
    notes.add(kSeriesSubnormal, line_number, column, cell, times);
  }
  return {read.value, number};
}

// "3 of the 50 values of column 2 are no numbers and count as 0, the first on line 4, column 2:
// "x"; ..." for every kind noted.
std::string notes_text(const ReadingNotes& notes, long values, const std::string& columns,
                       int first_columns, long first_line = 1) {
  std::string text;
  for (const ReadingNote& note : notes.all()) {
    const bool one = note.count == 1;
    const char* what = "";
    bool with_text = true;
    switch (note.kind) {
      case kSeriesEmptyLine:
        what = one ? "is an empty line and counts as 0" : "are empty lines and count as 0";
        with_text = false;
        break;
      case kSeriesWholeLine:
        what = one ? "is on a line with fewer columns, which gives its whole text in its place"
                   : "are on lines with fewer columns, which give their whole text in their place";
        break;
      case kSeriesNotANumber:
        what = one ? "is no number and counts as 0" : "are no numbers and count as 0";
        break;
      case kSeriesOutOfRange:
        what = one ? "is a number out of the range of a double and counts as 0"
                   : "are numbers out of the range of a double and count as 0";
        break;
      case kSeriesSubnormal:
        what = one ? "is a number below the normal range of a double, kept as the nearest one "
                     "with fewer significant digits"
                   : "are numbers below the normal range of a double, kept as the nearest ones "
                     "with fewer significant digits";
        break;
      case kSeriesWithoutDigits:
        what = one ? "is a decimal mark without digits and counts as 0"
                   : "are decimal marks without digits and count as 0";
        break;
      case kSeriesBlanksInside:
        what = one ? "holds blanks among its digits, so it is no number and counts as 0"
                   : "hold blanks among their digits, so they are no numbers and count as 0";
        break;
      case kSeriesQuoted:
        what = one ? "is in double quotes, read inside them as CSV readers read it"
                   : "are in double quotes, read inside them as CSV readers read them";
        break;
      case kSeriesMissingCell:
        what = one ? "is missing from a line of fewer columns and counts as 0"
                   : "are missing from lines of fewer columns and count as 0";
        with_text = false;
        break;
    }
    if (!text.empty()) text += "; ";
    if (note.kind == kSeriesExtraCells) {
      // About lines, not values: the note keeps the line's own count of columns.
      text += std::to_string(note.count) + (one ? " line holds" : " lines hold") +
              " more columns than the " + std::to_string(first_columns) + " of line " +
              std::to_string(first_line) +
              ", whose cells after them are not read, the first on line " +
              std::to_string(note.line) + ", with " + note.text + " columns";
      continue;
    }
    text += std::to_string(note.count) + " of the " + std::to_string(values) + " values of " +
            columns + " " + what + ", the first on " + first_place(note, with_text);
  }
  return text;
}

// Notes a line of more columns than the file's first line (whose count is `columns`).
void note_extra_cells(std::string_view line, long line_number, int columns, ReadingNotes& notes,
                      Delimiter delimiter = Delimiter::Tab) {
  const int own = count_columns(line, delimiter);
  if (own > columns) notes.add(kSeriesExtraCells, line_number, 0, std::to_string(own));
}

// Reads the cells of columns `wanted` (ascending, from 1) of line `line_number`, cutting the line
// once; each(k, value) gets the value of wanted[k].
template <typename Each>
void read_line(std::string_view line, long line_number, std::span<const int> wanted,
               ReadingNotes& notes, Each&& each, bool unquote = false) {
  std::size_t k = 0;
  if (line.empty()) {
    notes.add(kSeriesEmptyLine, line_number, 0, {}, static_cast<long>(wanted.size()));
    for (; k < wanted.size(); ++k) each(k, CellValue{});
    return;
  }
  std::size_t start = 0;  // where cell `at` begins
  int at = 1;
  for (; k < wanted.size(); ++k) {
    while (at < wanted[k]) {
      const std::size_t tab = line.find('\t', start);
      if (tab == std::string_view::npos) break;
      start = tab + 1;
      ++at;
    }
    if (at < wanted[k]) break;
    const std::size_t end = std::min(line.find('\t', start), line.size());
    each(k, read_cell(line.substr(start, end - start), line_number, wanted[k], notes, line, 1,
                      Delimiter::Tab, unquote));
  }
  if (k == wanted.size()) return;
  // Columns beyond the line's tabs take the whole line, alike for each of them.
  const CellValue whole = read_cell(line, line_number, wanted[k], notes, line,
                                    static_cast<long>(wanted.size() - k), Delimiter::Tab, unquote);
  for (; k < wanted.size(); ++k) each(k, whole);
}

// read_line for lines cut at another delimiter than tabs: a column the line lacks is a missing
// cell, 0, since its whole text would be the numbers of other columns, or a decimal comma's
// reading of a comma that parts them.
template <typename Each>
void read_delimited_line(std::string_view line, long line_number, std::span<const int> wanted,
                         Delimiter delimiter, ReadingNotes& notes, Each&& each) {
  if (line.empty()) {
    notes.add(kSeriesEmptyLine, line_number, 0, {}, static_cast<long>(wanted.size()));
    for (std::size_t k = 0; k < wanted.size(); ++k) each(k, CellValue{});
    return;
  }
  const std::vector<std::string_view> cells = split_cells(line, delimiter);
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    const auto column = static_cast<std::size_t>(wanted[k]);
    if (column > cells.size()) {
      notes.add(kSeriesMissingCell, line_number, wanted[k], {},
                static_cast<long>(wanted.size() - k));
      for (; k < wanted.size(); ++k) each(k, CellValue{0.0, false});
      return;
    }
    each(k, read_cell(cells[column - 1], line_number, wanted[k], notes, line, 1, delimiter, true));
  }
}

// "column 3", "columns 1 to 4" for all of them in order, else "columns 3, 1".
std::string column_names(const std::vector<int>& columns) {
  if (columns.size() == 1) return "column " + std::to_string(columns[0]);
  bool in_order = true;
  for (std::size_t k = 0; k < columns.size(); ++k) in_order = in_order && columns[k] == int(k) + 1;
  if (in_order) return "columns 1 to " + std::to_string(columns.size());
  std::string names = "columns ";
  for (std::size_t k = 0; k < columns.size(); ++k) {
    names += (k == 0 ? "" : ", ") + std::to_string(columns[k]);
  }
  return names;
}

}  // namespace

std::string_view column_cell(std::string_view line, int column) {
  if (line.empty()) return "0";
  std::size_t pos = 0;
  for (int tabs_seen = 0; tabs_seen < column - 1; ++tabs_seen) {
    pos = line.find('\t', pos);
    if (pos == std::string_view::npos) return line;  // fewer than column-1 tabs: the whole line
    ++pos;
  }
  const auto end = line.find('\t', pos);
  return line.substr(pos, end == std::string_view::npos ? line.size() - pos : end - pos);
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
                          std::span<double> series, char separator, int columns) {
  assert(series.size() == static_cast<std::size_t>(kMaxSeriesLength) + 1);
  assert(column >= 1);
  std::fill(series.begin(), series.end(), 0.0);
  ColumnReading reading;
  const int last = std::min(n, static_cast<int>(lines.size()));
  reading.values = std::max(last, 0);
  for (int i = 1; i <= last; ++i) {
    const std::string_view line = lines[static_cast<std::size_t>(i - 1)];
    const double value = read_cell(column_cell(line, column), i, column, reading.notes, line).value;
    if (columns > 0) note_extra_cells(line, i, columns, reading.notes);
    series[static_cast<std::size_t>(i)] = value;
    if (i <= 30) {
      reading.preview.push_back(std::to_string(i) + "\t" + format_general(value, separator));
    }
  }
  for (const int kind : {kSeriesNotANumber, kSeriesBlanksInside, kSeriesWithoutDigits}) {
    const ReadingNote* junk = reading.notes.find(kind);
    if (junk == nullptr) continue;
    reading.unreadable += static_cast<int>(junk->count);
    if (reading.first_unreadable == 0 || junk->line < reading.first_unreadable) {
      reading.first_unreadable = static_cast<int>(junk->line);
      reading.first_text = junk->text.substr(0, 40);
    }
  }
  return reading;
}

std::string column_warning(const ColumnReading& reading, int column, int columns) {
  return notes_text(reading.notes, reading.values, "column " + std::to_string(column), columns);
}

ColumnsReading read_columns(const std::vector<std::string>& lines, const std::vector<int>& columns,
                            int n, int file_columns, Delimiter delimiter, long first_line) {
  const int last = std::clamp(n, 0, static_cast<int>(lines.size()));
  ColumnsReading reading;
  reading.values = last;
  reading.series.assign(columns.size(), std::vector<double>(std::size_t(last)));
  reading.numbers.assign(columns.size(), 0);
  // Read in the order of the line, kept in the order asked.
  std::vector<std::size_t> order(columns.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return columns[a] < columns[b]; });
  std::vector<int> wanted(columns.size());
  for (std::size_t k = 0; k < order.size(); ++k) wanted[k] = columns[order[k]];
  for (int i = 1; i <= last; ++i) {
    const std::string_view line = lines[static_cast<std::size_t>(i - 1)];
    const long line_number = first_line + i - 1;
    if (file_columns > 0) {
      note_extra_cells(line, line_number, file_columns, reading.notes, delimiter);
    }
    auto keep = [&](std::size_t k, const CellValue& cell) {
      reading.series[order[k]][std::size_t(i - 1)] = cell.value;
      if (cell.number) ++reading.numbers[order[k]];
    };
    if (delimiter == Delimiter::Tab) {
      read_line(line, line_number, wanted, reading.notes, keep, true);
    } else {
      read_delimited_line(line, line_number, wanted, delimiter, reading.notes, keep);
    }
  }
  return reading;
}

std::string columns_warning(const ColumnsReading& reading, const std::vector<int>& columns,
                            int file_columns, long first_line) {
  return notes_text(reading.notes, reading.values * static_cast<long>(columns.size()),
                    column_names(columns), file_columns, first_line);
}

std::string series_file_warning(const std::vector<std::string>& lines, int n, int columns) {
  const int last = std::min(n, static_cast<int>(lines.size()));
  const int last_column = std::max(columns, 1);
  std::vector<int> all(static_cast<std::size_t>(last_column));
  std::iota(all.begin(), all.end(), 1);
  ReadingNotes notes;
  for (int i = 1; i <= last; ++i) {
    const std::string_view line = lines[static_cast<std::size_t>(i - 1)];
    note_extra_cells(line, i, last_column, notes);
    read_line(line, i, all, notes, [](std::size_t, const CellValue&) {});
  }
  return notes_text(notes, long(std::max(last, 0)) * last_column, column_names(all), last_column);
}

}  // namespace varkon
