#include "common/delimited_text.h"

#include <algorithm>

#include "common/parse_real.h"
#include "common/reading_notes.h"

namespace varkon {

namespace {

// The first lines a layout is found from: enough to see a file's form, few enough that a file
// of millions of lines costs nothing more.
constexpr std::size_t kSampleLines = 50;

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

char delimiter_char(Delimiter delimiter) {
  switch (delimiter) {
    case Delimiter::Tab:
      return '\t';
    case Delimiter::Comma:
      return ',';
    case Delimiter::Semicolon:
      return ';';
    case Delimiter::Blanks:
      break;
  }
  return ' ';
}

// A blank or tab with text on both sides: blanks that part values, not the padding of one.
bool blanks_between_text(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  const std::size_t last = line.find_last_not_of(" \t");
  return line.substr(first, last - first + 1).find_first_of(" \t") != std::string_view::npos;
}

bool is_empty_line(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

bool is_blank_cell(std::string_view cell) {
  return cell.find_first_not_of(' ') == std::string_view::npos;
}

// The line with what double quotes hold made letters: a delimiter or a blank quoted inside a
// cell parts nothing, so it must not decide how the file is cut.
std::string outside_quotes(std::string_view line) {
  std::string masked(line);
  bool inside = false;
  for (char& c : masked) {
    if (c == '"') {
      inside = !inside;
    } else if (inside) {
      c = 'x';
    }
  }
  return masked;
}

// Digits from `at`, between `fewest` and `most` of them; moves `at` past them.
bool digits(std::string_view text, std::size_t& at, std::size_t fewest, std::size_t most) {
  std::size_t count = 0;
  while (at < text.size() && count < most && text[at] >= '0' && text[at] <= '9') {
    ++at;
    ++count;
  }
  return count >= fewest && (at == text.size() || text[at] < '0' || text[at] > '9');
}

// A date of three groups of digits parted by one mark ('-', '/' or '.'), the year of 4 digits
// first or last, the others of 1 or 2.
bool date_at(std::string_view text, std::size_t& at) {
  const std::size_t begin = at;
  const bool year_first = digits(text, at, 4, 4);
  if (!year_first) {
    at = begin;
    if (!digits(text, at, 1, 2)) return false;
  }
  if (at >= text.size() || (text[at] != '-' && text[at] != '/' && text[at] != '.')) return false;
  const char mark = text[at++];
  if (!digits(text, at, 1, 2) || at >= text.size() || text[at] != mark) return false;
  ++at;
  return year_first ? digits(text, at, 1, 2) : digits(text, at, 4, 4);
}

// A period as pandas and spreadsheets write one: a year and month (1958-01, 1958/01), a year and
// quarter (1958Q1, 1958-Q1), or a span of two dates parted by '/' (a week, 1958-01-06/1958-01-12).
bool is_period(std::string_view text) {
  std::size_t at = 0;
  if (!digits(text, at, 4, 4) || at == text.size()) return false;
  const std::size_t year = at;
  if (text[at] == '-' || text[at] == '/') {
    std::size_t month = at + 1;
    if (digits(text, month, 1, 2) && month == text.size()) return true;
  }
  at = year + (text[year] == '-' ? 1 : 0);
  if (at + 2 == text.size() && (text[at] == 'Q' || text[at] == 'q')) {
    return text[at + 1] >= '1' && text[at + 1] <= '4';
  }
  at = 0;
  if (!date_at(text, at) || at == text.size() || text[at] != '/') return false;
  ++at;
  return date_at(text, at) && at == text.size();
}

// A time of hours and minutes, perhaps seconds with a fraction, perhaps a zone (Z, +01:00).
bool time_at(std::string_view text, std::size_t& at) {
  if (!digits(text, at, 1, 2) || at >= text.size() || text[at] != ':') return false;
  ++at;
  if (!digits(text, at, 2, 2)) return false;
  if (at < text.size() && text[at] == ':') {
    ++at;
    if (!digits(text, at, 2, 2)) return false;
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
      ++at;
      if (!digits(text, at, 1, 9)) return false;
    }
  }
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    ++at;
    if (!digits(text, at, 2, 2)) return false;
    if (at < text.size() && text[at] == ':') {
      ++at;
      if (!digits(text, at, 2, 2)) return false;
    }
  }
  return true;
}

// The lines the delimiter is found from: those after line 1 (which may be a header in a form of
// its own) that hold text; line 1 only when no other does.
std::vector<std::string_view> sample_lines(const std::vector<std::string>& lines) {
  std::vector<std::string_view> sample;
  for (std::size_t i = 1; i < lines.size() && sample.size() < kSampleLines; ++i) {
    if (!is_empty_line(lines[i])) sample.push_back(lines[i]);
  }
  if (sample.empty() && !lines.empty() && !is_empty_line(lines[0])) sample.push_back(lines[0]);
  return sample;
}

// Cells of the sample that are no number when cut at `delimiter`. Cut at blanks, a cell ending
// in a comma counts as none too: "1, 2" is two numbers after a comma, not "1," with a decimal
// comma closing it.
long cells_no_number(const std::vector<std::string_view>& sample, Delimiter delimiter) {
  long count = 0;
  for (const std::string_view line : sample) {
    for (const std::string_view cell : split_cells(line, delimiter)) {
      const bool comma_closing = delimiter == Delimiter::Blanks && cell.back() == ',';
      if (comma_closing || !is_number_cell(cell)) ++count;
    }
  }
  return count;
}

bool ends_in_csv(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".csv";
}

// Cell 1 of every line of the sample is a date or time, and cells follow it: row labels.
bool dates_in_first_cells(const std::vector<std::string_view>& sample, Delimiter delimiter) {
  if (sample.empty()) return false;
  return std::all_of(sample.begin(), sample.end(), [&](std::string_view line) {
    const std::vector<std::string_view> cells = split_cells(line, delimiter);
    return cells.size() >= 2 && is_date_or_time(without_quotes(cells[0]));
  });
}

// Cell 1 of every line of the sample is text that is no number, and the cells after it are
// numbers (one at least) or empty: row labels such as ids ("S0") beside columns of values.
bool text_in_first_cells(const std::vector<std::string_view>& sample, Delimiter delimiter) {
  if (sample.empty()) return false;
  return std::all_of(sample.begin(), sample.end(), [&](std::string_view line) {
    const std::vector<std::string_view> cells = split_cells(line, delimiter);
    if (cells.size() < 2 || is_blank_cell(without_quotes(cells[0])) || is_number_cell(cells[0])) {
      return false;
    }
    bool number = false;
    for (std::size_t k = 1; k < cells.size(); ++k) {
      if (is_number_cell(cells[k])) {
        number = true;
      } else if (!is_blank_cell(without_quotes(cells[k]))) {
        return false;
      }
    }
    return number;
  });
}

// What cell 1 of the lines after line 1 holds.
enum class FirstCells { Values, Dates, Text };

struct Found {
  Delimiter delimiter;
  std::string told;  // empty when the file is read as always
};

// The delimiter of the sample, and what to tell of it.
Found find_delimiter(const std::vector<std::string_view>& sample, const std::filesystem::path& path,
                     TextKind kind) {
  const bool series = kind == TextKind::Series;
  // What a series and a matrix have always been read with.
  const Delimiter always = series ? Delimiter::Tab : Delimiter::Blanks;
  const std::string what = series ? "columns" : "values";
  const std::string found = series ? " (found; --delimiter chooses another)" : "";
  std::vector<std::string> unquoted_lines;
  for (const std::string_view line : sample) unquoted_lines.push_back(outside_quotes(line));
  const std::vector<std::string_view> bare(unquoted_lines.begin(), unquoted_lines.end());
  auto has = [&](char c) {
    return std::any_of(bare.begin(), bare.end(),
                       [c](std::string_view line) { return line.find(c) != line.npos; });
  };
  if (has('\t')) return {always, {}};
  if (has(';')) return {Delimiter::Semicolon, what + " separated by semicolons" + found};
  const bool blanks = std::any_of(bare.begin(), bare.end(), blanks_between_text);
  const Found by_blanks{Delimiter::Blanks,
                        series ? what + " separated by blanks" + found : std::string()};
  if (!has(',')) return blanks ? by_blanks : Found{always, {}};
  const Found by_commas{Delimiter::Comma, what + " separated by commas" + found};
  if (blanks) {
    // "0,5 0,7" is two values with decimal commas, "1.5, 2.5" two values after commas: the
    // cutting that leaves no number fewer times is the file's.
    return cells_no_number(sample, Delimiter::Comma) < cells_no_number(sample, Delimiter::Blanks)
               ? by_commas
               : by_blanks;
  }
  std::size_t most = 0;
  for (const std::string_view line : bare) {
    most = std::max(most, std::size_t(std::count(line.begin(), line.end(), ',')));
  }
  // A comma beside a quote parts quoted cells ("1,5","2"), as CSV writers quote them.
  const bool beside_quote = std::any_of(bare.begin(), bare.end(), [](std::string_view line) {
    return line.find("\",") != line.npos || line.find(",\"") != line.npos;
  });
  if (most >= 2 || beside_quote) return by_commas;
  // A date or a label before the comma ("1958-03-29,316.1", "S0,316.1") holds no decimal comma.
  if (dates_in_first_cells(sample, Delimiter::Comma) ||
      text_in_first_cells(sample, Delimiter::Comma)) {
    return by_commas;
  }
  // "1,5" is a number with a decimal comma or two integers: the name is all there is to go by,
  // so either reading is told with the other.
  const std::string one = "at most one comma on a line, ";
  if (ends_in_csv(path)) {
    return {Delimiter::Comma,
            one + "read as " + (series ? "two columns" : "two values") +
                " separated by commas, as the name .csv says" +
                (series ? "; --delimiter tab reads a number with a decimal comma" : "")};
  }
  return {always, one + "read as a decimal comma" +
                      (series ? "; --delimiter comma reads two columns separated by commas"
                              : ", one value a line, not two values separated by a comma")};
}

// Line 1 names the columns: it holds text, or an empty corner cell (above a column of dates,
// anything but a date; above a column of text labels, text after its first cell), and line 2
// only numbers after its row label (one under an empty corner).
bool looks_like_header(const std::vector<std::string>& lines, Delimiter delimiter,
                       FirstCells first) {
  if (lines.size() < 2 || is_empty_line(lines[0]) || is_empty_line(lines[1])) return false;
  const std::vector<std::string_view> names = split_cells(lines[0], delimiter);
  // Above a column of dates, a cell that is none (a name, or nothing) heads the column, whatever
  // the names after it ("date,0,1,2" names columns by numbers).
  const bool above_dates =
      first == FirstCells::Dates && !names.empty() && !is_date_or_time(without_quotes(names[0]));
  const bool corner =
      delimiter != Delimiter::Blanks && names.size() >= 2 && is_blank_cell(names[0]);
  auto is_text = [](std::string_view cell) {
    cell = without_quotes(cell);
    return ParseRealClassified(cell).kind == RealText::NotANumber && !is_blank_cell(cell);
  };
  const bool text = std::any_of(names.begin(), names.end(), is_text);
  // Above text labels, the first cell is text on every line: the names after it tell line 1.
  const bool names_after_label =
      std::any_of(names.begin() + (names.empty() ? 0 : 1), names.end(), is_text);
  int labels = first == FirstCells::Values ? 0 : 1;
  switch (first) {
    case FirstCells::Values:
      if (!corner && !text) return false;
      break;
    case FirstCells::Dates:
      if (!above_dates) return false;
      break;
    case FirstCells::Text:
      if (!corner && !names_after_label) return false;
      break;
  }
  // Under an empty corner, cell 1 of line 2 is a row label, whatever its text.
  if (corner) labels = 1;
  const std::vector<std::string_view> values = split_cells(lines[1], delimiter);
  if (values.size() <= std::size_t(labels)) return false;
  return std::all_of(values.begin() + labels, values.end(), [](std::string_view cell) {
    return is_number_cell(cell) || is_blank_cell(without_quotes(cell));
  });
}

}  // namespace

