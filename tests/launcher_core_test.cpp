#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <set>

#include "common/result_line.h"
#include "common/result_line_parts.h"
#include "common/result_source.h"
#include "common/text_lines.h"
#include "launcher/maps/file_list.h"
#include "launcher/maps/matrix_file.h"
#include "launcher/maps/positions.h"
#include "launcher/maps/result_maps.h"
#include "launcher/maps/run_names.h"
#include "launcher/maps/series_generation.h"
#include "launcher/run/run_progress.h"
#include "launcher/run/worker_folders.h"
#include "tests/full_disk.h"
#include "tests/test_files.h"

namespace varkon {
namespace {

namespace fs = std::filesystem;

fs::path fresh_dir(const std::string& name) {
  return fresh_test_dir("varkon_launcher_test", name);
}

// A matrix file of `rows` lines of `cols` values, cell (i, j) = value(i, j).
fs::path write_matrix(const fs::path& path, int rows, int cols,
                      const std::function<double(int, int)>& value) {
  std::vector<std::string> lines;
  for (int i = 1; i <= rows; ++i) {
    std::string line;
    for (int j = 1; j <= cols; ++j) {
      if (j > 1) line += ' ';
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%g", value(i, j));
      line += buffer;
    }
    lines.push_back(line);
  }
  write_lines(path, lines);
  return path;
}

// ---- Positions ---------------------------------------------------------------------------------

TEST(Positions, CountsAndSplits) {
  EstimateInput in{"6", "5", "1", "30", KernelType::CIR_R, 100, 100};
  const Estimate e = Estimating_values(in);
  ASSERT_EQ(e.refusal, "");
  EXPECT_EQ(e.nx, 18);
  EXPECT_EQ(e.ny, 18);
  EXPECT_EQ(e.N_Files, 324);
  EXPECT_EQ(e.overshoot, -3);
  EXPECT_EQ(e.overshoot_plus_one, -2);
  EXPECT_EQ(e.NN, 25);
  for (int k = 1; k <= 30; ++k) EXPECT_EQ(e.Files_per_worker[k], k <= 24 ? 11 : 10) << k;

  struct Case {
    const char* S;
    const char* Nth;
    int rows, cols;
    int S_out, Nth_out;
    long files;
  };
  const Case cases[] = {
      {"6", "50", 100, 100, 6, 30, 324},  // at most 30 workers
      {"6", "30", 12, 12, 6, 9, 9},       // no more workers than positions: 1, 7, 13
      {"0", "2", 10, 10, 1, 2, 100},      // S below 1 becomes 1
      {"3x", "0", 10, 10, 3, 1, 16},      // leading digits; 0 workers become 1
      {"", "", 10, 10, 1, 1, 100},        // empty fields read 0
  };
  for (const auto& c : cases) {
    const Estimate r = Estimating_values({c.S, "1", "1", c.Nth, KernelType::CIR_R, c.rows, c.cols});
    EXPECT_EQ(r.refusal, "") << c.S << " " << c.Nth;
    EXPECT_EQ(r.S, c.S_out) << c.S;
    EXPECT_EQ(r.Nth, c.Nth_out) << c.Nth;
    EXPECT_EQ(r.N_Files, c.files) << c.S;
  }
}

TEST(Positions, MirroringAtTheBorders) {
  struct Case {
    int v, count, out;
  };
  const Case cases[] = {{0, 10, 1},     {-1, 10, 2}, {11, 10, 10}, {12, 10, 9},
                        {103, 100, 98}, {5, 10, 5},  {1, 10, 1},   {10, 10, 10}};
  for (const auto& c : cases) EXPECT_EQ(mirror(c.v, c.count), c.out) << c.v;
  // Position (1, 1) with R = 2: offset (-2, 0) reads column 2, (-1, 0) column 1.
  EXPECT_EQ(mirror(1 - 2, 100), 2);
  EXPECT_EQ(mirror(1 - 1, 100), 1);
}

TEST(Positions, RefusesPlansThatCannotRunSafely) {
  struct Case {
    EstimateInput in;
    const char* field;
  };
  const Case cases[] = {
      {{"6", "0", "1", "4", KernelType::CIR_R, 100, 100}, "R="},
      {{"6", "-2", "1", "4", KernelType::CIR_R, 100, 100}, "R="},
      {{"6", "158", "1", "4", KernelType::SQRo_R, 1000, 1000}, "R="},
      {{"6", "179", "1", "4", KernelType::CIR_R, 1000, 1000}, "R="},
      {{"6", "5", "1", "-3", KernelType::CIR_R, 100, 100}, "Nth="},
      {{"1", "1", "1", "4", KernelType::CIR_R, 1000, 1000}, "S="},      // a million positions
      {{"5", "20", "1", "4", KernelType::CIR_R, 10, 10}, "R= and S="},  // beyond one mirroring
  };
  for (const auto& c : cases) {
    const Estimate e = Estimating_values(c.in);
    EXPECT_EQ(e.refusal.rfind(c.field, 0), 0u) << c.in.R_text << ": " << e.refusal;
  }
  // The largest reach the mirroring brings back: on 10 x 10 with S = 3, R = 10 reads column
  // 1 - (1 - 10) = 10 at the left; R = 11 would read column 11.
  EXPECT_EQ(Estimating_values({"3", "10", "1", "4", KernelType::CIR_R, 10, 10}).refusal, "");
  EXPECT_NE(Estimating_values({"3", "11", "1", "4", KernelType::CIR_R, 10, 10}).refusal, "");
  EXPECT_EQ(Estimating_values({"6", "157", "1", "4", KernelType::SQCo_R, 1000, 1000}).refusal, "");
}

// ---- Matrix files ------------------------------------------------------------------------------

TEST(MatrixFile, ReadsBlankSeparatedValues) {
  const fs::path dir = fresh_dir("matrix_values");
  write_lines(dir / "m.txt", {"1 2 3 ", "4  6", "7 8 9", "1 1 1", "1 1 1", "-2 1 1"});
  MatrixStore store;
  ASSERT_EQ(open_matrix_file(store, dir / "m.txt", {}).outcome, OpenOutcome::Opened);
  EXPECT_EQ(store.Row_count, 6);
  EXPECT_EQ(store.Col_count, 3);   // the trailing blank adds no column
  EXPECT_EQ(store.at(1, 4), 0.0);  // but its empty field is a 0 of its own
  EXPECT_EQ(store.at(2, 1), 4.0);
  EXPECT_EQ(store.at(2, 2), 0.0);  // two blanks: an empty field between
  EXPECT_EQ(store.at(2, 3), 6.0);
  EXPECT_EQ(store.Val_min, -2.0);
  EXPECT_EQ(store.Val_max, 9.0);
  EXPECT_DOUBLE_EQ(store.Val_mean, (6 + 10 + 24 + 3 + 3 + 0) / 18.0);
  EXPECT_EQ(count_matrix_columns("1 2 3"), 3);
  EXPECT_EQ(count_matrix_columns("1 2 3 "), 3);
  EXPECT_EQ(count_matrix_columns("1  2"), 3);
  EXPECT_EQ(count_matrix_columns("7"), 1);
}

TEST(MatrixFile, Preprocessing) {
  const fs::path dir = fresh_dir("matrix_pre");
  write_matrix(dir / "m.txt", 6, 6, [](int i, int j) { return i * 10 + j; });
  MatrixStore store;
  open_matrix_file(store, dir / "m.txt", preprocessing_of(true, true, "1,5"));
  const double mean = (10 * 21 + 21) * 6 / 36.0;  // rows 1..6 x 10 and columns 1..6, averaged
  EXPECT_DOUBLE_EQ(store.Val_mean, mean);
  EXPECT_DOUBLE_EQ(store.at(1, 1), 11 - mean - 1.5);
  EXPECT_DOUBLE_EQ(store.at(6, 6), 66 - mean - 1.5);
  EXPECT_DOUBLE_EQ(store.Val_min, 11 - mean - 1.5);
  EXPECT_EQ(mean_label(0.125, '.'), "0.125000");
  EXPECT_EQ(value_label(5.0, '.'), "5.000");
  EXPECT_EQ(value_label(0.123456, ','), "0,123");
  // Reopening reads the file again: preprocessing never accumulates.
  open_matrix_file(store, dir / "m.txt", {});
  EXPECT_EQ(store.at(1, 1), 11.0);
}

TEST(MatrixFile, LimitsAndShortFiles) {
  const fs::path dir = fresh_dir("matrix_limits");
  MatrixStore store;
  write_matrix(dir / "ok.txt", 1000, 1000, [](int i, int j) { return (i + j) % 7; });
  ASSERT_EQ(open_matrix_file(store, dir / "ok.txt", {}).outcome, OpenOutcome::Opened);
  EXPECT_EQ(store.Col_count, 1000);
  EXPECT_EQ(store.at(1000, 1000), 2000 % 7);
  write_matrix(dir / "rows.txt", 1001, 6, [](int, int) { return 1; });
  write_matrix(dir / "cols.txt", 6, 1001, [](int, int) { return 1; });
  for (const char* name : {"rows.txt", "cols.txt"}) {
    const OpenResult r = open_matrix_file(store, dir / name, {});
    EXPECT_EQ(r.outcome, OpenOutcome::TooLarge) << name;
    EXPECT_EQ(r.message.rfind("Exid number Arr_max_2D=1000: ", 0), 0u) << r.message;
    EXPECT_NE(r.message.find(name), std::string::npos) << r.message;
    EXPECT_EQ(store.path, dir / "ok.txt");  // the store keeps the previous matrix
    EXPECT_EQ(store.Col_count, 1000);
  }
  write_matrix(dir / "short.txt", 5, 5, [](int, int) { return 1; });
  EXPECT_EQ(open_matrix_file(store, dir / "short.txt", {}).outcome, OpenOutcome::TooShort);
  EXPECT_EQ(store.path, dir / "ok.txt");
  // Rows after line 1 may hold more values than fit: the excess is left out.
  std::vector<std::string> lines(6, "1 2 3 4 5 6");
  std::string wide;
  for (int j = 1; j <= 1005; ++j) wide += (j > 1 ? " " : "") + std::to_string(j);
  lines[2] = wide;
  write_lines(dir / "wide.txt", lines);
  ASSERT_EQ(open_matrix_file(store, dir / "wide.txt", {}).outcome, OpenOutcome::Opened);
  EXPECT_EQ(store.at(3, 1000), 1000.0);
  EXPECT_EQ(store.Val_max, 1000.0);
  EXPECT_EQ(store.at(4, 1), 1.0);
}

TEST(MatrixFile, TabsJunkAndValuesTooLarge) {
  const fs::path dir = fresh_dir("matrix_junk");
  MatrixStore store;
  write_matrix(dir / "ok.txt", 6, 6, [](int i, int j) { return i * 10 + j; });
  ASSERT_EQ(open_matrix_file(store, dir / "ok.txt", {}).outcome, OpenOutcome::Opened);
  std::vector<std::string> tabs(6, "1\t2\t3\t4\t5\t6");
  write_lines(dir / "tabs.txt", tabs);
  const OpenResult tabbed = open_matrix_file(store, dir / "tabs.txt", {});
  ASSERT_EQ(tabbed.outcome, OpenOutcome::Opened);
  EXPECT_EQ(tabbed.message, "");
  EXPECT_EQ(store.Col_count, 6);  // not one column of zeros
  EXPECT_EQ(store.at(6, 6), 6.0);

  std::vector<std::string> junk(6, "1 2 3 4 5 6");
  junk[1] = "1 x 3 4 5 ?";
  write_lines(dir / "junk.txt", junk);
  const OpenResult warned = open_matrix_file(store, dir / "junk.txt", {});
  ASSERT_EQ(warned.outcome, OpenOutcome::Opened);
  EXPECT_NE(warned.message.find("2 of its 36 values are no numbers"), std::string::npos)
      << warned.message;
  EXPECT_NE(warned.message.find("line 2, column 2: \"x\""), std::string::npos) << warned.message;
  EXPECT_EQ(store.at(2, 2), 0.0);

  struct Refused {
    const char* name;
    std::vector<std::string> lines;
    Preprocessing preprocessing;
    OpenOutcome outcome;
    const char* message;
  };
  const Refused cases[] = {
      {"words.txt",
       std::vector<std::string>(6, "a b c d e f"),
       {},
       OpenOutcome::NoNumbers,
       "No value"},
      {"huge.txt", std::vector<std::string>(6, "1e308 -1e308 1 1 1 1"),
       preprocessing_of(false, true, "1e308"), OpenOutcome::NotFinite, "line 1, column 2"},
  };
  for (const auto& c : cases) {
    write_lines(dir / c.name, c.lines);
    const OpenResult r = open_matrix_file(store, dir / c.name, c.preprocessing);
    EXPECT_EQ(r.outcome, c.outcome) << c.name;
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    EXPECT_EQ(store.path, dir / "junk.txt");  // the open matrix stays
  }
}

// Every way a matrix file can be other than one number per cell, rows as long as line 1: the
// matrix the reading rules give, and the one warning for the file naming each kind with its
// count and first place; or the refusal, naming the file and the place.
TEST(MatrixFile, TellsWhatTheReadingMadeOfTheFile) {
  const fs::path dir = fresh_dir("matrix_told");
  const std::vector<std::string> good(6, "1 2 3 4 5 6");
  auto with = [&](int line, const std::string& text) {
    auto lines = good;
    lines[std::size_t(line - 1)] = text;
    return lines;
  };
  auto plus = [&](std::vector<std::string> lines, std::vector<std::string> more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
  };
  std::string wide;
  for (int j = 1; j <= 1001; ++j) wide += (j > 1 ? " " : "") + std::to_string(j % 7 + 1);
  const std::string digits(400, '9');
  struct Cell {
    int i, j;
    double value;
  };
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    OpenOutcome outcome;
    int rows, columns;
    std::vector<Cell> cells;
    std::vector<std::string> told;  // in the message, in this order; none: the message is empty
  };
  const Case cases[] = {
      {"a clean file", good, OpenOutcome::Opened, 6, 6, {{6, 6, 6}}, {}},
      {"a short row is filled with 0",
       with(3, "1 2 3 4 5"),
       OpenOutcome::Opened,
       6,
       6,
       {{3, 5, 5}, {3, 6, 0}},
       {"1 line holds fewer values than the 6 of line 1, the rest of its row being 0; the first "
        "is line 3, with 5 values"}},
      {"a long row keeps its extra value outside the matrix",
       with(2, "1 2 3 4 5 6 70"),
       OpenOutcome::Opened,
       6,
       6,
       {{2, 7, 70}},
       {"1 line holds more values than the 6 of line 1: those after column 6 are not part of the "
        "matrix, though the ones read count in its smallest, largest and mean value; the first "
        "is line 2, with 7 values"}},
      {"a short first line sets the width",
       with(1, "1 2 3 4 5"),
       OpenOutcome::Opened,
       6,
       5,
       {{2, 6, 6}},
       {"5 lines hold more values than the 5 of line 1", "the first is line 2, with 6 values"}},
      {"1001 values on a later line",
       with(4, wide),
       OpenOutcome::Opened,
       6,
       6,
       {{4, 1000, 1000 % 7 + 1}},
       {"1 line holds more than 1000 values: those after column 1000 are not read; the first is "
        "line 4, with 1001 values",
        "1 line holds more values than the 6 of line 1"}},
      {"an empty line inside is a row of 0",
       with(4, ""),
       OpenOutcome::Opened,
       6,
       6,
       {{4, 1, 0}, {4, 6, 0}},
       {"1 line is empty and read as a row of 0; the first is line 4"}},
      {"trailing empty lines are rows of 0",
       plus(good, {"", "", ""}),
       OpenOutcome::Opened,
       9,
       6,
       {{9, 1, 0}},
       {"3 lines are empty and read as a row of 0; the first is line 7"}},
      {"two blanks in a row",
       with(2, "1 2  3 4 5 6"),
       OpenOutcome::Opened,
       6,
       6,
       {{2, 3, 0}, {2, 4, 3}, {2, 7, 6}},
       {"1 line holds more values than the 6 of line 1",
        "1 value is empty (two blanks in a row, or a blank at the start or the end of a line) and "
        "counts as 0; the first is at line 2, column 3"}},
      {"a leading blank",
       with(5, " 1 2 3 4 5 6"),
       OpenOutcome::Opened,
       6,
       6,
       {{5, 1, 0}, {5, 2, 1}},
       {"the first is line 5, with 7 values", "1 value is empty", "line 5, column 1"}},
      {"a trailing blank on every line",
       std::vector<std::string>(6, "1 2 3 4 5 6 "),
       OpenOutcome::Opened,
       6,
       6,
       {{1, 7, 0}},
       {"6 values are empty", "the first is at line 1, column 7"}},
      {"a number too large for a double",
       with(2, "1 1e400 3 4 5 6"),
       OpenOutcome::Opened,
       6,
       6,
       {{2, 2, 0}},
       {"1 value is a number out of the range of a double and counts as 0; the first is at line "
        "2, column 2: \"1e400\""}},
      {"400 digits",
       with(6, "1 2 3 " + digits + " 5 6"),
       OpenOutcome::Opened,
       6,
       6,
       {{6, 4, 0}},
       {"at line 6, column 4: \"" + digits.substr(0, 40) + "...\""}},
      {"several kinds, told once",
       plus(with(2, "1 x 3 4 5"), {""}),
       OpenOutcome::Opened,
       7,
       6,
       {{2, 2, 0}},
       {"1 line holds fewer values than the 6 of line 1, the rest of its row being 0; the first "
        "is line 2, with 5 values; 1 of its 35 values is no number and counts as 0; the first is "
        "at line 2, column 2: \"x\"; 1 line is empty and read as a row of 0; the first is line "
        "7"}},
      {"line 1 empty", with(1, ""), OpenOutcome::NoColumns, 0, 0, {}, {"line 1 is empty"}},
      {"five lines", {"1", "2", "3", "4", "5"}, OpenOutcome::TooShort, 0, 0, {}, {"has 5 lines"}},
      {"1001 lines",
       std::vector<std::string>(1001, "1 2 3"),
       OpenOutcome::TooLarge,
       0,
       0,
       {},
       {"has 1001 lines"}},
      {"1001 values on line 1",
       with(1, wide),
       OpenOutcome::TooLarge,
       0,
       0,
       {},
       {"holds 1001 values"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    MatrixStore store;
    const fs::path path = dir / ("m" + std::to_string(n++) + ".txt");
    write_lines(path, c.lines);
    const OpenResult r = open_matrix_file(store, path, {});
    ASSERT_EQ(r.outcome, c.outcome) << c.what << ": " << r.message;
    if (c.outcome == OpenOutcome::Opened) {
      EXPECT_EQ(store.Row_count, c.rows) << c.what;
      EXPECT_EQ(store.Col_count, c.columns) << c.what;
      for (const Cell& cell : c.cells) {
        EXPECT_EQ(store.at(cell.i, cell.j), cell.value) << c.what << " " << cell.i << "," << cell.j;
      }
    } else {
      EXPECT_TRUE(store.path.empty()) << c.what;  // nothing was opened
    }
    if (c.told.empty()) {
      EXPECT_EQ(r.message, "") << c.what;
      continue;
    }
    // One message, naming the file, with the kinds in the order they were met.
    EXPECT_NE(r.message.find(path.string()), std::string::npos) << c.what << ": " << r.message;
    std::size_t at = 0;
    for (const std::string& part : c.told) {
      const std::size_t found = r.message.find(part, at);
      EXPECT_NE(found, std::string::npos) << c.what << ": \"" << part << "\" in " << r.message;
      if (found != std::string::npos) at = found + part.size();
    }
  }
}

// A matrix written with commas, semicolons or tabs, under a header or with closing empty lines,
// is the store its values written with blanks give: every cell, the size and the statistics. What
// was found is said in the layout, once for the file; a file of blanks says nothing, as always.
TEST(MatrixFile, EveryDelimiterGivesTheStoreOfBlanks) {
  const fs::path dir = fresh_dir("matrix_delimiters");
  constexpr int kRows = 7, kColumns = 6;  // not square: rows and columns must not be mixed up
  auto value = [](int i, int j) { return (i * 7 + j * 5) % 11 * 0.25 - 1.5; };
  auto text = [&](const std::string& separator, bool decimal_comma, const std::string& end) {
    std::string all;
    for (int i = 1; i <= kRows; ++i) {
      for (int j = 1; j <= kColumns; ++j) {
        std::string cell = std::to_string(value(i, j));
        if (decimal_comma) std::replace(cell.begin(), cell.end(), '.', ',');
        all += (j > 1 ? separator : "") + cell;
      }
      all += end;
    }
    return all;
  };
  // Each line after its number, as pandas writes a frame's index.
  auto indexed = [](std::string lines) {
    std::string all;
    for (int i = 0; !lines.empty(); ++i) {
      const std::size_t end = lines.find('\n');
      all += std::to_string(i) + "," + lines.substr(0, end + 1);
      lines.erase(0, end + 1);
    }
    return all;
  };
  write_file_atomically(dir / "blanks.txt", text(" ", false, "\r\n"));
  MatrixStore expected;
  ASSERT_EQ(open_matrix_file(expected, dir / "blanks.txt", {}).outcome, OpenOutcome::Opened);
  struct Case {
    const char* name;
    std::string text;
    const char* layout;  // a part of it; "" for none
  };
  const Case cases[] = {
      {"commas.txt", text(",", false, "\n"), "values separated by commas"},
      {"closing_commas.txt", text(",", false, ",\r\n") + "\r\n\r\n",
       "values separated by commas; 2 empty lines at the end left out"},
      {"header.txt", "x1,x2,x3,x4,x5,x6\n" + text(",", false, "\n"),
       "values separated by commas; line 1 is a header, skipped: \"x1,x2,x3,x4,x5,x6\""},
      {"semicolons.txt", text(";", true, "\n"), "values separated by semicolons"},
      {"tabs.txt", text("\t", false, "\n"), ""},
      {"mark.txt", "\xEF\xBB\xBF" + text(" ", false, "\r\n"),
       "a UTF-8 byte-order mark at its start left out"},
      {"index.txt", ",a,b,c,d,e,f\n" + indexed(text(",", false, "\n")),
       "values separated by commas; line 1 is a header, skipped: \",a,b,c,d,e,f\"; column 1 "
       "holds row labels, labels under an empty header corner, left out: the matrix begins at "
       "the file's column 2"},
      {"decimal_commas.txt", text(" ", true, "\n"), ""},
  };
  for (const Case& c : cases) {
    write_file_atomically(dir / c.name, c.text);
    MatrixStore store;
    const OpenResult r = open_matrix_file(store, dir / c.name, {});
    ASSERT_EQ(r.outcome, OpenOutcome::Opened) << c.name << ": " << r.message;
    EXPECT_EQ(r.message, "") << c.name;
    EXPECT_EQ(store.Row_count, kRows) << c.name;
    EXPECT_EQ(store.Col_count, kColumns) << c.name;
    for (int i = 1; i <= kRows + 1; ++i) {
      for (int j = 1; j <= kColumns + 1; ++j) {
        ASSERT_EQ(store.at(i, j), expected.at(i, j)) << c.name << " " << i << "," << j;
      }
    }
    EXPECT_EQ(store.Val_min, expected.Val_min) << c.name;
    EXPECT_EQ(store.Val_max, expected.Val_max) << c.name;
    EXPECT_EQ(store.Val_mean, expected.Val_mean) << c.name;
    if (*c.layout == '\0') {
      EXPECT_EQ(r.layout, "") << c.name;
    } else {
      EXPECT_EQ(r.layout, "The matrix file \"" + (dir / c.name).string() + "\": " + c.layout)
          << c.name;
    }
    EXPECT_EQ(opening_note(r), r.layout) << c.name;
  }
}

// Under a header, what the reading tells is placed in the file's own lines; empty values are
// told in the words of the file's delimiter.
TEST(MatrixFile, TellsPlacesInTheFilesOwnLines) {
  const fs::path dir = fresh_dir("matrix_places");
  std::vector<std::string> lines = {"a;b;c;d;e;f"};
  for (int i = 0; i < 6; ++i) lines.push_back("1;2;3;4;5;6");
  lines[3] = "1;x;3;;5;6";
  write_lines(dir / "m.txt", lines);
  MatrixStore store;
  const OpenResult r = open_matrix_file(store, dir / "m.txt", {});
  ASSERT_EQ(r.outcome, OpenOutcome::Opened) << r.message;
  EXPECT_EQ(store.Row_count, 6);
  EXPECT_EQ(store.at(3, 2), 0.0);
  EXPECT_NE(r.message.find("1 of its 35 values is no number and counts as 0; the first is at line "
                           "4, column 2: \"x\""),
            std::string::npos)
      << r.message;
  EXPECT_NE(r.message.find("1 value is empty (two semicolons in a row, or a semicolon at the "
                           "start of a line) and counts as 0; the first is at line 4, column 4"),
            std::string::npos)
      << r.message;
  EXPECT_EQ(opening_note(r), r.layout + "\n" + r.message);
  // A value too large to compute with, once the constant is removed, at the file's line.
  lines[5] = "1;1e308;3;4;5;6";
  write_lines(dir / "huge.txt", lines);
  const OpenResult huge =
      open_matrix_file(store, dir / "huge.txt", preprocessing_of(false, true, "-1e308"));
  EXPECT_EQ(huge.outcome, OpenOutcome::NotFinite);
  EXPECT_NE(huge.message.find("line 6, column 2"), std::string::npos) << huge.message;
  // Six lines under a header are five rows: no matrix, said with the layout.
  lines.resize(6);
  write_lines(dir / "short.txt", lines);
  const OpenResult short_file = open_matrix_file(store, dir / "short.txt", {});
  EXPECT_EQ(short_file.outcome, OpenOutcome::TooShort);
  EXPECT_NE(short_file.message.find("has 5 lines of values; a matrix needs at least 6"),
            std::string::npos)
      << short_file.message;
  EXPECT_NE(short_file.layout.find("line 1 is a header"), std::string::npos);
}

// A matrix given as values names itself once and says its true shape, however large.
TEST(MatrixFile, MatricesFromValuesAreRefusedByTheirTrueShape) {
  struct Case {
    std::int64_t rows, columns;
    OpenOutcome outcome;
    const char* message;
  };
  const Case cases[] = {
      {3, 8, OpenOutcome::TooShort, "matrix has 3 rows; a matrix needs at least 6"},
      {0, 8, OpenOutcome::TooShort, "matrix has 0 rows; a matrix needs at least 6"},
      {(std::int64_t(1) << 31) + 10, 0, OpenOutcome::TooLarge,
       "matrix is 2147483658 x 0; at most 1000 x 1000 fit (varkon map and Python's varkon.map2d "
       "take any size)"},
      {8, 1001, OpenOutcome::TooLarge,
       "matrix is 8 x 1001; at most 1000 x 1000 fit (varkon map and Python's varkon.map2d take "
       "any size)"},
      {8, 0, OpenOutcome::NoColumns, "matrix has no column"},
  };
  for (const Case& c : cases) {
    MatrixStore store;
    const OpenResult r = matrix_from_values(store, {}, c.rows, c.columns, {}, "matrix", "m");
    EXPECT_EQ(r.outcome, c.outcome) << c.rows;
    EXPECT_EQ(r.message, c.message);
  }
  MatrixStore store;
  std::vector<double> values(48, 1.5);
  values[13] = std::numeric_limits<double>::infinity();
  const OpenResult r = matrix_from_values(store, values, 8, 6, {}, "matrix", "m.png");
  EXPECT_EQ(r.message, "matrix: the value of row 3, column 2 is not finite");
  values[13] = 2.5;
  ASSERT_EQ(matrix_from_values(store, values, 8, 6, {}, "matrix", "m.png").outcome,
            OpenOutcome::Opened);
  EXPECT_EQ(store.at(3, 2), 2.5);
  EXPECT_EQ(store.path, "m.png");  // the outputs are named after the file, not the message's name
  EXPECT_EQ(store.Val_max, 2.5);
}

TEST(MatrixFile, EqualValuesAndThePicture) {
  const fs::path dir = fresh_dir("matrix_picture");
  MatrixStore store;
  write_matrix(dir / "flat.txt", 8, 8, [](int, int) { return 5; });
  open_matrix_file(store, dir / "flat.txt", {});
  EXPECT_EQ(value_label(store.Val_min, '.'), "5.000");
  EXPECT_EQ(value_label(store.Val_max, '.'), "5.001");
  const RgbImage flat = matrix_picture(store, 400, 400);
  for (int y = 0; y < 400; y += 7) {
    for (int x = 0; x < 400; x += 7) ASSERT_EQ(flat.red(x, y), 0);
  }
  // 8 x 8 with cell (i, j) = j: columns 1..8 over 400 pixels, every cell 50 pixels wide.
  write_matrix(dir / "columns.txt", 8, 8, [](int, int j) { return j; });
  open_matrix_file(store, dir / "columns.txt", {});
  const RgbImage picture = matrix_picture(store, 400, 400);
  ASSERT_EQ(picture.width, 400);
  auto column_at = [&](int x) { return std::lround(picture.red(x, 0) / 255.0 * 7) + 1; };
  for (const auto& [x, column] : std::vector<std::pair<int, int>>{
           {0, 1}, {49, 1}, {50, 2}, {99, 2}, {100, 3}, {349, 7}, {350, 8}, {399, 8}}) {
    EXPECT_EQ(column_at(x), column) << x;
  }
  EXPECT_EQ(picture.red(0, 0), 0);
  EXPECT_EQ(picture.red(399, 0), 255);
}

// The pictures' cells: whole pixels each, the matrix's aspect kept, the extremes of the doubles
// drawn as any other range, and a range within the rounding of averages in one grey.
TEST(Pictures, SizesCellsAndRanges) {
  const struct {
    int rows, cols, box_w, box_h;
    int width, height;
  } sizes[] = {
      {48, 48, 400, 400, 384, 384},      // 8 pixels a cell, never a mix of 8 and 9
      {30, 60, 400, 400, 360, 180},      // 1:2 kept, 6 pixels a cell
      {60, 30, 170, 170, 60, 120},       // 2 pixels a cell
      {8, 8, 400, 400, 400, 400},        // 50 pixels a cell
      {1000, 1000, 400, 400, 400, 400},  // more cells than pixels: a pixel a cell's share
      {500, 1000, 400, 400, 400, 200},  {1000, 1000, 1000, 1000, 1000, 1000},
  };
  for (const auto& s : sizes) {
    const PictureSize size = picture_size(s.rows, s.cols, s.box_w, s.box_h);
    EXPECT_EQ(size.width, s.width) << s.rows << "x" << s.cols;
    EXPECT_EQ(size.height, s.height) << s.rows << "x" << s.cols;
  }
  // Each of 48 cells under exactly 8 of 384 pixels.
  std::vector<int> pixels_of(49, 0);
  for (int p = 0; p < 384; ++p) ++pixels_of[std::size_t(cell_under_pixel(p, 384, 48))];
  EXPECT_EQ(std::count(pixels_of.begin() + 1, pixels_of.end(), 8), 48);
  EXPECT_EQ(cell_under_pixel(399, 400, 1000), 999);  // the centre of the last pixel
  EXPECT_EQ(cell_under_pixel(0, 400, 1000), 2);

  const struct {
    double smallest, largest;
    bool one_colour;
  } ranges[] = {
      {0.2192, 0.2192, true},
      {0.2192, std::nextafter(std::nextafter(0.2192, 1.0), 1.0), true},  // 2 ulps of averaging
      {0.2192, 0.21920001, false},  // what averages of four-decimal results can differ by
      {0.2192, 0.2193, false},
      {-1.7e308, 1.7e308, false},
      {0.0, 0.0, true},
      {-1e-300, 1e-300, false},
  };
  for (const auto& r : ranges) {
    EXPECT_EQ(drawn_as_one_colour(r.smallest, r.largest), r.one_colour)
        << r.smallest << " " << r.largest;
  }
  // The overflowing differences, halved, keep their ratio.
  const ScaleDifferences d = scale_differences(0.0, -1.7e308, 1.7e308);
  EXPECT_EQ(d.offset / d.width, 0.5);
}

// A matrix of +-1.7E308 (whose max - min overflows) and one of 30 x 60: the picture is that of
// the matrix, and as wide as twice its height.
TEST(MatrixFile, ThePictureOfExtremeAndOblongMatrices) {
  const fs::path dir = fresh_dir("matrix_picture_extreme");
  MatrixStore store;
  write_matrix(dir / "huge.txt", 12, 12,
               [](int i, int j) { return (i + j) % 2 ? -1.7e308 : 1.7e308; });
  ASSERT_EQ(open_matrix_file(store, dir / "huge.txt", {}).outcome, OpenOutcome::Opened);
  const RgbImage huge = matrix_picture(store, 400, 400);
  ASSERT_EQ(huge.width, 396);      // 33 pixels a cell
  EXPECT_EQ(huge.red(0, 0), 255);  // cell (1, 1): 1.7E308
  EXPECT_EQ(huge.red(33, 0), 0);   // cell (1, 2): -1.7E308
  EXPECT_EQ(huge.red(33, 33), 255);

  write_matrix(dir / "oblong.txt", 30, 60, [](int, int j) { return j; });
  ASSERT_EQ(open_matrix_file(store, dir / "oblong.txt", {}).outcome, OpenOutcome::Opened);
  const RgbImage oblong = matrix_picture(store, 400, 400);
  EXPECT_EQ(oblong.width, 2 * oblong.height);
  EXPECT_EQ(oblong.width, 360);
}

// ---- File list ---------------------------------------------------------------------------------

TEST(FileList, FindsMatrixFilesDepthFirst) {
  const fs::path dir = fresh_dir("file_list");
  for (const char* sub : {"b", "b/inner", "run METHOD=1", "c"}) fs::create_directories(dir / sub);
  for (const char* f : {"a.txt", "b/x.txt", "b/inner/y.txt", "b/z.TXT", "c.txt",
                        "run METHOD=1/out.txt", "c/w.txt.bak", "d_METHOD=2_map.txt"}) {
    write_lines(dir / f, {"1"});
  }
  fs::create_directory_symlink(dir / "b", dir / "link");
  std::vector<std::string> list;
  Find_txt_files(dir, ".txt", list);
  std::vector<std::string> expected;
  for (const char* f : {"a.txt", "b/inner/y.txt", "b/x.txt", "c.txt"}) {
    expected.push_back((dir / f).string());
  }
  EXPECT_EQ(list, expected);
  EXPECT_EQ(normalise_file_number(0, 4), 1);
  EXPECT_EQ(normalise_file_number(5, 4), 1);
  EXPECT_EQ(normalise_file_number(3, 4), 3);
}

// With images the batch lists pictures and .npy files where their names fall, never the
// Launcher's own pictures of a run; without, they are what the passed-over note counts, with
// the way to have them mapped.
TEST(FileList, ImagesAreListedWithTheMatricesButNeverTheLaunchersOwnPictures) {
  const fs::path dir = fresh_dir("file_list_images");
  fs::create_directories(dir / "sub");
  for (const char* f :
       {"a.txt", "b.PNG", "c.npy", "d.jpeg", "e.tif", "f.csv", "g.gif", "sub/h.bmp", "sub/i.txt",
        "a_Varkon2D(4)_Init_CIR_R_8n8_S(6)_R(5)_IC(81)_DL(1)_Nth(1)_Ep1(4)_Ep2(1)_METHOD=1.png",
        "a_Form_Init_CIR_R_8n8_S(6)_R(5)_IC(81)_DL(1)_Nth(1)_Ep1(4)_Ep2(1)_METHOD=1.bmp",
        "b_PNG_NS_NoRot_RC8n8_S6_2DR5_IC81_CC1_DL1_NP1_Varkon(4)_Varkon(1)_METHOD=1.txt"}) {
    write_lines(dir / f, {"1"});
  }
  struct Case {
    bool images;
    std::vector<std::string> listed;
    std::string passed;  // the start of other_data_files' text, "" for none
    const char* hint;    // in it, or "" for nothing more
  };
  const Case cases[] = {
      {false,
       {"a.txt", "sub/i.txt"},
       "7 files of the folder, \"",
       "; --images maps the pictures (PNG, TIFF, JPEG, BMP) and NumPy .npy files too"},
      {true,
       {"a.txt", "b.PNG", "c.npy", "d.jpeg", "e.tif", "sub/h.bmp", "sub/i.txt"},
       "2 files of the folder, \"",
       ", pictures (PNG, TIFF, JPEG, BMP) and NumPy .npy files"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> list;
    find_matrix_files(dir, c.images, list);
    std::vector<std::string> expected;
    for (const std::string& f : c.listed) expected.push_back((dir / f).string());
    EXPECT_EQ(list, expected) << c.images;
    const std::string passed = other_data_files(dir, c.images);
    EXPECT_EQ(passed.rfind(c.passed, 0), 0u) << passed;
    EXPECT_EQ(passed.find("METHOD="), std::string::npos) << passed;
    EXPECT_NE(passed.find(c.hint), std::string::npos) << passed;
  }
  // The window's list is the .txt files alone, as always.
  std::vector<std::string> text_only;
  Find_txt_files(dir, ".txt", text_only);
  EXPECT_EQ(text_only,
            (std::vector<std::string>{(dir / "a.txt").string(), (dir / "sub/i.txt").string()}));
  const fs::path clean = fresh_dir("file_list_clean");
  write_lines(clean / "m.txt", {"1"});
  EXPECT_EQ(other_data_files(clean, false), "");
}

// ---- Names -------------------------------------------------------------------------------------

RunParameters example_run() {
  RunParameters p;
  p.matrix_path = "/data/img.txt";
  p.mean_text = "0.125000";
  p.constant_text = "2";
  p.Row_count = 100;
  p.Col_count = 100;
  p.S_text = "6";
  p.R_text = "5";
  p.DL_text = "1";
  p.Nth_text = "30";
  p.Int_count = 81;
  p.ep1 = "4";
  p.ep2 = "1";
  p.method_line = "METHOD=1";
  return p;
}

TEST(RunNames, RunTagAndResultListName) {
  RunParameters p = example_run();
  EXPECT_EQ(Make_run_tag(p, "LI_2D"),
            "/data/img_LI_2D_Init_CIR_R_100n100_S(6)_R(5)_IC(81)_DL(1)_Nth(30)_Ep1(4)_Ep2(1)_"
            "METHOD=1.txt");
  EXPECT_EQ(result_list_file_name(p),
            "/data/img_NS_NoRot_RC100n100_S6_2DR5_IC81_CC1_DL1_NP30_Varkon(4)_Varkon(1)_"
            "METHOD=1.txt");
  p.remove_mean = true;
  EXPECT_NE(Make_run_tag(p, "W").find("_W_Init_RemM(0_125000)_CIR_R_"), std::string::npos);
  EXPECT_EQ(result_list_file_name(p).find("/data/img_DelSr_NoRot_RC"), 0u);
  p.remove_constant = true;
  p.constant_text = "1,5";
  p.kernel = KernelType::SQCo_R;
  EXPECT_NE(Make_run_tag(p, "W").find("_W_RemM(0_125000)_RemC(1_5)_SQCo_R_"), std::string::npos);
  EXPECT_EQ(Make_run_tag(p, "W").find("Init_"), std::string::npos);
  // Dots in the folder stay, so the outputs land beside the matrix file; the file name's go.
  p = example_run();
  p.matrix_path = "/runs/run.1/img.v2.txt";
  p.ep1 = "4,0";
  EXPECT_EQ(Make_run_tag(p, "Varkon2D(4,0)"),
            "/runs/run.1/img_v2_Varkon2D(4_0)_Init_CIR_R_100n100_S(6)_R(5)_IC(81)_DL(1)_Nth(30)_"
            "Ep1(4_0)_Ep2(1)_METHOD=1.txt");
  EXPECT_EQ(result_list_file_name(p).find("/runs/run.1/img.v2_NS_NoRot"), 0u);
  EXPECT_EQ(bitmap_name("/a/b_Form_x.txt"), "/a/b_Form_x.bmp");
}

// A picture's or an array's outputs keep its kind in their names: photo.png, photo.tif and
// photo.txt beside each other each keep maps of their own, every one carrying "METHOD=" (which
// keeps it out of a later list) and ending in ".txt" (".bmp" and ".png" for its pictures).
TEST(RunNames, OtherKindsKeepTheirExtensionInTheName) {
  struct Case {
    const char* matrix;
    const char* tag;   // Make_run_tag's file name up to the run's fields
    const char* list;  // result_list_file_name's up to its suffix
  };
  const Case cases[] = {
      {"/d/photo.txt", "/d/photo_LI_2D_Init_", "/d/photo_NS_NoRot_RC"},
      {"/d/photo.png", "/d/photo_png_LI_2D_Init_", "/d/photo_png_NS_NoRot_RC"},
      {"/d/photo.tif", "/d/photo_tif_LI_2D_Init_", "/d/photo_tif_NS_NoRot_RC"},
      {"/d/scan.v2.JPG", "/d/scan_v2_JPG_LI_2D_Init_", "/d/scan.v2_JPG_NS_NoRot_RC"},
      {"/d/run.1/a.npy", "/d/run.1/a_npy_LI_2D_Init_", "/d/run.1/a_npy_NS_NoRot_RC"},
  };
  for (const Case& c : cases) {
    RunParameters p = example_run();
    p.matrix_path = c.matrix;
    const std::string tag = Make_run_tag(p, "LI_2D");
    const std::string list = result_list_file_name(p);
    EXPECT_EQ(tag.rfind(c.tag, 0), 0u) << tag;
    EXPECT_EQ(list.rfind(c.list, 0), 0u) << list;
    for (const std::string& name : {tag, list, bitmap_name(Make_run_tag(p, "Form"))}) {
      EXPECT_TRUE(is_launcher_output(name)) << name;
    }
    EXPECT_EQ(tag.substr(tag.size() - 4), ".txt");
    EXPECT_EQ(bitmap_name(tag).substr(tag.size() - 4), ".bmp");
  }
}

// ---- Series files and result maps --------------------------------------------------------------

// No calculator processes: the tests play them by writing result files themselves. What was
// started is recorded, and the failures to report are set by the test.
class NoProcesses : public platform::WorkerLauncher {
 public:
  std::vector<std::vector<fs::path>> starts;
  std::vector<std::string> failures;
  std::string name() const override { return "none"; }
  int max_workers() const override { return 30; }
  void start(const std::vector<fs::path>& folders, const platform::WorkerLaunch&) override {
    starts.push_back(folders);
  }
  int running() override { return 0; }
  std::vector<std::string> take_failures() override {
    std::vector<std::string> out;
    out.swap(failures);
    return out;
  }
  void cancel() override {}
  double cpu_seconds() const override { return 0.0; }
};

struct Run {
  fs::path exe_dir;
  MatrixStore store;
  Kernel kernel;
  Estimate estimate;
  NoProcesses* processes;  // owned by `folders`
  WorkerFolderExecutor folders;
  explicit Run(const fs::path& dir,
               std::unique_ptr<NoProcesses> owned = std::make_unique<NoProcesses>())
      : exe_dir(dir), processes(owned.get()), folders(std::move(owned), dir) {}
  // "Clone", "Generating files" and "Run_ALL" through the worker-folder protocol; returns what
  // prepare kept.
  long write_series(WorkerFolderExecutor* executor = nullptr, bool resume = false) {
    WorkerFolderExecutor& on = executor ? *executor : folders;
    SeriesPlan plan;
    plan.estimate = estimate;
    plan.resume = resume;
    const long kept = on.prepare(plan);
    cut_series(store, kernel, estimate,
               [&](long t, std::span<const double> values) { on.add_series(t, values); });
    on.start();
    return kept;
  }
  // The worker of position n (from 1) in the 9 positions of two workers, 5 and 4.
  static int worker_of(int n) { return n <= 5 ? 1 : 2; }
  fs::path result_of(int n) const {
    return worker_folder(exe_dir, worker_of(n)) / "DATA_RESULT" /
           (std::to_string(n) + "_Data_Result.txt");
  }
  // What a calculator leaves for position n: its result file and the record of the series
  // file it computed it from.
  void calculator_writes(int n, const std::vector<std::string>& lines) const {
    const fs::path folder = worker_folder(exe_dir, worker_of(n));
    const std::string series = std::to_string(n) + "_Data.txt";
    write_vouched_result(folder, series.substr(0, series.size() - 4) + "_Result.txt", lines, series,
                         file_checksum(folder / "DATA" / series));
  }
};

// Position n's line as a calculator writes it: 0,n000 then 0,5000.
std::string result_of_position(int n) {
  return result_line_of_texts("0," + std::to_string(n) + "000", "0,5000", ',');
}

std::unique_ptr<Run> prepare_run(const std::string& name, int size, Kernel kernel,
                                 const std::string& S, const std::string& nth) {
  auto run = std::make_unique<Run>(fresh_dir(name));
  fs::create_directories(run->exe_dir / "Varkon_for_copy");
  write_lines(run->exe_dir / "Varkon_for_copy" / "Varkon", {"#!/bin/sh"});
  write_matrix(run->exe_dir / "m.txt", size, size, [](int i, int j) { return i * 100 + j; });
  open_matrix_file(run->store, run->exe_dir / "m.txt", {});
  run->kernel = std::move(kernel);
  run->estimate =
      Estimating_values({S, std::to_string(run->kernel.R), "1", nth, run->kernel.type, size, size});
  return run;
}

TEST(WorkerFolders, PositionsGoToTheWorkersInConsecutiveBlocks) {
  const struct {
    std::vector<int> files;  // per worker
    std::vector<int> expected;
  } cases[] = {
      {{5, 4}, {1, 1, 1, 1, 1, 2, 2, 2, 2}},
      {{1}, {1}},
      {{1, 1, 1}, {1, 2, 3}},
      {{2, 0, 1}, {1, 1, 3}},  // a worker with nothing is passed over
  };
  for (const auto& c : cases) {
    Estimate e;
    e.Nth = int(c.files.size());
    e.N_Files = long(c.expected.size());
    for (std::size_t k = 0; k < c.files.size(); ++k) e.Files_per_worker[k + 1] = c.files[k];
    EXPECT_EQ(workers_of_positions(e), c.expected);
  }
}

TEST(SeriesFiles, OneFilePerPositionInConsecutiveBlocks) {
  auto run = prepare_run("series", 12, build_kernel(KernelType::CIR_R, 1), "6", "2");
  ASSERT_EQ(run->estimate.refusal, "");
  ASSERT_EQ(run->estimate.N_Files, 9);  // positions 1, 7, 13 on each axis
  EXPECT_EQ(run->estimate.Files_per_worker[1], 5);
  EXPECT_EQ(run->estimate.Files_per_worker[2], 4);
  run->write_series();
  const fs::path data1 = worker_folder(run->exe_dir, 1) / "DATA";
  const fs::path data2 = worker_folder(run->exe_dir, 2) / "DATA";
  for (int n = 1; n <= 9; ++n) {
    EXPECT_EQ(fs::exists((n <= 5 ? data1 : data2) / (std::to_string(n) + "_Data.txt")), true) << n;
  }
  // Position 1 at (1, 1): the cross (0,0), (1,0), (0,1), (-1,0), (0,-1), mirrored into the matrix.
  EXPECT_EQ(read_lines(data1 / "1_Data.txt"),
            (std::vector<std::string>{"1.01000000000000E+0002", "1.02000000000000E+0002",
                                      "2.01000000000000E+0002", "1.01000000000000E+0002",
                                      "1.01000000000000E+0002"}));
  // Position 3 at column 13, row 1: column 13 reads column 12, column 14 column 11.
  EXPECT_EQ(read_lines(data1 / "3_Data.txt")[0], "1.12000000000000E+0002");
  EXPECT_EQ(read_lines(data1 / "3_Data.txt")[1], "1.11000000000000E+0002");
  // Position 6 is the third of the second row of positions: row 7, column 13.
  EXPECT_EQ(read_lines(data2 / "6_Data.txt")[0], "7.12000000000000E+0002");
  // Without the worker folder, generation stops with an error naming it.
  fs::remove_all(worker_folder(run->exe_dir, 2));
  const std::vector<double> values(5, 1.0);
  try {
    run->folders.add_series(6, values);
    FAIL() << "a series went nowhere";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("2_Potok"), std::string::npos) << error.what();
  }
}

// The 4 x 4 example: a one-cell kernel, S = 2, DL = 1: positions at 1, 3, 5 on each axis;
// position 5 reflects to 4, so rows and columns 1, 3 and 4 carry values and row 2 and column 2
// keep 0.
TEST(ResultMaps, OneCellKernelOnFourByFour) {
  Kernel one{KernelType::CIR_R, 1, {0}, {0}};
  auto run = prepare_run("maps_4x4", 6, one, "2", "2");
  run->store.Row_count = run->store.Col_count = 4;  // measured as 4 x 4
  run->estimate = Estimating_values({"2", "1", "1", "2", KernelType::CIR_R, 4, 4});
  ASSERT_EQ(run->estimate.N_Files, 9);
  std::vector<ResultValues> values;
  for (int t = 0; t < 9; ++t) values.push_back({(t + 1) / 10.0, 0.5, -double(t)});
  ResultMaps maps;
  assemble_maps(maps, values, run->kernel, run->estimate, 4, 4);
  const int at[] = {1, 3, 4};
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      const int t = a * 3 + b;  // positions row by row
      EXPECT_DOUBLE_EQ(maps.Map_Ep1.at(at[a], at[b]), 0.1 * (t + 1)) << a << b;
      EXPECT_EQ(maps.Map_LI.at(at[a], at[b]), -t);
      EXPECT_EQ(maps.cover(at[a], at[b]), 1);
    }
  }
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(maps.cover(2, k), 0);
    EXPECT_EQ(maps.cover(k, 2), 0);
    EXPECT_EQ(maps.Map_Ep1.at(2, k), 0.0);
  }
  EXPECT_DOUBLE_EQ(maps.Map_Ep1.range.smallest, 0.1);
  EXPECT_DOUBLE_EQ(maps.Map_Ep1.range.largest, 0.9);
  EXPECT_EQ(maps.Map_Ep2.range.smallest, 0.5);  // all equal: the range gets 0.001
  EXPECT_EQ(maps.Map_Ep2.range.largest, 0.501);
  EXPECT_EQ(maps.Map_LI.range.smallest, -8.0);  // uncovered zeros take no part
  EXPECT_EQ(maps.Map_LI.range.largest, 0.0);
  const RangeTexts labels = range_texts(maps, '.');
  EXPECT_EQ(labels.ep2_smallest, "0.500");
  EXPECT_EQ(labels.ep2_largest, "0.501");
  EXPECT_EQ(labels.negated_li_smallest, "0.000");
  EXPECT_EQ(labels.negated_li_largest, "8.000");
}

