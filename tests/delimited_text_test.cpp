/*
 * Checks how text and NumPy files of numbers become series, and what the user is told about the
 * reading. Some tests call the helpers for cutting cells, finding the layout and spotting dates
 * directly on strings; the others write real files into a test directory and read them back
 * through read_series_input, mostly by way of read_all. The central method is comparison: the same
 * numbers are written once in the form under test and once as tab-separated text, and both
 * readings must give equal doubles. The wording of notes, warnings and errors is matched too, so a
 * change of wording in the reader has to be made in the tables here as well.
 */
#include "common/delimited_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/cli_options.h"
#include "common/series_input.h"
#include "common/text_lines.h"
#include "tests/npy_bytes.h"
#include "tests/test_files.h"

namespace varkon {
namespace {

namespace fs = std::filesystem;

// Passes one group name for the whole file and lets each test add its own, since several tests
// write files under similar short names.
fs::path fresh_dir(const std::string& name) {
  return fresh_test_dir("varkon_delimited_test", name);
}

// Two rules meet here. With commas, semicolons and tabs a delimiter ends a cell, so two in a row
// enclose an empty cell, while one closing the line adds nothing: a lone comma gives one empty
// cell, not two. With Blanks a run of spaces and tabs counts as one separator, and blanks at
// either end of the line give no cells, so a line of three spaces has none.
TEST(DelimitedText, CutsCells) {
  using V = std::vector<std::string_view>;
  // The expected cells are views into string literals, which live as long as the program, so the
  // table can keep them without owning any text.
  struct Case {
    const char* line;
    Delimiter delimiter;
    V cells;
  };
  const Case cases[] = {
      {"1,2,3", Delimiter::Comma, {"1", "2", "3"}},
      {"1,,3", Delimiter::Comma, {"1", "", "3"}},
      {"1,2,3,", Delimiter::Comma, {"1", "2", "3"}},  // a comma closing the line adds no cell
      {",a,b", Delimiter::Comma, {"", "a", "b"}},
      {",", Delimiter::Comma, {""}},
      {"", Delimiter::Comma, {}},
      {"0,5;-1,25;", Delimiter::Semicolon, {"0,5", "-1,25"}},
      {"1\t\t3", Delimiter::Tab, {"1", "", "3"}},
      {"  1.0e+00   -2.5e-01 \t 3 ", Delimiter::Blanks, {"1.0e+00", "-2.5e-01", "3"}},
      {"   ", Delimiter::Blanks, {}},
  };
  // The line is printed on a mismatch because the cases carry no name of their own.
  for (const Case& c : cases) EXPECT_EQ(split_cells(c.line, c.delimiter), c.cells) << c.line;
}

// How a file's first lines decide its reading: the delimiter, a header, empty closing lines, and
// what is told of them (a part of the one line; "" when nothing is told).
TEST(DelimitedText, FindsTheLayoutFromTheFirstLines) {
  using L = std::vector<std::string>;
  // One row gives the arguments of find_layout and then what it must return. An empty `delimiter`
  // means that the user chose none and it has to be found, which is also when a note about the
  // delimiter may be expected. `found`, `skipped` and `trailing` are compared exactly, `told` by
  // its parts.
  struct Case {
    // Describes the case in failure messages; it is not passed to find_layout.
    const char* what;
    L lines;
    // The name takes part in the decision: with at most one comma on a line, x.csv is read as two
    // columns while x.txt is read as one column of decimal commas.
    const char* name;
    TextKind kind;
    std::optional<Delimiter> delimiter;
    HeaderChoice header;
    Delimiter found;
    bool skipped;
    // Closing empty lines that are left out. The count stays 0 for tab-separated series and for
    // matrices read as blanks even where such lines are present, and is 2 for the comma-separated
    // series that ends in two.
    long trailing;
    std::vector<std::string> told;
  };
  // One-letter names for the arguments that recur in almost every row of the table.
  const auto S = TextKind::Series;
  const auto M = TextKind::Matrix;
  const auto A = HeaderChoice::Auto;
  const Case cases[] = {
      {"one column of numbers, as always",
       {"0.5", "0.25", "1"},
       "x.txt",
       S,
       {},
       A,
       Delimiter::Tab,
       false,
       0,
       {}},
      {"tabs, as always, closing empty lines kept",
       {"1\t2", "3\t4", "", ""},
       "x.txt",
       S,
       {},
       A,
       Delimiter::Tab,
       false,
       0,
       {}},
      {"commas",
       {"0,501,3", "1,2,3", "4,5,6", "", ""},
       "x.txt",
       S,
       {},
       A,
       Delimiter::Comma,
       false,
       2,
       {"columns separated by commas (found; --delimiter chooses another)",
        "2 empty lines at the end left out"}},
      {"semicolons with decimal commas",
       {"0,5;1,5", "-2,25;3"},
       "x.csv",
       S,
       {},
       A,
       Delimiter::Semicolon,
       false,
       0,
       {"columns separated by semicolons"}},
      {"numpy's blanks",
       {"1.0e+00 -2.0e+00", "3.0e+00 4.0e+00"},
       "x.txt",
       S,
       {},
       A,
       Delimiter::Blanks,
       false,
       0,
       {"columns separated by blanks"}},
      {"blanks parting decimal commas",
       {"0,5 0,7", "1,5 2,25"},
       "x.txt",
       S,
       {},
       A,
       Delimiter::Blanks,
       false,
       0,
       {"columns separated by blanks"}},
      {"commas followed by blanks",
       {"1, 2, 3", "4, 5, 6"},
       "x.txt",
       S,
       {},
       A,
       Delimiter::Comma,
       false,
       0,
       {"columns separated by commas"}},
      {"one comma a line in a .csv: two columns",
       {"0,501", "1,2", "3,4"},
       "x.csv",
       S,
       {},
       A,
       Delimiter::Comma,
       false,
       0,
       {"at most one comma on a line, read as two columns separated by commas, as the name .csv "
        "says; --delimiter tab reads a number with a decimal comma"}},
      {"one comma a line elsewhere: a decimal comma, told",
       {"0,501", "1,2", "3"},
       "x.txt",
       S,
       {},
       A,
       Delimiter::Tab,
       false,
       0,
       {"at most one comma on a line, read as a decimal comma; --delimiter comma reads two "
        "columns separated by commas"}},
      {"a header of names",
       {"time,value", "0,1.5", "1,2.5"},
       "x.csv",
       S,
       {},
       A,
       Delimiter::Comma,
       true,
       0,
       {"columns separated by commas",
        "line 1 is a header, skipped: \"time,value\" (--header no "
        "reads it as values)"}},
      {"the empty corner of a table with row labels",
       {",0,1", "0,1.5,2.5", "1,3.5,4.5"},
       "x.csv",
       S,
       {},
       A,
       Delimiter::Comma,
       true,
       0,
       {"line 1 is a header, skipped: \",0,1\""}},
      {"a header above one column",
       {"value", "1.5", "2.5"},
       "x.txt",
       S,
       {},
       A,
       Delimiter::Tab,
       true,
       0,
       {"line 1 is a header, skipped: \"value\""}},
      {"a tab-separated header",
       {"a\tb", "1\t2", "3\t4"},
       "x.txt",
       S,
       {},
       A,
       Delimiter::Tab,
       true,
       0,
       {"line 1 is a header"}},
      {"words on line 2 too: no header",
       {"a,b,c", "1,x,3", "4,5,6"},
       "x.csv",
       S,
       {},
       A,
       Delimiter::Comma,
       false,
       0,
       {"columns separated by commas"}},
      {"--header no",
       {"time,value,x", "0,1.5,2"},
       "x.csv",
       S,
       {},
       HeaderChoice::No,
       Delimiter::Comma,
       false,
       0,
       {"columns separated by commas"}},
      {"--header yes over numbers",
       {"1,2,3", "0,1.5,2"},
       "x.csv",
       S,
       {},
       HeaderChoice::Yes,
       Delimiter::Comma,
       true,
       0,
       {"line 1 is a header, skipped: \"1,2,3\""}},
      {"--delimiter comma: nothing found to tell",
       {"0,5", "0,7"},
       "x.txt",
       S,
       Delimiter::Comma,
       A,
       Delimiter::Comma,
       false,
       0,
       {}},
      {"--delimiter tab reads as always",
       {"0,5", "0,7", ""},
       "x.csv",
       S,
       Delimiter::Tab,
       A,
       Delimiter::Tab,
       false,
       0,
       {}},
      {"a matrix with tabs is read as blanks",
       {"1\t2", "3\t4"},
       "m.txt",
       M,
       {},
       A,
       Delimiter::Blanks,
       false,
       0,
       {}},
      {"a matrix of decimal commas and blanks",
       {"0,5 0,7", "1,5 2,5", ""},
       "m.txt",
       M,
       {},
       A,
       Delimiter::Blanks,
       false,
       0,
       {}},
      {"a matrix of commas",
       {"1,2,3", "4,5,6", "7,8,9", ""},
       "m.txt",
       M,
       {},
       A,
       Delimiter::Comma,
       false,
       1,
       {"values separated by commas", "1 empty line at the end left out"}},
      {"a matrix of one comma a line",
       {"1,5", "2,5", "3,5"},
       "m.txt",
       M,
       {},
       A,
       Delimiter::Blanks,
       false,
       0,
       {"at most one comma on a line, read as a decimal comma, one value a line, not two values "
        "separated by a comma"}},
  };
  // Plain EXPECT checks let the remaining cases run after one fails, so a changed rule shows its
  // effect on the whole table at once.
  for (const Case& c : cases) {
    // The closing `true` says that these lines are the whole file, which allows empty lines at the
    // end to be counted.
    const TextLayout layout = find_layout(c.lines, c.name, c.kind, c.delimiter, c.header, true);
    EXPECT_EQ(layout.delimiter, c.found) << c.what;
    EXPECT_EQ(layout.header, c.skipped) << c.what;
    EXPECT_EQ(layout.trailing_empty, c.trailing) << c.what;
    // An empty list is a demand for silence, not a check left out: without this comparison the
    // loop below would pass over it whatever was told.
    if (c.told.empty()) {
      EXPECT_EQ(layout.told, "") << c.what;
    }
    // The search for each part starts behind the one before, so the parts must appear in the order
    // listed. In the "commas" case the note on the delimiter has to come before the one on the 2
    // empty lines.
    std::size_t at = 0;
    for (const std::string& part : c.told) {
      const std::size_t found = layout.told.find(part, at);
      EXPECT_NE(found, std::string::npos) << c.what << ": \"" << part << "\" in " << layout.told;
      // When a part is missing the position stays where it was, so the parts after it are still
      // looked for and reported on their own.
      if (found != std::string::npos) at = found + part.size();
    }
    EXPECT_EQ(layout.told.find('\n'), std::string::npos) << c.what;  // one line
  }
  // Closing empty lines are only counted when the lines are the whole file.
  EXPECT_EQ(find_layout({"1,2,3", "4,5,6", ""}, "x.csv", S, {}, A, false).trailing_empty, 0);
}

// ---- The same numbers in every form -------------------------------------------------------------

// Text of a double that reads back as exactly it.
std::string shortest(double value) {
  // The shortest text that restores a double takes at most 24 characters, as in
  // -2.2250738585072014e-308, so 64 leave ample room and the error code of the result needs no
  // check.
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  // std::to_chars writes no closing zero byte, so the end of the text has to come from the
  // returned pointer.
  return std::string(text, result.ptr);
}

// One digit before the point and 18 after it make 19 significant digits. 17 are enough to restore
// any double, so this form too must read back to the same bits although its text is longer than
// the shortest one.
std::string exponent18(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.18e", value);  // numpy's savetxt default
  return text;
}

using Matrix = std::vector<std::vector<double>>;  // rows of values

// Rows of cells joined by `delimiter`, each line ended by `end`.
std::string text_of(const Matrix& m, const std::string& delimiter, const std::string& end,
                    std::string (*format)(double) = shortest) {
  // Nothing is put before the first line or after the last `end`, so a caller can set a header or
  // a byte-order mark in front and add empty lines behind by plain concatenation.
  std::string text;
  for (const auto& row : m) {
    // The delimiter goes before each cell except the first, so a line never closes with one. A
    // case that wants a closing comma passes it as part of `end`, as trailing.csv does with a
    // comma and a line break.
    for (std::size_t j = 0; j < row.size(); ++j) text += (j ? delimiter : "") + format(row[j]);
    text += end;
  }
  return text;
}

// Swaps every point in the text, so it suits whole files only where the comma is not the
// delimiter. For the semicolon file it is applied to the finished text; for quoted cells it is
// applied to one cell at a time, before the separating commas are added.
std::string with_decimal_commas(std::string text) {
  for (char& c : text) c = c == '.' ? ',' : c;
  return text;
}

// Reads all columns of a file and hands back the series, with the reader's messages in `told` if
// the caller wants them. An empty `delimiter` leaves the choice to the reader. Errors pass through
// as exceptions, and `told` then keeps its old content, so tests of refusals look at the exception
// instead.
SeriesInput read_all(const fs::path& path, std::string* told = nullptr,
                     std::optional<Delimiter> delimiter = {}) {
  SeriesRequest request;
  request.file = path.string();
  // Without naming columns, so that a label column kept by mistake shows up as one series too
  // many.
  request.all_columns = true;
  request.delimiter = delimiter;
  std::ostringstream out;
  SeriesInput input = read_series_input(request, out);
  if (told) *told = out.str();
  return input;
}

// Every form a series file comes in gives the values its numbers give written as tab-separated
// text, bit for bit, and says how it was read.
TEST(DelimitedText, EveryFormGivesTheNumbersOfTheTabSeparatedFile) {
  // The numbers are built once below, and the lambdas then dress them as different programs would
  // write them; only the text changes from case to case, apart from the one table of integers.
  const fs::path dir = fresh_dir("forms");
  // Values of every kind of text: negative, long fractions, tiny and large exponents.
  Matrix reals;
  // Row 0 is -0.333..., -12345.678901234567 and about 1.43e-8. The factor (i % 3 - 1) runs through
  // -1, 0 and 1, so the middle column also holds exact zeros in rows 1, 4 and 7. Eight rows are
  // above the 5 lines of values that a series needs.
  for (int i = 0; i < 8; ++i) {
    reals.push_back(
        {0.1 * i - 1.0 / 3.0, (i % 3 - 1) * 12345.678901234567 * (i + 1), 1e-7 * (i + 1) / 7.0});
  }
  // Integers, as np.savetxt(f, M, delimiter=",", fmt="%d") writes them.
  Matrix integers;
  // The first column runs 0, 37, 74 and so on up to 222 and ends in 3, since 7 * 37 = 259 wraps at
  // 256. Three columns put two commas on a line, which rules out the reading as one decimal
  // number.
  for (int i = 0; i < 8; ++i) integers.push_back({double(i * 37 % 256), double(501 + i), 3.0});
  // Rows under `header`, each after its row label, as pandas' to_csv() writes a frame.
  auto rows_with_labels = [](const Matrix& m, const std::string& header, auto label) {
    // The header's line break is written even when `header` is empty. Cases without a header
    // therefore pass "" and cut that first character off with substr(1); otherwise the file would
    // open with an empty line.
    std::string text = header + "\n";
    for (std::size_t i = 0; i < m.size(); ++i) {
      // `label` is any callable from row number to text, and it must bring its own quotes if the
      // label is to be quoted, as `stamp` does.
      text += label(int(i));
      for (const double v : m[i]) text += "," + shortest(v);
      text += "\n";
    }
    return text;
  };
  auto index = [](int i) { return std::to_string(i); };
  // Starting at 10 keeps the day at two digits for all eight rows, 1958-03-10 to 1958-03-17.
  auto date = [](int i) { return "1958-03-" + std::to_string(10 + i); };
  auto name = [](int i) { return "row " + std::to_string(i); };
  // Periods as pandas writes a PeriodIndex, ids as a table of samples names its rows.
  auto month = [](int i) { return "1958-0" + std::to_string(1 + i); };
  // No zero before the month, unlike `month` above, so that 1958/1 has to be recognised as a date
  // as well as 1958-01.
  auto slashed_month = [](int i) { return "1958/" + std::to_string(1 + i); };
  // Rolls over into the next year after four rows: row 3 is 1958Q4, row 4 is 1959Q1.
  auto quarter = [](int i) {
    return std::to_string(1958 + i / 4) + "Q" + std::to_string(1 + i % 4);
  };
  // Two full dates joined by a slash. The fixed zero before the first day holds because the eight
  // rows reach no further than 08.
  auto week = [](int i) {
    return "1958-03-0" + std::to_string(1 + i) + "/1958-03-" + std::to_string(10 + i);
  };
  auto id = [](int i) { return "S" + std::to_string(i); };
  // The quotes are part of the label, and the text inside them holds a blank, colons and a sign,
  // none of which may break up the cell or turn it into a number.
  auto stamp = [](int i) { return "\"1958-03-" + std::to_string(10 + i) + " 12:00:00+01:00\""; };
  // Every cell in double quotes, decimal commas inside them, as spreadsheets export them.
  auto quoted = [](const Matrix& m) {
    std::string text;
    for (const auto& row : m) {
      for (std::size_t j = 0; j < row.size(); ++j) {
        // Two kinds of comma end up on one line: those inside the quotes are decimal, those
        // between the quotes separate. The start of row 0 is "-0,333...","-12345,678..." and
        // cutting at every comma would give six cells instead of three.
        text += std::string(j ? "," : "") + "\"" + with_decimal_commas(shortest(row[j])) + "\"";
      }
      text += "\r\n";
    }
    return text;
  };
  struct Case {
    const char* name;
    // Refers to `reals` or `integers` above without copying; both outlive the table.
    const Matrix& numbers;
    std::string text;
    const char* told;  // a part of what is told; "" for nothing
  };
  // Used where it matters that column 1 was taken as labels, while the reason given for it is
  // pinned down by other cases.
  const char* labels = "column 1 holds row labels";
  // Each form carries the same three columns, whatever stands around them: a header, labels,
  // quotes, a byte-order mark, other line ends or other digits. The last case, tab-separated text
  // with CR LF line ends, is the one that must be read without any note.
  const Case cases[] = {
      {"plain.csv", reals, text_of(reals, ",", "\n"), "separated by commas"},
      {"header.csv", reals, "x,y,z\r\n" + text_of(reals, ",", "\r\n"),
       "line 1 is a header, skipped: \"x,y,z\""},
      {"index.csv", reals, rows_with_labels(reals, ",a,b,c", index),
       "labels under an empty header corner, left out: columns are counted from the file's "
       "column 2 (--header no reads line 1 and column 1 as values)"},
      {"names.csv", reals, rows_with_labels(reals, ",a,b,c", name),
       "labels under an empty header corner"},
      {"dates.csv", reals, rows_with_labels(reals, ",a,b,c", date),
       "dates or times (\"1958-03-10\" the first)"},
      {"named_dates.csv", reals, rows_with_labels(reals, "date,a,b,c", date),
       "line 1 is a header, skipped: \"date,a,b,c\""},
      {"numbered_dates.csv", reals, rows_with_labels(reals, "date,0,1,2", date),
       "line 1 is a header, skipped: \"date,0,1,2\""},
      {"times.txt", reals, rows_with_labels(reals, "\"time\",\"a\",\"b\",\"c\"", stamp), labels},
      {"unnamed_dates.txt", reals, rows_with_labels(reals, "", date).substr(1), labels},
      {"months.csv", reals, rows_with_labels(reals, "month,a,b,c", month),
       "line 1 is a header, skipped: \"month,a,b,c\""},
      {"slashed_months.csv", reals, rows_with_labels(reals, "month,a,b,c", slashed_month),
       "dates or times (\"1958/1\" the first)"},
      {"quarters.csv", reals, rows_with_labels(reals, "quarter,a,b,c", quarter), labels},
      {"weeks.csv", reals, rows_with_labels(reals, "week,a,b,c", week), labels},
      {"unnamed_months.csv", reals, rows_with_labels(reals, "", month).substr(1), labels},
      {"ids.csv", reals, rows_with_labels(reals, "sample,a,b,c", id),
       "column 1 holds row labels, text beside columns of numbers (\"S0\" the first), left "
       "out"},
      {"quoted_ids.csv", reals,
       rows_with_labels(reals, "\"sample\",\"a\",\"b\",\"c\"",
                        [](int i) { return "\"S" + std::to_string(i) + "\""; }),
       // A header of quoted names is shown in its own quotes, once.
       "line 1 is a header, skipped: \"sample\",\"a\",\"b\",\"c\" (--header no"},
      {"unnamed_ids.csv", reals, rows_with_labels(reals, "", id).substr(1),
       "text beside columns of numbers (\"S0\" the first)"},
      {"mark.csv", reals, "\xEF\xBB\xBF" + text_of(reals, ",", "\n"),
       "a UTF-8 byte-order mark at its start left out"},
      {"mark_tabs.txt", reals, "\xEF\xBB\xBF" + text_of(reals, "\t", "\n"),
       "a UTF-8 byte-order mark at its start left out"},
      {"quoted.csv", reals, quoted(reals),
       "are in double quotes, read inside them as CSV readers read them"},
      {"trailing.csv", reals, text_of(reals, ",", ",\n") + "\n\n",
       "2 empty lines at the end left out"},
      {"semicolons.csv", reals, with_decimal_commas(text_of(reals, ";", "\r\n")),
       "separated by semicolons"},
      {"numpy.txt", reals, text_of(reals, " ", "\n", exponent18), "separated by blanks"},
      {"integers.txt", integers, text_of(integers, ",", "\n"), "separated by commas"},
      {"tabs.txt", reals, text_of(reals, "\t", "\r\n"), ""},
  };
  for (const Case& c : cases) {
    // The whole case name stays in front of the added ending, so the reference file never has the
    // name of a file under test; for tabs.txt it is tabs.txt.tab.txt.
    const fs::path tabs = dir / (std::string(c.name) + ".tab.txt");
    write_file_atomically(tabs, text_of(c.numbers, "\t", "\n"));
    std::string told_tabs;
    const SeriesInput expected = read_all(tabs, &told_tabs);
    // Tab-separated text is the yardstick, so it must be read without any guess that would need
    // telling. If this fails, comparing with it would prove nothing, hence ASSERT.
    ASSERT_EQ(told_tabs, "") << c.name;
    const fs::path path = dir / c.name;
    write_file_atomically(path, c.text);
    std::string told;
    const SeriesInput input = read_all(path, &told);
    // Three series, not four, shows that a label column was dropped. It also guards the indexing
    // in the loop below.
    ASSERT_EQ(input.series.size(), 3u) << c.name << ": " << told;
    for (std::size_t k = 0; k < 3; ++k) {
      // Compares doubles exactly, without a tolerance: a parser that is off in the last bit for
      // one form fails here.
      EXPECT_EQ(input.series[k], expected.series[k]) << c.name << " column " << k + 1;
    }
    if (*c.told == '\0') {
      EXPECT_EQ(told, "") << c.name;
    } else {
      // Searching backwards from position 0 can match only at the very start, so this asks that
      // the message begins with the program name and the quoted path.
      EXPECT_EQ(told.rfind("varkon: \"" + path.string() + "\": ", 0), 0u) << told;
      EXPECT_NE(told.find(c.told), std::string::npos) << c.name << ": " << told;
    }
  }
}

// Text in an encoding of two or four bytes a character is refused, naming it: its every other
// byte would read as no number. A line 1 of names not taken as a header names --header yes.
TEST(DelimitedText, WideEncodingsAreRefusedNamingThem) {
  const fs::path dir = fresh_dir("encodings");
  // Six short lines of plain numbers. As UTF-8 text they would be a valid series, so the encoding
  // is the sole reason for a refusal.
  const std::string ascii = "0.5\n-1.25\n3\n4\n5\n6\n";
  // Widens ASCII to `width` bytes a character, without a byte-order mark; the cases add that in
  // front.
  auto wide = [&](bool big, std::size_t width) {
    std::string text;
    for (const char c : ascii) {
      std::string unit(width, '\0');
      // An ASCII character has its value in one byte and zeros in the rest, so only the place of
      // that byte differs. The character 0 (hex 30) becomes 30 00 in little-endian and 00 30 in
      // big-endian order.
      unit[big ? width - 1 : 0] = c;
      text += unit;
    }
    return text;
  };
  struct Case {
    const char* name;
    std::string bytes;
    const char* encoding;
  };
  // The UTF-32 mark FF FE 00 00 begins with the UTF-16 mark FF FE, so the last case shows that the
  // longer one is not mistaken for the shorter. That mark is built with an explicit length because
  // its zero bytes would otherwise end the string.
  const Case cases[] = {
      {"le_mark.txt", "\xFF\xFE" + wide(false, 2),
       "UTF-16 text (little-endian, with a byte-order mark)"},
      {"be_mark.csv", "\xFE\xFF" + wide(true, 2),
       "UTF-16 text (big-endian, with a byte-order mark)"},
      {"le.txt", wide(false, 2), "UTF-16 text (little-endian, without a byte-order mark)"},
      {"be.txt", wide(true, 2), "UTF-16 text (big-endian, without a byte-order mark)"},
      {"utf32.txt", std::string("\xFF\xFE\0\0", 4) + wide(false, 4),
       "UTF-32 text (little-endian, with a byte-order mark)"},
  };
  for (const Case& c : cases) {
    write_file_atomically(dir / c.name, c.bytes);
    try {
      read_all(dir / c.name);
      // Reached when nothing was thrown. ADD_FAILURE notes it and lets the loop go on to the next
      // encoding, where FAIL would leave the test.
      ADD_FAILURE() << c.name << " was read";
    } catch (const std::runtime_error& error) {
      // Here the full message is compared, as it tells the user both what the file is and what to
      // do about it.
      EXPECT_EQ(std::string(error.what()),
                "\"" + (dir / c.name).string() + "\" is " + c.encoding +
                    ", which is not read: save it as UTF-8 or ASCII text");
    }
  }
  write_file_atomically(dir / "names.csv", "a,b\n1,x\n3,4\n5,6\n7,8\n9,10\n");
  std::string told;
  read_all(dir / "names.csv", &told);
  EXPECT_NE(told.find("line 1, column 1: \"a\" (--header yes skips line 1 as a header)\n"),
            std::string::npos)
      << told;
}

// Decides whether a first column may be taken as labels, so a value must not pass as a date. Full
// dates may be joined by a slash, blanks around the text are allowed, and the quarter letter may
// be small.
TEST(DelimitedText, DatesAndTimesAreToldFromNumbers) {
  const char* dates[] = {"1958-03-29",
                         "29.03.1958",
                         "3/29/1958",
                         "1958/3/9",
                         "12:30",
                         "12:30:05.25",
                         "1958-03-29 12:30:00+01:00",
                         "1958-03-29T12:30Z",
                         " 2024-01-01 00:00:00 ",
                         "1958-03",
                         "1958/3",
                         "1958Q1",
                         "1958-q4",
                         "1958-03-24/1958-03-30"};
  // Near misses. 1958 and 1958.03 are plain numbers, 12:3 lacks a minute digit, 1958Q5 is no
  // quarter, and text left over after a date spoils it. Two months joined by a slash are refused
  // although two full dates are accepted.
  const char* not_dates[] = {
      "1958",      "-5", "1.5",  "1,5",   "1e5",    "1958.03",  "12:3",     "1958-03-29x",
      "12:30:05.", "",   "date", "1.2.3", "1958Q5", "1958-03-", "1958-123", "1958-03/1958-04"};
  for (const char* text : dates) EXPECT_TRUE(is_date_or_time(text)) << text;
  for (const char* text : not_dates) EXPECT_FALSE(is_date_or_time(text)) << text;
}

// The fault users met: integers parted by commas read as decimals without a word. Two columns
// parted by one comma are told either way, naming the other reading.
TEST(DelimitedText, IntegersPartedByCommasAreNeverDecimalsUntold) {
  const fs::path dir = fresh_dir("integers");
  std::string two;
  for (int i = 0; i < 8; ++i) two += std::to_string(i) + "," + std::to_string(500 + i) + "\n";
  struct Case {
    const char* name;
    std::vector<double> first;  // column 1
    const char* told;
  };
  const Case cases[] = {
      {"m.csv", {0, 1, 2, 3, 4, 5, 6, 7}, "read as two columns separated by commas"},
      {"m.txt",
       {0.5, 1.501, 2.502, 3.503, 4.504, 5.505, 6.506, 7.507},
       "read as a decimal comma; --delimiter comma reads two columns"},
  };
  for (const Case& c : cases) {
    write_file_atomically(dir / c.name, two);
    std::string told;
    const SeriesInput input = read_all(dir / c.name, &told);
    EXPECT_EQ(input.series[0], c.first) << c.name;
    EXPECT_NE(told.find(c.told), std::string::npos) << c.name << ": " << told;
  }
  // The reading it names gives the other columns.
  const SeriesInput chosen = read_all(dir / "m.txt", nullptr, Delimiter::Comma);
  ASSERT_EQ(chosen.series.size(), 2u);
  EXPECT_EQ(chosen.series[1][7], 507.0);
}

// What the reading made of cells is told with places in the file's own lines: a header is
// line 1.
TEST(DelimitedText, ReadingNotesCountTheFilesOwnLines) {
  const fs::path dir = fresh_dir("notes");
  // `second` shows what a cell that could not be read became: a 0 in its place, so that the values
  // after it keep their position in time.
  struct Case {
    const char* name;
    std::string text;
    std::vector<double> second;  // column 2
    const char* warning;         // "" for none
  };
  const Case cases[] = {
      {"junk.csv",
       "a,b\n1,2\n3,x\n5,6\n7,8\n9,10\n",
       {2, 0, 6, 8, 10},
       "1 of the 10 values of columns 1 to 2 is no number and counts as 0, the first on line 3, "
       "column 2: \"x\""},
      {"short.csv",
       "a,b\n1,2\n3\n5,6\n7,8\n9,10\n",
       {2, 0, 6, 8, 10},
       "1 of the 10 values of columns 1 to 2 is missing from a line of fewer columns and counts "
       "as 0, the first on line 3, column 2"},
      {"long.txt",
       "1 2\n3 4\n5 6 7\n7 8\n9 10\n",
       {2, 4, 6, 8, 10},
       "1 line holds more columns than the 2 of line 1, whose cells after them are not read, the "
       "first on line 3, with 3 columns"},
      {"empty.csv",
       "a;b\n1;2\n\n5;6\n7;8\n9;10\n",
       {2, 0, 6, 8, 10},
       "2 of the 10 values of columns 1 to 2 are empty lines and count as 0, the first on line 3"},
  };
  for (const Case& c : cases) {
    write_file_atomically(dir / c.name, c.text);
    std::string told;
    const SeriesInput input = read_all(dir / c.name, &told);
    ASSERT_EQ(input.series.size(), 2u) << c.name;
    EXPECT_EQ(input.series[1], c.second) << c.name;
    // The warning must carry the prefix with the path, which sets it apart from the plain notes on
    // delimiter and header in the same output.
    EXPECT_NE(told.find("varkon: warning: \"" + (dir / c.name).string() + "\": " + c.warning),
              std::string::npos)
        << c.name << ": " << told;
  }
}

// Lengths and columns are checked against the lines of values, below a header.
TEST(DelimitedText, LengthsAndColumnsCountValuesNotTheHeader) {
  const fs::path dir = fresh_dir("bounds");
  // Six lines in all but five of values, so a check that counted the header would let the length
  // of 6 below pass.
  write_file_atomically(dir / "h.csv", "a,b\n1,2\n3,4\n5,6\n7,8\n9,10\n");
  std::ostringstream told;
  SeriesRequest request;
  request.file = (dir / "h.csv").string();
  request.n = 6;
  // The inner try compares the message and the outer macro checks the type, since EXPECT_THROW
  // alone gives no access to the exception's text.
  EXPECT_THROW(
      {
        try {
          read_series_input(request, told);
        } catch (const UsageError& error) {
          EXPECT_STREQ(
              error.what(),
              ("--n 6 is more than the 5 lines of values of \"" + request.file + "\"").c_str());
          // Passes the exception on; if it ended here, EXPECT_THROW would report that nothing was
          // thrown.
          throw;
        }
      },
      UsageError);
  // 5 is exactly the number of lines of values and so is allowed. That leaves column 3 of a
  // two-column file as the cause of the next error.
  request.n = 5;
  request.columns = {3};
  EXPECT_THROW(read_series_input(request, told), UsageError);
  // Five lines with the header, one short of the least length once the header is taken off.
  write_file_atomically(dir / "four.csv", "a,b\n1,2\n3,4\n5,6\n7,8\n");
  request.file = (dir / "four.csv").string();
  request.columns = {1};
  // The 5 left over from above is itself more than the four lines of values, so it is cleared to
  // let the check for the least length be the one that fails.
  request.n.reset();
  try {
    read_series_input(request, told);
    ADD_FAILURE() << "four lines of values were taken";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("has 4 lines of values; a series needs at least 5"),
              std::string::npos)
        << error.what();
  }
}

// ---- NumPy files -------------------------------------------------------------------------------

// A (6, 3) array in every type and order numpy saves it in gives the numbers of its tab-separated
// text.
TEST(DelimitedText, NumpyArraysGiveTheNumbersOfTheirText) {
  const fs::path dir = fresh_dir("npy");
  constexpr int kRows = 6, kColumns = 3;
  // Whole numbers from -100, at (0, 0), to 156, at (2, 2) where 16 * 16 - 100. They lie within
  // int16 and are exact in float32, so every type in the table can hold them without rounding and
  // one expected result serves all.
  auto value = [](int i, int j) { return double((i * 5 + j * 3) % 17 * 16 - 100); };
  Matrix numbers(kRows, std::vector<double>(kColumns));
  for (int i = 0; i < kRows; ++i) {
    for (int j = 0; j < kColumns; ++j) numbers[std::size_t(i)][std::size_t(j)] = value(i, j);
  }
  write_file_atomically(dir / "tabs.txt", text_of(numbers, "\t", "\n"));
  const SeriesInput expected = read_all(dir / "tabs.txt");
  // The values in C order (row after row) or Fortran order (column after column).
  auto in_order = [&](bool fortran, auto each) {
    if (fortran) {
      for (int j = 0; j < kColumns; ++j)
        for (int i = 0; i < kRows; ++i) each(value(i, j));
    } else {
      for (int i = 0; i < kRows; ++i)
        for (int j = 0; j < kColumns; ++j) each(value(i, j));
    }
  };
  // The first parameter has no name because only its type counts: passing float{} makes T float.
  // `fortran` and `big` must agree with the flag and the byte-order sign given to npy_file in the
  // same case, or the header would describe other data than follows.
  auto array = [&]<typename T>(T, bool fortran, bool big) {
    std::vector<T> values;
    in_order(fortran, [&](double v) { values.push_back(T(v)); });
    return npy_data(values, big);
  };
  // The shape is rows by columns in either order; storing column after column changes the sequence
  // of the values, not this text.
  const std::string shape = "(6, 3)";
  struct Case {
    const char* name;
    std::string bytes;
    const char* type;  // as told
  };
  // data.bin holds the same kind of bytes as f8.npy, so a NumPy file has to be known by its
  // content and not by its ending.
  const Case cases[] = {
      {"f8.npy", npy_file("<f8", false, shape, array(double{}, false, false)), "float64"},
      {"f4.npy", npy_file("<f4", false, shape, array(float{}, false, false)), "float32"},
      {"f8_big.npy", npy_file(">f8", false, shape, array(double{}, false, true)), "float64"},
      {"f8_fortran.npy", npy_file("<f8", true, shape, array(double{}, true, false)), "float64"},
      {"i8.npy", npy_file("<i8", false, shape, array(std::int64_t{}, false, false)), "int64"},
      {"i2_fortran_big.npy", npy_file(">i2", true, shape, array(std::int16_t{}, true, true)),
       "int16"},
      {"f4_v2.npy", npy_file("<f4", false, shape, array(float{}, false, false), 2), "float32"},
      {"f4_v3.npy", npy_file("<f4", true, shape, array(float{}, true, false), 3), "float32"},
      {"data.bin", npy_file("<f8", false, shape, array(double{}, false, false)), "float64"},
  };
  for (const Case& c : cases) {
    write_file_atomically(dir / c.name, c.bytes);
    std::string told;
    const SeriesInput input = read_all(dir / c.name, &told);
    // Compares all columns at once, which also checks their number. Mixing up the two storage
    // orders or the byte order would give other values here.
    EXPECT_EQ(input.series, expected.series) << c.name;
    EXPECT_NE(told.find(std::string("a NumPy array of 6 x 3 ") + c.type +
                        " values, read as 3 columns (time down axis 0)"),
              std::string::npos)
        << c.name << ": " << told;
  }
  // Unsigned bytes, bools and float16: values they hold.
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint16_t> halves;  // 1.5, -0.25, 2048, a subnormal 2^-24, 65504
  // Gives 250 to 255, all above 127, so reading the bytes as signed would turn them negative: 255
  // would become -1.
  for (int i = 0; i < 6; ++i) bytes.push_back(std::uint8_t(250 + i % 6));
  // Half precision has 1 sign bit, 5 exponent bits with a bias of 15 and 10 fraction bits. In
  // 0x3e00 the exponent is 15 and the fraction 512 of 1024, which gives 1.5. 0x0001 is the
  // smallest subnormal and 0x7bff the largest finite value, so both ends of the range are tried.
  const std::vector<std::uint16_t> half_bits = {0x3e00, 0xb400, 0x6800, 0x0001, 0x7bff, 0x0000};
  struct Small {
    const char* name;
    std::string bytes;
    std::vector<double> values;
  };
  // A shape of (6,) has one axis and is read as a single series. One-byte types carry the sign |
  // because byte order means nothing for them. The bool data is built with an explicit length, as
  // its zero bytes would cut a plain literal short.
  const Small small[] = {
      {"u1.npy", npy_file("|u1", false, "(6,)", npy_data(bytes)), {250, 251, 252, 253, 254, 255}},
      {"b1.npy",
       npy_file("|b1", false, "(6,)", std::string("\x01\x00\x01\x01\x00\x00", 6)),
       {1, 0, 1, 1, 0, 0}},
      {"f2.npy",
       npy_file("<f2", false, "(6,)", npy_data(half_bits)),
       {1.5, -0.25, 2048, 0x1p-24, 65504, 0}},
  };
  for (const Small& c : small) {
    write_file_atomically(dir / c.name, c.bytes);
    const SeriesInput input = read_all(dir / c.name);
    ASSERT_EQ(input.series.size(), 1u) << c.name;
    EXPECT_EQ(input.series[0], c.values) << c.name;
  }
}

}  // namespace
}  // namespace varkon