std::optional<Delimiter> delimiter_from_name(std::string_view name) {
  if (name == "tab") return Delimiter::Tab;
  if (name == "comma") return Delimiter::Comma;
  if (name == "semicolon") return Delimiter::Semicolon;
  if (name == "space") return Delimiter::Blanks;
  return std::nullopt;
}

std::vector<std::string_view> split_cells(std::string_view line, Delimiter delimiter) {
  std::vector<std::string_view> cells;
  if (delimiter == Delimiter::Blanks) {
    std::size_t at = 0;
    while (true) {
      while (at < line.size() && is_blank(line[at])) ++at;
      if (at == line.size()) break;
      std::size_t end = at;
      while (end < line.size() && !is_blank(line[end])) ++end;
      cells.push_back(line.substr(at, end - at));
      at = end;
    }
    return cells;
  }
  if (line.empty()) return cells;
  const char c = delimiter_char(delimiter);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = cell_end(line, c, start);
    if (end == std::string_view::npos) {
      cells.push_back(line.substr(start));
      break;
    }
    cells.push_back(line.substr(start, end - start));
    start = end + 1;
    if (start == line.size()) break;  // a delimiter at the end adds no cell
  }
  return cells;
}

std::size_t cell_end(std::string_view line, char c, std::size_t start) {
  std::size_t at = start;
  // A cell is quoted when its text begins with a quote; blanks before it are padding, unless
  // blanks are what parts the cells.
  if (c != ' ') {
    while (at < line.size() && line[at] == ' ') ++at;
  }
  if (at < line.size() && line[at] == '"') {
    for (++at; at < line.size(); ++at) {
      if (line[at] != '"') continue;
      if (at + 1 < line.size() && line[at + 1] == '"') {  // a quote inside: doubled
        ++at;
        continue;
      }
      ++at;
      break;
    }
    return at >= line.size() ? std::string_view::npos : line.find(c, at);
  }
  return line.find(c, start);
}