TEST(ResultMaps, RoundTripThroughTheWorkerFolders) {
  auto run = prepare_run("round_trip", 12, build_kernel(KernelType::CIR_R, 1), "6", "2");
  run->write_series();
  // Fake calculators: position n's entropies 0.n and 0.5, its inertia (0.5 - 0.n) / 0.5.
  for (int n = 1; n <= 9; ++n) run->calculator_writes(n, {result_of_position(n)});
  EXPECT_EQ(run->folders.done(), 9);
  std::vector<std::string> list;
  const auto results = run->folders.results();
  for (std::size_t t = 0; t < results.size(); ++t) {
    list.push_back(result_list_line(run->estimate, long(t), results[t]));
  }
  ASSERT_EQ(list.size(), 9u);
  EXPECT_EQ(list[0], "1 0.1000 0.5000  0.8000");  // S x 0 + NN, commas made dots
  EXPECT_EQ(list[8].substr(0, 3), "49 ");         // 6 x 8 + 1

  ResultMaps maps;
  assemble_maps(maps, results, run->kernel, run->estimate, 12, 12);
  // By hand: cell (1, 1) is covered by position 1 three times (centre, and the two offsets
  // mirrored from column 0 and row 0): the mean is position 1's value.
  EXPECT_EQ(maps.cover(1, 1), 3);
  EXPECT_DOUBLE_EQ(maps.Map_Ep1.at(1, 1), 0.1);
  // Cell (1, 12) is reached from position 3 (column 13) three times: the centre (column 13
  // mirrored to 12), the cell to its left (12) and the cell above (row 0 mirrored to 1).
  EXPECT_EQ(maps.cover(1, 12), 3);
  EXPECT_DOUBLE_EQ(maps.Map_Ep1.at(1, 12), 0.3);
  // Cell (7, 7) is the centre of position 5 and nothing else.
  EXPECT_EQ(maps.cover(7, 7), 1);
  EXPECT_DOUBLE_EQ(maps.Map_LI.at(7, 7), 0.0);
  // Cell (4, 4) no kernel reaches.
  EXPECT_EQ(maps.cover(4, 4), 0);

  const fs::path file = run->exe_dir / "map.txt";
  write_map_file(file, maps.Map_Ep1, 12, 12, false);
  const auto lines = read_lines(file);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0].substr(0, 26), "1.0000E-0001\t1.0000E-0001\t");
  EXPECT_EQ(std::count(lines[3].begin(), lines[3].end(), '\t'), 11);
  EXPECT_NE(lines[3].find("0.0000E+0000"), std::string::npos);
  EXPECT_EQ(read_file_bytes(file).substr(0, 13), "1.0000E-0001\t");
  EXPECT_EQ(read_file_bytes(file).find("\r\n"), 12u * 13 - 1);
  write_map_file(file, maps.Map_LI, 12, 12, true);
  EXPECT_EQ(read_lines(file)[0].substr(0, 13), "-8.0000E-0001");

  // The images: uncovered cells clamp to black instead of wrapping around.
  const RgbImage image = map_picture(maps.Map_Ep1, 12, 12, 170, 170, false);
  EXPECT_EQ(image.width, 168);    // 14 pixels a cell
  EXPECT_EQ(image.red(0, 0), 0);  // (1, 1) holds the smallest value
  const RgbImage negated = map_picture(maps.Map_LI, 12, 12, 170, 170, true);
  EXPECT_EQ(negated.red(0, 0), 0);  // the largest inertia is the smallest of its negation
}

