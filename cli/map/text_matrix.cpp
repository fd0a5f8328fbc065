#include "cli/map/text_matrix.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "common/parse_real.h"
#include "common/reading_notes.h"
#include "common/text_lines.h"
#include "launcher/matrix_file.h"

namespace varkon::map {

namespace {

enum Note : int {
  kNotANumber = 1,  // read as 0
  kWithoutDigits,   // a decimal mark or sign without digits: read as 0
  kOutOfRange,      // too large or too small for a double: read as 0
  kEmptyValue,      // two blanks in a row, or a blank at a line's start or end: a 0
  kEmptyLine,       // a row of 0
  kShortRow,        // the rest of the row 0
  kLongRow,         // the values after the columns of line 1 are not read
};

// Adds a plain "s", so it suits only regular nouns: counted(1, "line") is "1 line", counted(3,
// "line") is "3 lines".
std::string counted(long count, const char* thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// `values` is the number of cells that held text, the total against which the cells that are no
// number are told. A new kind in Note needs a case in the switch, or its part stays empty.
std::string notes_text(const ReadingNotes& notes, long values, long cols) {
  std::string text;
  for (const ReadingNote& note : notes.all()) {
    const bool one = note.count == 1;
    const std::string as_0 = std::string(one ? "counts" : "count") + " as 0; the first is at ";
    std::string part;
    switch (note.kind) {
      case kNotANumber:
        part = std::to_string(note.count) + " of its " + std::to_string(values) + " values " +
               (one ? "is no number and " : "are no numbers and ") + as_0 + first_place(note);
        break;
      case kWithoutDigits:
        part = counted(note.count, "value") + (one ? " is" : " are") +
               " a mark without digits and " + as_0 + first_place(note);
        break;
      case kOutOfRange:
        part = counted(note.count, "value") + (one ? " is a number" : " are numbers") +
               " out of the range of a double and " + as_0 + first_place(note);
        break;
      case kEmptyValue:
        part = counted(note.count, "value") + (one ? " is" : " are") +
               " empty (two blanks in a row, or a blank at the start or the end of a line) and " +
               as_0 + first_place(note, false);
        break;
      case kEmptyLine:
        part = counted(note.count, "line") + (one ? " is" : " are") +
               " empty and read as a row of 0; the first is " + first_place(note, false);
        break;
      // For this kind and kLongRow, note.text is not a cell's text but the count that
      // read_text_matrix worded, such as "2 values".
      case kShortRow:
        part = counted(note.count, "line") + (one ? " holds" : " hold") +
               " fewer values than the " + std::to_string(cols) + " of line 1, the rest of " +
               (one ? "its row" : "their rows") + " being 0; the first is line " +
               std::to_string(note.line) + ", with " + note.text;
        break;
      case kLongRow:
        part = counted(note.count, "line") + (one ? " holds" : " hold") + " more values than the " +
               std::to_string(cols) + " of line 1: those after column " + std::to_string(cols) +
               " are not part of the matrix; the first is line " + std::to_string(note.line) +
               ", with " + note.text;
        break;
    }
    if (!text.empty()) text += "; ";
    text += part;
  }
  return text;
}

}  // namespace

TextMatrix read_text_matrix(const std::filesystem::path& path) {
  const std::string quoted = "\"" + path.string() + "\"";
  std::vector<std::string> lines = read_lines(path);
  // Done before the columns are counted, so that the count and the field search below need to know
  // one separator only.
  for (auto& line : lines) std::replace(line.begin(), line.end(), '\t', ' ');
  if (lines.empty()) throw std::runtime_error(quoted + " is empty");
  const long cols = count_matrix_columns(lines[0]);
  if (cols == 0)
    throw std::runtime_error(quoted + ": line 1 holds no value, so there is no column");
  TextMatrix m;
  m.rows = long(lines.size());
  m.cols = cols;
  // The zeros are the result for whatever the loop leaves unwritten: empty lines and the missing
  // end of short ones.
  m.values.assign(std::size_t(m.rows) * std::size_t(cols), 0.0);
  ReadingNotes notes;
  long values = 0;
  for (long i = 1; i <= m.rows; ++i) {
    std::string& line = lines[std::size_t(i - 1)];
    if (line.empty()) {
      notes.add(kEmptyLine, i, 0);
      continue;
    }
    const long own = count_matrix_columns(line);
    if (own < cols) notes.add(kShortRow, i, 0, counted(own, "value"));
    if (own > cols) notes.add(kLongRow, i, 0, counted(own, "value"));
    std::size_t start = 0;
    // Every field between single blanks is a value, an empty one 0.
    for (long j = 1; j <= cols; ++j) {
      const std::size_t blank = line.find(' ', start);
      // With 3 columns, "4  6" gives the fields "4", "" and "6", stored as 4, 0, 6. A blank ending
      // the line leaves start equal to its size, which substr accepts, giving an empty last field.
      const std::size_t end = blank == std::string::npos ? line.size() : blank;
      const std::string_view field = std::string_view(line).substr(start, end - start);
      const RealReading read = ParseRealClassified(field);
      if (field.empty()) {
        notes.add(kEmptyValue, i, j);
      } else {
        ++values;
        if (read.kind == RealText::NotANumber) notes.add(kNotANumber, i, j, field);
        if (read.kind == RealText::OutOfRange) notes.add(kOutOfRange, i, j, field);
        if (read.kind == RealText::Number && read.without_digits) {
          notes.add(kWithoutDigits, i, j, field);
        }
      }
      m.values[std::size_t(i - 1) * std::size_t(cols) + std::size_t(j - 1)] = read.value;
      if (blank == std::string::npos) break;
      start = blank + 1;
    }
    // A swap rather than clear(), which may keep the memory.
    std::string().swap(line);  // read: its text is of no more use
  }
  // Without the test for values > 0, a file of empty cells alone would match as 0 == 0 and find()
  // would have no note to give.
  if (values > 0 && notes.count(kNotANumber) == values) {
    throw std::runtime_error("no value of " + quoted + " is a number; the first is at " +
                             first_place(*notes.find(kNotANumber)));
  }
  if (!notes.empty()) m.note = notes_text(notes, values, cols);
  return m;
}

}  // namespace varkon::map