std::string_view without_quotes(std::string_view cell, bool* quoted) {
  const std::size_t first = cell.find_first_not_of(' ');
  const std::size_t last = cell.find_last_not_of(' ');
  const bool in_quotes =
      first != std::string_view::npos && last > first && cell[first] == '"' && cell[last] == '"';
  if (quoted) *quoted = in_quotes;
  return in_quotes ? cell.substr(first + 1, last - first - 1) : cell;
}

void leave_out_labels(std::vector<std::string>& lines, std::size_t first, Delimiter delimiter) {
  for (std::size_t i = first; i < lines.size(); ++i) {
    std::string& line = lines[i];
    std::size_t end = std::string::npos;
    if (delimiter == Delimiter::Blanks) {
      const std::size_t start = line.find_first_not_of(" \t");
      if (start == std::string::npos) continue;
      end = line.find_first_of(" \t", start);
    } else {
      end = cell_end(line, delimiter_char(delimiter), 0);
    }
    line.erase(0, end == std::string::npos ? line.size() : end + 1);
  }
}

bool is_date_or_time(std::string_view cell) {
  const std::size_t first = cell.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  const std::string_view text = cell.substr(first, cell.find_last_not_of(' ') + 1 - first);
  if (is_period(text)) return true;
  std::size_t at = 0;
  if (date_at(text, at)) {
    if (at == text.size()) return true;
    if (text[at] != 'T' && text[at] != ' ') return false;
    ++at;
  } else {
    at = 0;
  }
  return time_at(text, at) && at == text.size();
}