// A map whose values differ only by the rounding of their averages (a constant matrix's
// 0.2192 +- 1 ulp) is one grey, plain or negated; one whose values truly differ is not.
TEST(ResultMaps, ANearConstantMapIsDrawnInOneGrey) {
  Map map;
  const double v = 0.2192;
  for (int i = 1; i <= 48; ++i) {
    for (int j = 1; j <= 48; ++j) {
      map.at(i, j) = (i * 7 + j) % 3 == 0   ? std::nextafter(v, 1.0)
                     : (i * 7 + j) % 3 == 1 ? std::nextafter(v, 0.0)
                                            : v;
    }
  }
  map.range = {std::nextafter(v, 0.0), std::nextafter(v, 1.0)};
  auto greys = [](const RgbImage& image) {
    std::set<int> levels;
    for (std::size_t p = 0; p < image.rgb.size(); p += 3) levels.insert(image.rgb[p]);
    return levels;
  };
  for (bool negated : {false, true}) {
    const RgbImage image = map_picture(map, 48, 48, 400, 400, negated);
    EXPECT_EQ(image.width, 384);
    EXPECT_EQ(greys(image).size(), 1u) << negated;
  }
  map.at(5, 5) = 0.2193;
  map.range.largest = 0.2193;
  EXPECT_GT(greys(map_picture(map, 48, 48, 400, 400, false)).size(), 1u);
}

