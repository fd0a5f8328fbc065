#include "common/series_input.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "common/cli_options.h"
#include "common/column_reading.h"
#include "common/delimited_text.h"
#include "common/npy_file.h"
#include "common/reading_notes.h"
#include "common/text_lines.h"

namespace varkon {

namespace {

std::string quoted(const std::string& file) {
  return "\"" + file + "\"";
}

// The columns asked, every one checked against the file's `columns`: a column beyond it is
// refused, since a value quietly read from another column would look like the one asked for.
std::vector<int> asked_columns(const SeriesRequest& request, int columns) {
  std::vector<int> asked = request.columns;
  if (request.all_columns) {
    asked.resize(std::size_t(std::max(columns, 1)));
    std::iota(asked.begin(), asked.end(), 1);
  }
  for (const int column : asked) {
    if (column > std::max(columns, 1)) {
      throw UsageError("--column " + std::to_string(column) + " is beyond the " +
                       std::to_string(columns) + " column" + (columns == 1 ? "" : "s") + " of " +
                       quoted(request.file));
    }
  }
  return asked;
}

// A length beyond the file is refused: a shorter series would look like the one asked for.
// `lines` names what the file holds the values in ("lines", "rows").
int series_length(const SeriesRequest& request, long available, const std::string& lines) {
  if (request.n && *request.n > available) {
    throw UsageError("--n " + std::to_string(*request.n) + " is more than the " +
                     std::to_string(available) + " " + lines + " of " + quoted(request.file));
  }
  return request.n.value_or(int(std::min<long>(kMaxSeriesLength, available)));
}

SeriesInput read_text(const SeriesRequest& request, std::ostream& told) {
  // One line more than a series can use, for a header above it.
  const LinesHead head = read_lines_head(request.file, kMaxSeriesLength + 1);
  std::vector<std::string> lines = head.lines;
  const TextLayout layout =
      find_layout(lines, request.file, TextKind::Series, request.delimiter,
                  request.header.value_or(HeaderChoice::Auto), head.total == long(lines.size()));
  const std::string how = (head.utf8_mark ? std::string(kUtf8MarkTold) : std::string()) +
                          (head.utf8_mark && !layout.told.empty() ? "; " : "") + layout.told;
  if (!how.empty()) told << "varkon: " << quoted(request.file) << ": " << how << "\n";
  lines.resize(lines.size() - std::size_t(layout.trailing_empty));
  if (layout.header && !lines.empty()) lines.erase(lines.begin());
  if (layout.label_columns > 0) leave_out_labels(lines, 0, layout.delimiter);
  if (lines.size() > std::size_t(kMaxSeriesLength)) lines.resize(kMaxSeriesLength);
  const long first_line = layout.header ? 2 : 1;
  const std::string of_lines = layout.header ? "lines of values" : "lines";
  if (lines.size() < std::size_t(kMinSeriesLength)) {
    throw std::runtime_error(quoted(request.file) + " has " + std::to_string(lines.size()) + " " +
                             of_lines + "; a series needs at least " +
                             std::to_string(kMinSeriesLength));
  }
  const int columns = count_columns(lines[0], layout.delimiter);
  SeriesInput input;
  input.columns = asked_columns(request, columns);
  const int n = series_length(request, long(lines.size()), of_lines);

  // Every column is read, and refused or warned about, before any is computed: a long run must
  // not end on a column that could never have been computed. What the reading changed is told
  // once for the file, however many columns are asked.
  ColumnsReading reading =
      read_columns(lines, input.columns, n, columns, layout.delimiter, first_line);
  for (std::size_t k = 0; k < input.columns.size(); ++k) {
    if (reading.numbers[k] == 0) {
      const std::string column = std::to_string(input.columns[k]);
      // A column of text is most often one of row labels that are told from no values.
      for (std::size_t i = 0; i < std::size_t(n) && i < lines.size(); ++i) {
        const std::vector<std::string_view> cells = split_cells(lines[i], layout.delimiter);
        if (cells.size() < std::size_t(input.columns[k])) continue;
        const std::string_view cell = without_quotes(cells[std::size_t(input.columns[k]) - 1]);
        if (cell.find_first_not_of(' ') == std::string_view::npos) continue;
        throw std::runtime_error("column " + column + " of " + quoted(request.file) +
                                 (input.columns[k] == 1 ? " holds labels" : " holds text") +
                                 ", not numbers (" + quoted_excerpt(cell) + " on line " +
                                 std::to_string(long(i) + first_line) +
                                 " the first): --column chooses a column of values");
      }
      throw std::runtime_error("no value of column " + column + " of " + quoted(request.file) +
                               " is a number");
    }
  }
  if (std::string warning = columns_warning(reading, input.columns, columns, first_line);
      !warning.empty()) {
    // Line 1 read as values holds text: most likely names of numbers no rule can tell apart.
    const ReadingNote* text = reading.notes.find(kSeriesNotANumber);
    if (!layout.header && text != nullptr && text->line == 1) {
      warning += " (--header yes skips line 1 as a header)";
    }
    told << "varkon: warning: " << quoted(request.file) << ": " << warning << "\n";
  }
  input.series = std::move(reading.series);
  return input;
}

SeriesInput read_numpy(const SeriesRequest& request, std::ostream& told) {
  // Options about text would be dropped without a word here, so they are refused.
  const bool text_options =
      request.delimiter || (request.header && *request.header != HeaderChoice::Auto);
  if (text_options) {
    throw UsageError("--delimiter and --header are for text files; " + quoted(request.file) +
                     " is a NumPy array file");
  }
  // Only the rows a series can use are read: a long recording costs what is computed of it.
  const NpyArray array = read_npy(request.file, request.n.value_or(kMaxSeriesLength));
  const std::string shape = array.shape.size() == 1 ? std::to_string(array.rows())
                                                    : std::to_string(array.rows()) + " x " +
                                                          std::to_string(array.columns());
  const long columns = long(array.columns());
  told << "varkon: " << quoted(request.file) << ": a NumPy array of " << shape << " "
       << npy_type_name(array.dtype) << " values, read as " << columns
       << (columns == 1 ? " column" : " columns") << " (time down axis 0)\n";
  if (array.rows() < kMinSeriesLength) {
    // An array of channels in its rows is the likeliest cause: say how to give it.
    const bool transposed = array.columns() >= kMinSeriesLength;
    throw std::runtime_error(
        quoted(request.file) + " has " + std::to_string(array.rows()) +
        " rows; a series needs at least " + std::to_string(kMinSeriesLength) +
        (transposed ? " (time runs down axis 0: an array of one series a row is saved as "
                      "np.save(FILE, x.T))"
                    : ""));
  }
  if (columns < 1) throw std::runtime_error(quoted(request.file) + " holds no column");
  SeriesInput input;
  input.columns = asked_columns(request, int(std::min<long>(columns, 1000000)));
  const int n =
      series_length(request, long(std::min<std::int64_t>(array.rows(), 1L << 30)), "rows");
  for (const int column : input.columns) {
    std::vector<double> series(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
      series[std::size_t(i)] =
          array.values[std::size_t(i) * std::size_t(columns) + std::size_t(column - 1)];
    }
    input.series.push_back(std::move(series));
  }
  if (const std::string rounded = npy_rounded_text(array); !rounded.empty()) {
    told << "varkon: warning: " << quoted(request.file) << ": " << rounded << "\n";
  }
  return input;
}

}  // namespace

bool is_npy_file(const std::string& file) {
  std::string extension = std::filesystem::path(file).extension().string();
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".npy" || has_npy_magic(file);
}

SeriesInput read_series_input(const SeriesRequest& request, std::ostream& told) {
  return is_npy_file(request.file) ? read_numpy(request, told) : read_text(request, told);
}

}  // namespace varkon