bool is_number_cell(std::string_view cell) {
  const RealReading read = ParseRealClassified(without_quotes(cell));
  return read.kind != RealText::NotANumber && !read.without_digits;
}

TextLayout find_layout(const std::vector<std::string>& lines, const std::filesystem::path& path,
                       TextKind kind, std::optional<Delimiter> delimiter, HeaderChoice header,
                       bool complete) {
  const bool series = kind == TextKind::Series;
  TextLayout layout;
  std::vector<std::string> told;
  if (delimiter) {
    layout.delimiter = !series && *delimiter == Delimiter::Tab ? Delimiter::Blanks : *delimiter;
  } else {
    Found found = find_delimiter(sample_lines(lines), path, kind);
    layout.delimiter = found.delimiter;
    if (!found.told.empty()) told.push_back(std::move(found.told));
  }
  const std::vector<std::string_view> sample = sample_lines(lines);
  const bool dates = dates_in_first_cells(sample, layout.delimiter);
  const bool text_labels = !dates && text_in_first_cells(sample, layout.delimiter);
  const FirstCells first = dates         ? FirstCells::Dates
                           : text_labels ? FirstCells::Text
                                         : FirstCells::Values;
  layout.header =
      header == HeaderChoice::Yes ||
      (header == HeaderChoice::Auto && looks_like_header(lines, layout.delimiter, first));
  if (layout.header && !lines.empty()) {
    told.push_back(
        "line 1 is a header, skipped: " + quoted_excerpt(lines[0]) +
        (series && header == HeaderChoice::Auto ? " (--header no reads it as values)" : ""));
  }
  // The corner above row labels: an empty first name over a column of labels (pandas' index).
  const bool corner = [&] {
    if (!layout.header || lines.empty() || layout.delimiter == Delimiter::Blanks) return false;
    const std::vector<std::string_view> names = split_cells(lines[0], layout.delimiter);
    return names.size() >= 2 && is_blank_cell(without_quotes(names[0]));
  }();
  if (dates || text_labels || corner) {
    layout.label_columns = 1;
    // The first label left out: line 1's when it is no header.
    const std::string_view labelled =
        !layout.header && !lines.empty() && !is_empty_line(lines[0]) ? lines[0] : sample[0];
    const std::string label = quoted_excerpt(split_cells(labelled, layout.delimiter)[0]);
    const std::string why = dates    ? "dates or times (" + label + " the first)"
                            : corner ? "labels under an empty header corner"
                                     : "text beside columns of numbers (" + label + " the first)";
    const std::string off = corner && !dates && series && header != HeaderChoice::No
                                ? " (--header no reads line 1 and column 1 as values)"
                                : "";
    told.push_back("column 1 holds row labels, " + why + ", left out: " +
                   (series ? "columns are counted from the file's column 2"
                           : "the matrix begins at the file's column 2") +
                   off);
  }
  // Empty lines closing a file are an editor's habit, not values; the reading of old keeps
  // them as zeros (told by its own notes), so that its files read as they always did.
  const Delimiter always = series ? Delimiter::Tab : Delimiter::Blanks;
  if (complete && layout.delimiter != always) {
    const std::size_t first = layout.header ? 1 : 0;
    for (std::size_t i = lines.size(); i > first && is_empty_line(lines[i - 1]); --i) {
      ++layout.trailing_empty;
    }
    if (layout.trailing_empty > 0) {
      told.push_back(std::to_string(layout.trailing_empty) + " empty line" +
                     (layout.trailing_empty == 1 ? "" : "s") + " at the end left out");
    }
  }
  for (std::size_t k = 0; k < told.size(); ++k) layout.told += (k > 0 ? "; " : "") + told[k];
  return layout;
}

}  // namespace varkon