TEST(WorkerFolders, MissingOrEmptyResultFilesAreNamed) {
  auto run = prepare_run("missing_result", 12, build_kernel(KernelType::CIR_R, 1), "6", "2");
  run->write_series();
  for (int n = 1; n <= 9; ++n) {
    if (n != 7) run->calculator_writes(n, {result_of_position(n)});
  }
  try {
    run->folders.results();
    FAIL();
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.find("The result file of position 7, "), 0u) << text;
    EXPECT_NE(text.find("2_Potok/DATA_RESULT/7_Data_Result.txt\", is missing"), std::string::npos)
        << text;
  }
  write_lines(worker_folder(run->exe_dir, 2) / "DATA_RESULT" / "7_Data_Result.txt", {});
  write_lines(worker_folder(run->exe_dir, 2) / "DATA_RESULT" / "9_Data_Result.txt", {});
  try {
    run->folders.results();
    FAIL();
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("7_Data_Result.txt\", is empty"), std::string::npos) << text;
    EXPECT_NE(text.find("2 positions have no result: 7 9"), std::string::npos) << text;
  }
  // A calculator that recorded why it computed no result: the reason comes with the position.
  fs::remove(worker_folder(run->exe_dir, 2) / "DATA_RESULT" / "7_Data_Result.txt");
  fs::remove(worker_folder(run->exe_dir, 2) / "DATA_RESULT" / "9_Data_Result.txt");
  write_result_failure(worker_folder(run->exe_dir, 2), "7_Data_Result.txt",
                       "The series values are too large for the network");
  try {
    run->folders.results();
    FAIL();
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("7_Data_Result.txt\", is missing: its calculator could not compute it: "
                        "The series values are too large for the network\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n1 of them failed in their calculators"), std::string::npos) << text;
  }
}

