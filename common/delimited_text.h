#pragma once
// Text files of numbers as people keep them: columns (or a matrix's values) parted by tabs,
// commas, semicolons or blanks, perhaps under a header line. Which of them a file uses is found
// from its first lines, and whatever is not the way the file was always read is told, so that no
// file is read in a way nobody sees.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varkon {

// What parts the cells of a line.
enum class Delimiter {
  Tab,        // tabs; a cell may hold a decimal comma or point (the series files' own form)
  Comma,      // commas; a cell holds a decimal point
  Semicolon,  // semicolons; a cell may hold a decimal comma or point
  Blanks,     // runs of blanks and tabs; a cell may hold a decimal comma or point
};

// Where the cell beginning at `start` of `line` ends: at the next `c` outside double quotes, as
// CSV writers quote a cell holding their delimiter ("1,5" is one cell); npos when none follows.
std::size_t cell_end(std::string_view line, char c, std::size_t start);

// A cell as CSV readers take it: the text inside the double quotes around it (blanks around
// them allowed), or the cell itself when it is not quoted. `quoted`, when given, says which.
std::string_view without_quotes(std::string_view cell, bool* quoted = nullptr);

// True for a date, a time or both, as spreadsheets and pandas write row labels: 1958-03-29,
// 29.03.1958, 3/29/1958, 12:30, 12:30:05.25, 1958-03-29 12:30:00+01:00, 1958-03-29T12:30Z, and
// periods: 1958-03, 1958/03, 1958Q1, 1958-Q1, 1958-03-24/1958-03-30.
// Never true for a number.
bool is_date_or_time(std::string_view cell);

// "tab", "comma", "semicolon" or "space" (any run of blanks and tabs); nothing for another name.
std::optional<Delimiter> delimiter_from_name(std::string_view name);

// The cells of a line. Tab, Comma, Semicolon: the texts between delimiters, an empty one a cell
// of its own, one delimiter at the very end adding none. Blanks: the texts between runs of
// blanks and tabs, those at the start and the end parting nothing. An empty line has no cell.
std::vector<std::string_view> split_cells(std::string_view line, Delimiter delimiter);

// True for a cell that is plainly a number (with ParseReal's decimal comma or point and blanks
// around it, perhaps in double quotes): not empty, not text, not a decimal mark without digits.
bool is_number_cell(std::string_view cell);

// Leaves out the row labels of lines[first...]: each line's text up to and with the delimiter
// after its cell 1 (outside quotes), all of a line without one.
void leave_out_labels(std::vector<std::string>& lines, std::size_t first, Delimiter delimiter);

// Whether line 1 is a header: found (auto), or as the user says.
enum class HeaderChoice { Auto, Yes, No };

// Which reader a file goes to: a series file's columns, or a matrix file's rows.
enum class TextKind { Series, Matrix };

// How to read a text file's lines.
struct TextLayout {
  // Series: Tab is the reading every series file has always had, Blanks any run of blanks.
  // Matrix: Blanks is the reading every matrix file has always had (single blanks and tabs,
  // each parting two values, so that two in a row hold an empty value), never Tab.
  Delimiter delimiter = Delimiter::Tab;
  bool header = false;      // line 1 names the columns and holds no values: it is skipped
  long trailing_empty = 0;  // empty lines at the end, left out (never with the reading of old)
  // 1 when the first cell of every line is a row label (under an empty header corner, or a
  // date or time), left out: the columns are counted from the first cell of data. Else 0.
  int label_columns = 0;
  // One line for the user, without the file's name: how the file is read, where that is not
  // the way it was always read; empty when it is.
  std::string told;
};

// How to read the text file `path`, given its first lines (`complete`: all of its lines).
// With `delimiter` empty (auto) it is found from the lines after line 1 (up to 50 that are not
// empty), in this order:
//   - a tab: Tab for a series, Blanks for a matrix (tabs parting values as blanks do);
//   - a semicolon: Semicolon;
//   - commas and blanks between text: the cutting whose cells are fewer times no number, Blanks
//     when they tie ("0,5 0,7" holds two values with decimal commas);
//   - a line of two commas or more: Comma;
//   - at most one comma a line: told either way, with the other reading: Comma for a name
//     ending in .csv, otherwise (a column of decimal commas, as read always) Tab for a series
//     and Blanks for a matrix;
//   - blanks between text: Blanks;
//   - nothing of these (one value a line): Tab for a series, Blanks for a matrix, as always.
// Cell 1 holds row labels when line 1 is a header beginning with an empty cell before others
// (the corner above row labels, as pandas writes an index), or when cell 1 of every line after
// line 1 (up to 50 that are not empty) is a date or time and others follow it, or is text that
// is no number followed by numbers (one at least) or empty cells.
// Line 1 is a header (Auto) when it holds a cell of text that is no number, or begins with an
// empty cell before others (above dates: begins with anything but a date; above text labels:
// holds text after its first cell), while line 2 holds only numbers after its row label.
// Quoted cells are read inside their quotes throughout.
// Empty lines at the end are left out, except where the file is read as always (Tab for a
// series, Blanks for a matrix), which reads them as zeros and tells them as such.
TextLayout find_layout(const std::vector<std::string>& lines, const std::filesystem::path& path,
                       TextKind kind, std::optional<Delimiter> delimiter, HeaderChoice header,
                       bool complete);

}  // namespace varkon
