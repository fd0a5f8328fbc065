#pragma once
// Matrix files as text: one matrix row per line, values parted by single blanks (or tabs),
// commas or semicolons, perhaps under a header line and after row labels. The Launcher and
// `varkon map` read them by these same rules with this same code; only the Launcher bounds
// their size, by its store's.

#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varkon {

// Values parted by `separator` (' ', ',' or ';') on a line, plus one when text follows the
// last separator: "1 2 3 " holds 3, "1  2" holds 3 (an empty one between). A separator inside a
// cell's double quotes parts nothing ("\"1,5\",2" holds 2).
long count_matrix_columns(std::string_view line, char separator = ' ');

// How a reading ended.
enum class TextMatrixOutcome {
  Read,
  TooShort,        // 5 lines of values or fewer: no matrix
  TooManyRows,     // more lines of values than options.max_rows
  TooManyColumns,  // more values on the first row than options.max_columns
  NoColumns,       // the first row holds no value
  NoNumbers,       // no value is a number
};

struct TextMatrixOptions {
  // Beyond these the file is refused before any value is read; a later row's values beyond
  // max_columns are not read (told). The default: no bound but memory.
  long max_rows = LONG_MAX;
  long max_columns = LONG_MAX;
  // Whether the caller counts the values a row holds beyond the first row's columns in its
  // smallest, largest and mean value, as the Launcher's store does: the note says so.
  bool extra_values_counted = false;
  // Whether the reading keeps the file's lines (the Launcher's store does); otherwise each
  // line's text goes as soon as it is read, so that a large file is held once, as values.
  bool keep_lines = false;
};

struct TextMatrixReading {
  TextMatrixOutcome outcome = TextMatrixOutcome::Read;
  // Why it was not read, naming the file ("The matrix file \"m.txt\" has 3 lines; ..."); for
  // TooManyRows and TooManyColumns what is too large, for the caller to put after its reason.
  std::string refusal;
  // How the text was read where that is not values parted by blanks (commas or semicolons
  // found, a header or closing empty lines left out), without the file's name; empty if not.
  std::string layout;
  // What the reading made of text that is not plainly one number per cell, once for the file:
  // each kind (values that are no numbers, marks without digits, numbers out of the range of a
  // double, empty values and lines, rows shorter or longer than the first, values beyond
  // max_columns), how many and the line and column of the first, counted in the file's own
  // lines; without the file's name. Empty for a clean file.
  std::string notes;
  long rows = 0;                   // lines of values
  long columns = 0;                // values of the first row
  long first_line = 1;             // the file's line of row 1: 2 under a header
  std::vector<std::string> lines;  // with keep_lines: the lines read, tabs made blanks
};

// Reads the matrix file `path`: its layout found from its first lines (find_layout), the
// refusals checked in the order of TextMatrixOutcome, then each row's values through ParseReal
// (an empty field a 0 of its own, a comma or semicolon ending a line adding none), each given
// to `cell(row, column, value)` (both from 1) as it is read: the columns of the first row, and
// a longer row's values after them, up to max_columns; an empty line gives one 0 at column 1.
// Cells a row lacks are not given: they are 0. `sized(rows, columns)`, when given, is called
// once before the first value. Throws std::runtime_error naming the file when it cannot be read.
TextMatrixReading read_text_matrix(const std::filesystem::path& path,
                                   const TextMatrixOptions& options,
                                   const std::function<void(long, long, double)>& cell,
                                   const std::function<void(long, long)>& sized = {});

}  // namespace varkon