// A worker that was killed may have left its results whole, one not yet recorded, or lines of
// another run: a retry computes again, in that worker's own folder, every position without a
// trusted result, and keeps the others.
TEST(WorkerFolders, ARetryComputesAgainWhatAKilledWorkerLeftUntrusted) {
  auto run = prepare_run("retry_killed", 12, build_kernel(KernelType::CIR_R, 1), "6", "2");
  run->write_series();
  for (int n = 1; n <= 9; ++n) run->calculator_writes(n, {result_of_position(n)});
  run->calculator_writes(6, {result_of_position(6), result_of_position(1)});
  // Killed after writing position 8's result, before its record.
  fs::remove(result_source_file(worker_folder(run->exe_dir, 2), "8_Data_Result.txt"));
  run->processes->failures = {"Worker 2: ended by signal 9"};
  try {
    run->folders.results();
    FAIL() << "a killed worker's results were all taken";
  } catch (const ResultsMissing& e) {
    const std::string text = e.what();
    EXPECT_EQ(e.missing, 2);
    EXPECT_NE(text.find("6_Data_Result.txt\", holds 2 lines"), std::string::npos) << text;
    EXPECT_NE(text.find("2 positions have no result: 6 8"), std::string::npos) << text;
    EXPECT_NE(text.find("Worker 2: ended by signal 9"), std::string::npos) << text;
  }
  run->folders.restart_missing();
  ASSERT_EQ(run->processes->starts.size(), 2u);
  EXPECT_EQ(run->processes->starts[1], std::vector<fs::path>{worker_folder(run->exe_dir, 2)});
  const fs::path data = worker_folder(run->exe_dir, 2) / "DATA";
  EXPECT_TRUE(fs::exists(data / "6_Data.txt"));
  EXPECT_TRUE(fs::exists(data / "8_Data.txt"));
  EXPECT_FALSE(fs::exists(data / "7_Data.txt"));  // trusted: not computed again
  EXPECT_FALSE(fs::exists(run->result_of(8)));    // neither counted as arrived nor read
  EXPECT_EQ(run->folders.done(), 7);
  run->calculator_writes(6, {result_of_position(6)});
  run->calculator_writes(8, {result_of_position(8)});
  EXPECT_EQ(run->folders.done(), 9);
  const auto values = run->folders.results();
  ASSERT_EQ(values.size(), 9u);
  EXPECT_EQ(result_line(values[7]), result_of_position(8));
}

