#pragma once
// Reading one column of a series file (lines of tab-separated cells) into the series buffer.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/delimited_text.h"
#include "common/reading_notes.h"

namespace varkon {

// Capacity of the series buffer: one value per reservoir cell (785 x 25).
inline constexpr int kMaxSeriesLength = 19625;
inline constexpr int kMinSeriesLength = 5;

// Columns of a first line: its tabs, plus one when text follows the last tab. A line without
// tabs counts 1, an empty line 0, a trailing tab adds nothing.
int count_columns(std::string_view first_line);

// Columns of a first line cut at `delimiter`: count_columns for Tab, split_cells' count
// otherwise.
int count_columns(std::string_view first_line, Delimiter delimiter);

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

// The cells a series file's reading gives a value they do not plainly say (kinds of
// ReadingNote).
enum SeriesNote : int {
  kSeriesEmptyLine = 1,  // an empty line: the cell "0"
  kSeriesWholeLine,      // a line with fewer columns: its whole text, a number, is the cell
  kSeriesNotANumber,     // no number: 0
  kSeriesOutOfRange,     // a number too large or too small for a double: 0
  kSeriesExtraCells,     // a line of more columns than the first: the cells after them unread
  kSeriesSubnormal,      // a number below the normal range of a double: kept, with fewer digits
  kSeriesWithoutDigits,  // a decimal mark without digits ("." or "-,"): 0
  kSeriesBlanksInside,   // digits parted by blanks ("1 000"): no number, 0
  kSeriesMissingCell,    // not cut at tabs: a line of fewer cells lacks the column: 0
  kSeriesQuoted,         // in double quotes: read inside them (read_columns only)
};

struct ColumnReading {
  // The first 30 values: n, a tab, the value in general notation.
  std::vector<std::string> preview;
  int values = 0;            // values read, n or the lines there are
  int unreadable = 0;        // cells that are no numbers in any way and count as 0
  int first_unreadable = 0;  // the line (from 1) of the first such cell; 0 when none
  std::string first_text;    // its text
  ReadingNotes notes;        // every cell read as other than its plain number, by kind
};

// Fills series[1..n] from the column (series[0] unused, everything after line n set to 0).
// Given the file's column count, lines of more columns are noted too: their cells after those
// columns belong to no series.
// REQUIRES: series.size() == kMaxSeriesLength + 1, 1 <= column.
ColumnReading fill_series(const std::vector<std::string>& lines, int column, int n,
                          std::span<double> series, char separator, int columns = 0);

// What to tell the user about one column's reading: nothing when every cell was its plain
// number; otherwise, for each kind, how many of the values, what they were read as, and the
// first one's line and column. `columns` is the count given to fill_series.
std::string column_warning(const ColumnReading& reading, int column, int columns = 0);

// Several columns of the first n lines read at once, for a file computed column by column.
struct ColumnsReading {
  std::vector<std::vector<double>> series;  // series[k]: lines 1..n of the k-th column asked
  std::vector<long> numbers;                // series[k]'s cells that are numbers at all
  long values = 0;                          // values read of each column: n or the lines there are
  ReadingNotes notes;                       // every column together, the first by line then column
};

// Columns `columns` (each from 1, any order, none twice) of the first n lines, each cell read as
// fill_series reads it, except that a cell in double quotes is read inside them (noted), and
// lines of more columns than `file_columns` noted. Every line is cut once, so reading all the
// columns of a wide file costs what its text does. Lines cut at
// another `delimiter` than Tab give a column they lack no whole line but a missing cell, 0.
// `first_line` is the file's own number of lines[0] (2 under a header), so that every place
// told is a line of the file.
ColumnsReading read_columns(const std::vector<std::string>& lines, const std::vector<int>& columns,
                            int n, int file_columns, Delimiter delimiter = Delimiter::Tab,
                            long first_line = 1);

// What to tell the user about a reading of several columns: one text for the file, as
// column_warning words it ("columns 1 to 4", "columns 3, 1"); `first_line` as given to
// read_columns.
std::string columns_warning(const ColumnsReading& reading, const std::vector<int>& columns,
                            int file_columns, long first_line = 1);

// The same for every column (1 to `columns`, or column 1 alone when the first line counts none)
// of the first n lines, as "START of all columns" reads them: one text for the whole file.
std::string series_file_warning(const std::vector<std::string>& lines, int n, int columns);

}  // namespace varkon
