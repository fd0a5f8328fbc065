#include "launcher/matrix_file.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "common/delimited_text.h"
#include "common/number_format.h"
#include "common/parse_real.h"
#include "common/reading_notes.h"
#include "common/text_lines.h"

namespace varkon {

int count_matrix_columns(const std::string& first_line) {
  return count_matrix_columns(first_line, ' ');
}

int count_matrix_columns(std::string_view first_line, char separator) {
  const auto separators =
      static_cast<int>(std::count(first_line.begin(), first_line.end(), separator));
  const auto last = first_line.rfind(separator);
  const bool text_after =
      last == std::string_view::npos ? !first_line.empty() : last + 1 < first_line.size();
  return separators + (text_after ? 1 : 0);
}

std::string opening_note(const OpenResult& result) {
  if (result.layout.empty()) return result.message;
  if (result.message.empty()) return result.layout;
  return result.layout + "\n" + result.message;
}

namespace {

// The smallest, the largest and the sum of the values as they are read, in reading order.
struct ValueScan {
  double val_max = -10000.0;
  double val_min = 10000.0;
  double sum = 0.0;
  void add(double value) {
    if (value > val_max) val_max = value;
    if (value < val_min) val_min = value;
    sum += value;
  }
};

// The rest of an opening once the values are in `m`: the mean over the matrix's own extent
// (rows x columns, also for a matrix that is not square), the preprocessing, the check that
// every value can be computed with, the picture's range; then `m` becomes the store. `what`
// names the matrix and `row` what its rows are called there ("line" in a file), `skipped` the
// lines above row 1 (a header's).
OpenResult finish_matrix(MatrixStore& m, MatrixStore& store, int rows, int columns,
                         const ValueScan& scan, const Preprocessing& preprocessing,
                         const std::string& what, const char* row, long skipped = 0) {
  double val_min = scan.val_min;
  double val_max = scan.val_max;
  m.Val_mean = scan.sum / (double(rows) * double(columns));
  auto subtract = [&](double amount) {
    for (int i = 1; i <= rows; ++i) {
      for (int j = 1; j <= columns; ++j) m.at(i, j) -= amount;
    }
    val_min -= amount;
    val_max -= amount;
  };
  if (preprocessing.remove_mean) subtract(m.Val_mean);
  if (preprocessing.remove_constant) subtract(ParseReal(preprocessing.constant_text));
  for (int i = 1; i <= rows; ++i) {
    for (int j = 1; j <= columns; ++j) {
      if (!std::isfinite(m.at(i, j))) {
        return {OpenOutcome::NotFinite,
                what + ": the value of " + row + " " + std::to_string(i + skipped) + ", column " +
                    std::to_string(j) + " is too large to compute with" +
                    (preprocessing.remove_mean || preprocessing.remove_constant
                         ? " once the mean or the constant is removed"
                         : "")};
      }
    }
  }
  if (val_min == val_max) val_max += 0.001;
  m.Val_min = val_min;
  m.Val_max = val_max;
  m.Row_count = rows;
  m.Col_count = columns;
  std::swap(store, m);
  return {};
}

// What the reading of a matrix file made of text that is not plainly one number per cell.
enum MatrixNote : int {
  kEmptyLine = 1,  // a row of 0
  kEmptyValue,     // two blanks in a row, or a blank at the start or the end of a line: a 0
  kNotANumber,     // a 0
  kOutOfRange,     // a number too large or too small for a double: a 0
  kShortRow,       // fewer values than line 1: the rest of the row is 0
  kLongRow,        // more values than line 1: outside the matrix, yet in its statistics
  kBeyondStore,    // more than 1000 values: those beyond are not read
};

// "1 line" or "3 lines".
std::string counted(long count, const char* thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// One text for the file: every kind noted, how many and where the first is. `first_line` is the
// file's line of the matrix's first row, `separator` what parts its values.
std::string matrix_notes_text(const ReadingNotes& notes, long values, int columns, long first_line,
                              char separator) {
  std::string text;
  const std::string line_1 =
      "the " + std::to_string(columns) + " of line " + std::to_string(first_line);
  const std::string mark = separator == ',' ? "comma" : separator == ';' ? "semicolon" : "blank";
  for (const ReadingNote& note : notes.all()) {
    const bool one = note.count == 1;
    // A line's own count of values is kept as the note's text.
    auto row_place = [&] { return "line " + std::to_string(note.line) + ", with " + note.text; };
    std::string part;
    switch (note.kind) {
      case kNotANumber:
        part = std::to_string(note.count) + " of its " + std::to_string(values) + " values " +
               (one ? "is no number and counts" : "are no numbers and count") +
               " as 0; the first is at " + first_place(note);
        break;
      case kOutOfRange:
        part = counted(note.count, "value") + (one ? " is a number" : " are numbers") +
               " out of the range of a double and " + (one ? "counts" : "count") +
               " as 0; the first is at " + first_place(note);
        break;
      case kEmptyValue:
        // A comma or semicolon at the end of a line adds no value; a blank does, as it always has.
        part = counted(note.count, "value") + (one ? " is" : " are") + " empty (two " + mark +
               "s in a row, or a " + mark + " at the start" +
               (separator == ' ' ? " or the end" : "") + " of a line) and " +
               (one ? "counts" : "count") + " as 0; the first is at " + first_place(note, false);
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
               " are not part of the matrix, though the ones read count in its smallest, largest "
               "and mean value; the first is " +
               row_place();
        break;
      case kBeyondStore:
        part = counted(note.count, "line") + (one ? " holds" : " hold") + " more than " +
               std::to_string(Arr_max_2D) + " values: those after column " +
               std::to_string(Arr_max_2D) + " are not read; the first is " + row_place();
        break;
    }
    if (!text.empty()) text += "; ";
    text += part;
  }
  return text;
}

}  // namespace

OpenResult open_matrix_file(MatrixStore& store, const std::filesystem::path& path,
                            const Preprocessing& preprocessing) {
  // Built in place: GCC 12 at -O3 wrongly warns of overlapping copies in "\"" + text + "\"".
  std::string quoted = path.string();
  quoted.insert(quoted.begin(), '"');
  quoted += '"';
  const std::string file = "The matrix file " + quoted;
  // A file of more lines than the store has rows is refused: the lines after those are only
  // counted, never kept. Some room is left for a header and empty lines closing the file.
  constexpr std::size_t kRoomAround = 64;
  LinesHead head = read_lines_head(path, std::size_t(Arr_max_2D) + kRoomAround);
  std::vector<std::string>& lines = head.lines;
  const TextLayout layout = find_layout(lines, path, TextKind::Matrix, std::nullopt,
                                        HeaderChoice::Auto, head.total == long(lines.size()));
  const std::string told = layout.told.empty() ? std::string() : file + ": " + layout.told;
  auto refused = [&](OpenOutcome outcome, const std::string& message) {
    return OpenResult{outcome, message, told};
  };
  const char separator = layout.delimiter == Delimiter::Comma       ? ','
                         : layout.delimiter == Delimiter::Semicolon ? ';'
                                                                    : ' ';
  if (separator == ' ') {
    for (auto& line : lines) std::replace(line.begin(), line.end(), '\t', ' ');
  }
  const long skipped = layout.header ? 1 : 0;  // lines above the matrix's first row
  const long total = head.total - skipped - layout.trailing_empty;
  const std::string of_lines = skipped > 0 ? " of values" : "";
  // A file of a few lines is no matrix: measuring it with the column count of the previous
  // file would give a wrong picture and a wrong run.
  if (total <= 5) {
    return refused(OpenOutcome::TooShort, file + " has " + std::to_string(total) + " lines" +
                                              of_lines + "; a matrix needs at least 6");
  }
  const std::string first_line = "line " + std::to_string(skipped + 1);
  const int columns = count_matrix_columns(lines[std::size_t(skipped)], separator);
  if (total > Arr_max_2D) {
    return refused(OpenOutcome::TooLarge, std::string(kTooLargeMessage) + ": " + file + " has " +
                                              std::to_string(total) + " lines" + of_lines);
  }
  if (columns > Arr_max_2D) {
    return refused(OpenOutcome::TooLarge, std::string(kTooLargeMessage) + ": " + first_line +
                                              " of the matrix file " + quoted + " holds " +
                                              std::to_string(columns) + " values");
  }
  if (columns == 0) {
    return refused(OpenOutcome::NoColumns,
                   file + ": " + first_line + " is empty, so the matrix would have no column");
  }
  const int rows = static_cast<int>(total);

  // Read into a store of its own: a file that is refused leaves the open one as it was.
  auto fresh = std::make_unique<MatrixStore>();
  MatrixStore& m = *fresh;
  ValueScan scan;
  long values = 0;
  ReadingNotes notes;
  for (int i = 1; i <= rows; ++i) {
    const std::string& line = lines[std::size_t(skipped + i - 1)];
    const long line_number = skipped + i;  // the file's own line
    if (line.empty()) {
      notes.add(kEmptyLine, line_number, 0);
    } else {
      const int own = count_matrix_columns(line, separator);
      const std::string own_values = counted(own, "value");
      if (own > Arr_max_2D) notes.add(kBeyondStore, line_number, 0, own_values);
      if (own < columns) notes.add(kShortRow, line_number, 0, own_values);
      if (own > columns) notes.add(kLongRow, line_number, 0, own_values);
    }
    std::size_t start = 0;
    // Every field between single separators is a value, an empty one 0; values beyond the 1000
    // columns of a row are left out.
    for (int j = 1; j <= Arr_max_2D; ++j) {
      const std::size_t blank = line.find(separator, start);
      const std::size_t end = blank == std::string::npos ? line.size() : blank;
      const std::string_view field = std::string_view(line).substr(start, end - start);
      // A comma or semicolon closing a line ends it, as one closing a series file's line does.
      if (separator != ' ' && blank == std::string::npos && field.empty() && start > 0) break;
      const RealReading read = ParseRealClassified(field);
      if (!field.empty()) {
        ++values;
        if (read.kind == RealText::NotANumber) notes.add(kNotANumber, line_number, j, field);
        if (read.kind == RealText::OutOfRange) notes.add(kOutOfRange, line_number, j, field);
      } else if (!line.empty()) {
        notes.add(kEmptyValue, line_number, j);
      }
      m.at(i, j) = read.value;
      scan.add(read.value);
      if (blank == std::string::npos) break;
      start = blank + 1;
    }
  }
  if (values > 0 && notes.count(kNotANumber) == values) {
    return refused(OpenOutcome::NoNumbers, "No value of the matrix file " + quoted +
                                               " is a number; the first is at " +
                                               first_place(*notes.find(kNotANumber)));
  }
  m.Matrix_lines = std::move(lines);
  OpenResult finished =
      finish_matrix(m, store, rows, columns, scan, preprocessing, file, "line", skipped);
  finished.layout = told;
  if (finished.outcome != OpenOutcome::Opened) return finished;
  store.path = path;
  if (!notes.empty()) {
    finished.message =
        file + ": " + matrix_notes_text(notes, values, columns, skipped + 1, separator);
  }
  return finished;
}

OpenResult matrix_from_values(MatrixStore& store, const std::vector<double>& values,
                              std::int64_t rows, std::int64_t columns,
                              const Preprocessing& preprocessing, const std::string& name) {
  if (rows <= 5) {
    return {OpenOutcome::TooShort,
            name + " has " + std::to_string(rows) + " rows; a matrix needs at least 6"};
  }
  if (columns > Arr_max_2D || rows > Arr_max_2D) {
    return {OpenOutcome::TooLarge,
            name + " is " + std::to_string(rows) + " x " + std::to_string(columns) + "; at most " +
                std::to_string(Arr_max_2D) + " x " + std::to_string(Arr_max_2D) + " fit"};
  }
  if (columns < 1) return {OpenOutcome::NoColumns, name + " has no column"};
  auto fresh = std::make_unique<MatrixStore>();
  MatrixStore& m = *fresh;
  ValueScan scan;
  for (int i = 1; i <= rows; ++i) {
    for (int j = 1; j <= columns; ++j) {
      const double value = values[std::size_t(i - 1) * std::size_t(columns) + std::size_t(j - 1)];
      if (!std::isfinite(value)) {
        return {OpenOutcome::NotFinite, name + ": the value of row " + std::to_string(i) +
                                            ", column " + std::to_string(j) + " is not finite"};
      }
      m.at(i, j) = value;
      scan.add(value);
    }
  }
  OpenResult result =
      finish_matrix(m, store, int(rows), int(columns), scan, preprocessing, name, "row");
  if (result.outcome == OpenOutcome::Opened) store.path = name;
  return result;
}

std::string value_label(double value, char separator) {
  return format_fixed(value, 4, 3, separator);
}

std::string mean_label(double value, char separator) {
  return format_fixed(value, 5, 6, separator);
}

RgbImage matrix_picture(const MatrixStore& store, int width, int height) {
  RgbImage image(width, height);
  const double range = store.Val_max - store.Val_min;
  for (int y = 0; y < height; ++y) {
    int i = static_cast<int>(std::nearbyint(double(y) / height * store.Row_count));
    if (i < 1) i = 1;
    for (int x = 0; x < width; ++x) {
      int j = static_cast<int>(std::nearbyint(double(x) / width * store.Col_count));
      if (j < 1) j = 1;
      image.set_grey(x, y, grey_level((store.at(i, j) - store.Val_min) / range * 255));
    }
  }
  return image;
}

}  // namespace varkon