// A worker that ends normally but leaves a line no calculator writes fails that position, named
// as a missing result is; the line never goes into the maps.
TEST(WorkerFolders, AResultLineNoCalculatorWritesFailsItsPosition) {
  const struct {
    std::vector<std::string> lines;
    std::string told;
  } cases[] = {
      {{"0,54"}, "reads \"0,54\""},
      {{"garbage"}, "reads \"garbage\""},
      {{""}, "reads \"\""},
      {{}, "is empty"},
      {{"0,5463 0,5500  0,9999"}, "reads \"0,5463 0,5500  0,9999\""},
  };
  int i = 0;
  for (const auto& c : cases) {
    auto run = prepare_run("impossible_" + std::to_string(i++), 12,
                           build_kernel(KernelType::CIR_R, 1), "6", "2");
    run->write_series();
    for (int n = 1; n <= 9; ++n) run->calculator_writes(n, {result_of_position(n)});
    run->calculator_writes(3, c.lines);
    try {
      run->folders.results();
      FAIL() << c.told;
    } catch (const ResultsMissing& e) {
      const std::string text = e.what();
      EXPECT_EQ(e.missing, 1) << text;
      EXPECT_EQ(text.find("The result file of position 3, "), 0u) << text;
      EXPECT_NE(text.find("3_Data_Result.txt\", " + c.told), std::string::npos) << text;
    }
  }
}

