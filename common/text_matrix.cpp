#include "common/text_matrix.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "common/delimited_text.h"
#include "common/parse_real.h"
#include "common/reading_notes.h"
#include "common/text_lines.h"

namespace varkon {

long count_matrix_columns(std::string_view line, char separator) {
  long count = 0;
  for (std::size_t start = 0; start < line.size();) {
    ++count;
    const std::size_t end = cell_end(line, separator, start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return count;
}

namespace {

// What the reading of a matrix file made of text that is not plainly one number per cell.
enum MatrixNote : int {
  kEmptyLine = 1,  // a row of 0
  kEmptyValue,     // two blanks in a row, or a blank at the start or the end of a line: a 0
  kNotANumber,     // a 0
  kWithoutDigits,  // a decimal mark or a sign without digits: a 0
  kOutOfRange,     // a number too large or too small for a double: a 0
  kShortRow,       // fewer values than line 1: the rest of the row is 0
  kLongRow,        // more values than line 1: outside the matrix
  kBeyondBound,    // more values than the reader takes: those beyond are not read
  kQuoted,         // in double quotes: read inside them
};

// "1 line" or "3 lines".
std::string counted(long count, const char* thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// One text for the file: every kind noted, how many and where the first is. `first_line` is the
// file's line of the matrix's first row, `separator` what parts its values.
std::string notes_text(const ReadingNotes& notes, long values, long columns, long first_line,
                       char separator, const TextMatrixOptions& options) {
  std::string text;
  const std::string line_1 =
      "the " + std::to_string(columns) + " of line " + std::to_string(first_line);
  const std::string mark = separator == ',' ? "comma" : separator == ';' ? "semicolon" : "blank";
  for (const ReadingNote& note : notes.all()) {
    const bool one = note.count == 1;
    const std::string as_0 = std::string(one ? "counts" : "count") + " as 0; the first is at ";
    // A line's own count of values is kept as the note's text.
    auto row_place = [&] { return "line " + std::to_string(note.line) + ", with " + note.text; };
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
      case kQuoted:
        part = counted(note.count, "value") + (one ? " is" : " are") +
               " in double quotes, read inside them as CSV readers read " + (one ? "it" : "them") +
               "; the first is at " + first_place(note);
        break;
      case kEmptyValue:
        // A comma or semicolon at the end of a line adds no value; a blank does, as it always has.
        part = counted(note.count, "value") + (one ? " is" : " are") + " empty (two " + mark +
               "s in a row, or a " + mark + " at the start" +
               (separator == ' ' ? " or the end" : "") + " of a line) and " + as_0 +
               first_place(note, false);
        break;
      case kEmptyLine:
        part = counted(note.count, "line") + (one ? " is" : " are") +
               " empty and read as a row of 0; the first is " + first_place(note, false);
        break;
      case kShortRow:
        part = counted(note.count, "line") + (one ? " holds" : " hold") + " fewer values than " +
               line_1 + ", the rest of " + (one ? "its row" : "their rows") +
               " being 0; the first is " + row_place();
        break;
      case kLongRow:
        part = counted(note.count, "line") + (one ? " holds" : " hold") + " more values than " +
               line_1 + ": those after column " + std::to_string(columns) +
               " are not part of the matrix" +
               (options.extra_values_counted
                    ? ", though the ones read count in its smallest, largest and mean value"
                    : "") +
               "; the first is " + row_place();
        break;
      case kBeyondBound:
        part = counted(note.count, "line") + (one ? " holds" : " hold") + " more than " +
               std::to_string(options.max_columns) + " values: those after column " +
               std::to_string(options.max_columns) + " are not read; the first is " + row_place();
        break;
    }
    if (!text.empty()) text += "; ";
    text += part;
  }
  return text;
}

}  // namespace

TextMatrixReading read_text_matrix(const std::filesystem::path& path,
                                   const TextMatrixOptions& options,
                                   const std::function<void(long, long, double)>& cell,
                                   const std::function<void(long, long)>& sized) {
  // Built in place: GCC 12 at -O3 wrongly warns of overlapping copies in "\"" + text + "\"".
  std::string quoted = path.string();
  quoted.insert(quoted.begin(), '"');
  quoted += '"';
  const std::string file = "The matrix file " + quoted;
  // A file of more lines than the rows taken is refused: the lines after those are only
  // counted, never kept. Some room is left for a header and empty lines closing the file.
  constexpr long kRoomAround = 64;
  const std::size_t most = options.max_rows > LONG_MAX - kRoomAround
                               ? SIZE_MAX
                               : std::size_t(options.max_rows + kRoomAround);
  LinesHead head = read_lines_head(path, most);
  std::vector<std::string>& lines = head.lines;
  const TextLayout layout = find_layout(lines, path, TextKind::Matrix, std::nullopt,
                                        HeaderChoice::Auto, head.total == long(lines.size()));
  TextMatrixReading reading;
  reading.layout = head.utf8_mark ? std::string(kUtf8MarkTold) : std::string();
  if (!layout.told.empty()) reading.layout += (reading.layout.empty() ? "" : "; ") + layout.told;
  auto refused = [&](TextMatrixOutcome outcome, std::string why) {
    reading.outcome = outcome;
    reading.refusal = std::move(why);
    return std::move(reading);
  };
  const char separator = layout.delimiter == Delimiter::Comma       ? ','
                         : layout.delimiter == Delimiter::Semicolon ? ';'
                                                                    : ' ';
  if (separator == ' ') {
    for (auto& line : lines) std::replace(line.begin(), line.end(), '\t', ' ');
  }
  const long skipped = layout.header ? 1 : 0;  // lines above the matrix's first row
  if (layout.label_columns > 0) leave_out_labels(lines, std::size_t(skipped), layout.delimiter);
  const long total = head.total - skipped - layout.trailing_empty;
  const std::string of_lines = skipped > 0 ? " of values" : "";
  // A file of a few lines is no matrix: measuring it with the column count of the previous
  // file would give a wrong picture and a wrong run.
  if (total <= 5) {
    return refused(TextMatrixOutcome::TooShort, file + " has " + std::to_string(total) + " lines" +
                                                    of_lines + "; a matrix needs at least 6");
  }
  const std::string first_line = "line " + std::to_string(skipped + 1);
  const long columns = count_matrix_columns(lines[std::size_t(skipped)], separator);
  if (total > options.max_rows) {
    return refused(TextMatrixOutcome::TooManyRows,
                   file + " has " + std::to_string(total) + " lines" + of_lines);
  }
  if (columns > options.max_columns) {
    return refused(TextMatrixOutcome::TooManyColumns, first_line + " of the matrix file " + quoted +
                                                          " holds " + std::to_string(columns) +
                                                          " values");
  }
  if (columns == 0) {
    return refused(TextMatrixOutcome::NoColumns,
                   file + ": " + first_line + " is empty, so the matrix would have no column");
  }
  reading.rows = total;
  reading.columns = columns;
  reading.first_line = skipped + 1;
  if (sized) sized(total, columns);

  long values = 0;
  ReadingNotes notes;
  for (long i = 1; i <= total; ++i) {
    std::string& line = lines[std::size_t(skipped + i - 1)];
    const long line_number = skipped + i;  // the file's own line
    if (line.empty()) {
      notes.add(kEmptyLine, line_number, 0);
    } else {
      const long own = count_matrix_columns(line, separator);
      const std::string own_values = counted(own, "value");
      if (own > options.max_columns) notes.add(kBeyondBound, line_number, 0, own_values);
      if (own < columns) notes.add(kShortRow, line_number, 0, own_values);
      if (own > columns) notes.add(kLongRow, line_number, 0, own_values);
    }
    std::size_t start = 0;
    // Every field between single separators is a value, an empty one 0.
    for (long j = 1; j <= options.max_columns; ++j) {
      const std::size_t blank = cell_end(line, separator, start);
      const std::size_t end = blank == std::string::npos ? line.size() : blank;
      const std::string_view raw = std::string_view(line).substr(start, end - start);
      // A comma or semicolon closing a line ends it, as one closing a series file's line does.
      if (separator != ' ' && blank == std::string::npos && raw.empty() && start > 0) break;
      bool quoted = false;
      const std::string_view field = without_quotes(raw, &quoted);
      if (quoted) notes.add(kQuoted, line_number, j, field);
      const RealReading read = ParseRealClassified(field);
      if (!field.empty()) {
        ++values;
        if (read.kind == RealText::NotANumber) notes.add(kNotANumber, line_number, j, field);
        if (read.kind == RealText::OutOfRange) notes.add(kOutOfRange, line_number, j, field);
        if (read.kind == RealText::Number && read.without_digits) {
          notes.add(kWithoutDigits, line_number, j, field);
        }
      } else if (!line.empty()) {
        notes.add(kEmptyValue, line_number, j);
      }
      cell(i, j, read.value);
      if (blank == std::string::npos) break;
      start = blank + 1;
    }
    if (!options.keep_lines) std::string().swap(line);  // read: its text is of no more use
  }
  if (values > 0 && notes.count(kNotANumber) == values) {
    return refused(TextMatrixOutcome::NoNumbers, "No value of the matrix file " + quoted +
                                                     " is a number; the first is at " +
                                                     first_place(*notes.find(kNotANumber)));
  }
  if (!notes.empty()) {
    reading.notes = notes_text(notes, values, columns, skipped + 1, separator, options);
  }
  if (options.keep_lines) reading.lines = std::move(lines);
  return reading;
}

}  // namespace varkon
