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
  auto has = [&](char c) {
    return std::any_of(sample.begin(), sample.end(),
                       [c](std::string_view line) { return line.find(c) != line.npos; });
  };
  if (has('\t')) return {always, {}};
  if (has(';')) return {Delimiter::Semicolon, what + " separated by semicolons" + found};
  const bool blanks = std::any_of(sample.begin(), sample.end(), blanks_between_text);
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
  for (const std::string_view line : sample) {
    most = std::max(most, std::size_t(std::count(line.begin(), line.end(), ',')));
  }
  if (most >= 2) return by_commas;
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

// Line 1 names the columns: it holds text, or an empty corner cell, and line 2 only numbers.
bool looks_like_header(const std::vector<std::string>& lines, Delimiter delimiter) {
  if (lines.size() < 2 || is_empty_line(lines[0]) || is_empty_line(lines[1])) return false;
  const std::vector<std::string_view> names = split_cells(lines[0], delimiter);
  const bool corner = delimiter != Delimiter::Blanks && names.size() >= 2 &&
                      names[0].find_first_not_of(' ') == std::string_view::npos;
  const bool text = std::any_of(names.begin(), names.end(), [](std::string_view cell) {
    return ParseRealClassified(cell).kind == RealText::NotANumber &&
           cell.find_first_not_of(' ') != std::string_view::npos;
  });
  if (!corner && !text) return false;
  const std::vector<std::string_view> values = split_cells(lines[1], delimiter);
  return std::all_of(values.begin(), values.end(), [](std::string_view cell) {
    return is_number_cell(cell) || cell.find_first_not_of(' ') == std::string_view::npos;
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
    const std::size_t end = line.find(c, start);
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

bool is_number_cell(std::string_view cell) {
  const RealReading read = ParseRealClassified(cell);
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
  layout.header = header == HeaderChoice::Yes ||
                  (header == HeaderChoice::Auto && looks_like_header(lines, layout.delimiter));
  if (layout.header && !lines.empty()) {
    told.push_back(
        "line 1 is a header, skipped: " + quoted_excerpt(lines[0]) +
        (series && header == HeaderChoice::Auto ? " (--header no reads it as values)" : ""));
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