// On a resume a recorded result is kept only when it is whole, possible and its own position's;
// anything else is computed again and told once, with the first place.
TEST(WorkerFolders, AResumeKeepsOnlyResultsWrittenWholeForTheirOwnPosition) {
  const auto record_of = [](const varkon::Run& run, int n) {
    return result_source_file(worker_folder(run.exe_dir, varkon::Run::worker_of(n)),
                              std::to_string(n) + "_Data_Result.txt");
  };
  const struct {
    const char* name;
    std::function<void(varkon::Run&)> change;
    std::string told;
  } cases[] = {
      {"values", [](varkon::Run& r) { r.calculator_writes(5, {"7,0000 9,0000  0,2222"}); },
       "reads \"7,0000 9,0000  0,2222\""},
      {"inertia", [](varkon::Run& r) { r.calculator_writes(5, {"0,5000 0,2500  0,1234"}); },
       "reads \"0,5000 0,2500  0,1234\""},
      {"placeholder", [](varkon::Run& r) { r.calculator_writes(5, {"0 0  0"}); },
       "reads \"0 0  0\""},
      // Its control bytes reach no terminal.
      {"control bytes", [](varkon::Run& r) { r.calculator_writes(5, {"\x1b[2J0,5\x7f"}); },
       "reads \"\\x1b[2J0,5\\x7f\""},
      {"appended",
       [](varkon::Run& r) {
         r.calculator_writes(5, {result_of_position(5), result_of_position(2)});
       },
       "holds 2 lines"},
      {"edited", [](varkon::Run& r) { write_lines(r.result_of(5), {result_of_position(2)}); },
       "was changed after it was written"},
      {"copy",
       [](varkon::Run& r) {
         fs::copy_file(r.result_of(4), r.result_of(5), fs::copy_options::overwrite_existing);
       },
       "was changed after it was written"},
      {"copy with its record",
       [&](varkon::Run& r) {
         fs::copy_file(r.result_of(4), r.result_of(5), fs::copy_options::overwrite_existing);
         fs::copy_file(record_of(r, 4), record_of(r, 5), fs::copy_options::overwrite_existing);
       },
       "is the result of \"4_Data.txt\""},
      {"copy with its result checksum",
       [&](varkon::Run& r) {
         // 4's result over 5's, and 4's result checksum into 5's record: every line of the
         // record but the one over both then holds.
         fs::copy_file(r.result_of(4), r.result_of(5), fs::copy_options::overwrite_existing);
         std::vector<std::string> forged = read_lines(record_of(r, 5));
         forged[2] = read_lines(record_of(r, 4))[2];
         write_lines(record_of(r, 5), forged);
       },
       "is not the result its record vouches for with this position's series"},
      {"older record",
       [&](varkon::Run& r) {
         std::vector<std::string> lines = read_lines(record_of(r, 5));
         lines.pop_back();
         write_lines(record_of(r, 5), lines);
       },
       "has a record without the checksum over its series and result (an older "
       "calculator's)"},
      {"link",
       [](varkon::Run& r) {
         fs::remove(r.result_of(5));
         fs::create_symlink(r.result_of(4), r.result_of(5));
       },
       "is a link, not a result file of its own"},
      {"no record", [&](varkon::Run& r) { fs::remove(record_of(r, 5)); },
       "has no record of the series it was computed from"},
      {"another series",
       [](varkon::Run& r) {
         write_lines(worker_folder(r.exe_dir, 1) / "DATA" / "5_Data.txt",
                     {"1", "2", "3", "4", "5"});
         r.calculator_writes(5, {result_of_position(5)});
       },
       "was computed from another series than this position's"},
  };
  for (const auto& c : cases) {
    auto run = prepare_run(std::string("resume_") + c.name, 12, build_kernel(KernelType::CIR_R, 1),
                           "6", "2");
    run->write_series();
    for (int n = 1; n <= 9; ++n) run->calculator_writes(n, {result_of_position(n)});
    c.change(*run);
    run->folders.cancel();
    WorkerFolderExecutor again(std::make_unique<NoProcesses>(), run->exe_dir);
    EXPECT_EQ(run->write_series(&again, true), 8) << c.name;
    EXPECT_EQ(again.resume_note(),
              "1 recorded result is computed again, not kept: position 5 in \"" +
                  run->result_of(5).string() + "\" " + c.told)
        << c.name;
    const fs::path data = worker_folder(run->exe_dir, 1) / "DATA";
    EXPECT_TRUE(fs::exists(data / "5_Data.txt")) << c.name;
    EXPECT_FALSE(fs::exists(data / "4_Data.txt")) << c.name;
    EXPECT_EQ(again.done(), 8) << c.name;
  }
}

// The series of kept positions are deleted, yet a later resume still tells their results from
// another series': the checksums of what was written are recorded in the worker area.
TEST(WorkerFolders, KeptResultsStayCheckableWithoutTheirSeries) {
  auto run = prepare_run("resume_twice", 12, build_kernel(KernelType::CIR_R, 1), "6", "2");
  run->write_series();
  for (int n = 1; n <= 8; ++n) run->calculator_writes(n, {result_of_position(n)});
  run->folders.cancel();
  {
    WorkerFolderExecutor again(std::make_unique<NoProcesses>(), run->exe_dir);
    EXPECT_EQ(run->write_series(&again, true), 8);
    EXPECT_EQ(again.resume_note(), "");
    EXPECT_FALSE(fs::exists(worker_folder(run->exe_dir, 1) / "DATA" / "1_Data.txt"));
    again.cancel();
  }
  // Another run's result and record for position 1, copied in whole: its series was another.
  const fs::path other = run->exe_dir / "other";
  fs::create_directories(other / "DATA");
  fs::create_directories(other / "DATA_RESULT");
  write_lines(other / "DATA" / "1_Data.txt", {"9", "9", "9", "9", "9"});
  write_vouched_result(other, "1_Data_Result.txt", {result_of_position(1)}, "1_Data.txt",
                       file_checksum(other / "DATA" / "1_Data.txt"));
  const fs::path folder = worker_folder(run->exe_dir, 1);
  fs::copy_file(other / "DATA_RESULT" / "1_Data_Result.txt", run->result_of(1),
                fs::copy_options::overwrite_existing);
  fs::copy_file(result_source_file(other, "1_Data_Result.txt"),
                result_source_file(folder, "1_Data_Result.txt"),
                fs::copy_options::overwrite_existing);
  WorkerFolderExecutor third(std::make_unique<NoProcesses>(), run->exe_dir);
  EXPECT_EQ(run->write_series(&third, true), 7);
  EXPECT_NE(third.resume_note().find("1 recorded result is computed again, not kept: position 1 "),
            std::string::npos)
      << third.resume_note();
}

// The count of results so far looks only for what it has not counted: kept results once, then
// each worker's positions in the order its calculator takes them. A file that gets no result
// does not hold the count back, and what a retry removes is no longer counted.
TEST(WorkerFolders, ProgressCountsOnlyWhatArrivedSinceTheLastLook) {
  auto run = prepare_run("progress", 12, build_kernel(KernelType::CIR_R, 1), "6", "2");
  run->write_series();
  EXPECT_EQ(run->folders.done(), 0);
  run->calculator_writes(1, {result_of_position(1)});
  run->calculator_writes(2, {result_of_position(2)});
  run->calculator_writes(6, {result_of_position(6)});
  EXPECT_EQ(run->folders.done(), 3);
  // What was counted is not looked at again, nor are files no position of the run has.
  write_lines(worker_folder(run->exe_dir, 1) / "DATA_RESULT" / "77_Data_Result.txt", {"x"});
  EXPECT_EQ(run->folders.done(), 3);
  // Position 3 is refused by its calculator, which goes on with 4.
  run->calculator_writes(4, {"garbage"});
  EXPECT_EQ(run->folders.done(), 4);
  for (int n : {5, 7, 8, 9}) run->calculator_writes(n, {result_of_position(n)});
  EXPECT_EQ(run->folders.done(), 8);
  EXPECT_THROW(run->folders.results(), ResultsMissing);
  run->folders.restart_missing();  // 3 and 4 again; 4's line is removed
  EXPECT_FALSE(fs::exists(run->result_of(4)));
  EXPECT_EQ(run->folders.done(), 7);
  run->calculator_writes(4, {result_of_position(4)});
  run->calculator_writes(3, {result_of_position(3)});
  EXPECT_EQ(run->folders.done(), 9);
}

TEST(ResultMaps, ElapsedTimeDropsWholeDays) {
  EXPECT_EQ(elapsed_minutes_text(90, '.'), "Time[min]=1.50");
  EXPECT_EQ(elapsed_minutes_text(25 * 3600, '.'), "Time[min]=60.00");
  EXPECT_EQ(elapsed_minutes_text(3 * 3600 + 61.7, ','), "Time[min]=181,02");
}

// The progress line the batch prints and the window shows: the time left only once this run
// has computed a position and some are left, at the pace of the positions it computed.
TEST(RunProgress, ProgressLineAndTheTimeLeft) {
  struct Case {
    long done, total, kept;
    double seconds, computing;
    const char* text;
  };
  const Case cases[] = {
      {0, 144, 0, 3.2, 1.0, "0 of 144 positions finished, 3 s"},
      {12, 144, 0, 35.4, 30.0, "12 of 144 positions finished, 35 s, about 5 min 30 s left"},
      // A resume's kept positions cost nothing: the pace is that of the 4 computed.
      {44, 49, 40, 10.0, 8.0, "44 of 49 positions finished, 10 s, about 10 s left"},
      {40, 49, 40, 6.0, 5.0, "40 of 49 positions finished, 6 s"},
      {49, 49, 0, 61.0, 60.0, "49 of 49 positions finished, 61 s"},
      // The seconds as "%.0f" prints them: ties to the even number.
      {1, 9, 0, 2.5, 2.0, "1 of 9 positions finished, 2 s, about 16 s left"},
      {1, 9, 0, 3.5, 2.0, "1 of 9 positions finished, 4 s, about 16 s left"},
      {1, 100001, 0, 60.0, 60.0, "1 of 100001 positions finished, 60 s, about 1666 h 40 min left"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(progress_text(c.done, c.total, c.kept, c.seconds, c.computing), c.text);
  }
  EXPECT_EQ(duration_text(59.4), "59 s");
  EXPECT_EQ(duration_text(59.6), "1 min 0 s");
  EXPECT_EQ(duration_text(3599.6), "1 h 0 min");
  EXPECT_EQ(resumed_text(40, 49), "resumed: 40 of 49 positions kept from the run before");
}

TEST(Images, BitmapAndPngFiles) {
  const fs::path dir = fresh_dir("images");
  RgbImage image(3, 2);
  image.set_grey(0, 0, 10);
  image.set_grey(2, 1, 200);
  write_bmp(dir / "a.bmp", image);
  const std::string bmp = read_file_bytes(dir / "a.bmp");
  ASSERT_EQ(bmp.size(), 54u + 2 * 12);  // rows of 9 bytes padded to 12
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(static_cast<unsigned char>(bmp[18]), 3);        // width
  EXPECT_EQ(static_cast<unsigned char>(bmp[22]), 2);        // height
  EXPECT_EQ(static_cast<unsigned char>(bmp[28]), 24);       // bits per pixel
  EXPECT_EQ(static_cast<unsigned char>(bmp[54 + 6]), 200);  // bottom row first, last pixel
  EXPECT_EQ(static_cast<unsigned char>(bmp[54 + 12]), 10);  // then the top row
  write_png(dir / "a.png", image);
  EXPECT_EQ(read_file_bytes(dir / "a.png").substr(1, 3), "PNG");
  EXPECT_THROW(write_bmp(dir / "no" / "such" / "a.bmp", image), std::runtime_error);
  EXPECT_EQ(grey_level(-3.2), 0);
  EXPECT_EQ(grey_level(300), 255);
  EXPECT_EQ(grey_level(2.5), 2);
  EXPECT_EQ(grey_level(3.5), 4);
}

TEST(Images, OnAFullDiskNoOutputIsLeftHalfWrittenUnderItsName) {
  const fs::path dir = fresh_dir("full_disk");
  const RgbImage image(40, 40);
  ResultMaps maps;
  {
    testing::FullDisk full(200);  // less than a small map, a bitmap or a picture
    EXPECT_THROW(write_bmp(dir / "a.bmp", image), std::runtime_error);
    EXPECT_THROW(write_png(dir / "a.png", RgbImage(400, 400)), std::runtime_error);
    EXPECT_THROW(write_map_file(dir / "m.txt", maps.Map_Ep1, 12, 12, false), std::runtime_error);
  }
  EXPECT_TRUE(fs::is_empty(dir));
}

}  // namespace
}  // namespace varkon
