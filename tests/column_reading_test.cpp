/*
 * Checks how lines of tab-separated text become the numbers of a series, and how the cells not
 * read as plain numbers are told to the user. Lines are counted and cut into cells, and the length
 * and the column are bounded. Then fill_series reads one column into the caller's buffer from
 * index 1 on, while read_columns reads several at once into series of its own that begin at index
 * 0. Both gather notes, and the warning functions turn these into one text. Expected texts are
 * compared whole, so a change of wording, plural or order of the notes fails here.
 */
#include "common/column_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/reading_notes.h"

namespace varkon {
namespace {

TEST(ColumnReading, CountsColumnsOfTheFirstLine) {
  struct Case {
    const char* line;
    int columns;
  };
  // A tab at the end of the line closes its last cell and opens no new one, so "1\t2\t" has 2
  // columns and a lone tab has 1. An empty cell between two tabs does count, and an empty line has
  // 0 columns.
  const Case cases[] = {{"1\t2\t", 2}, {"1\t\t3", 3}, {"123", 1},
                        {"", 0},       {"\t", 1},     {"a\tb\tc", 3}};
  for (const auto& c : cases) EXPECT_EQ(count_columns(c.line), c.columns) << c.line;
}

TEST(ColumnReading, CutsCells) {
  struct Case {
    const char* line;
    int column;
    const char* cell;
  };
  // An empty line gives the cell "0" whatever column is asked. Column c needs c-1 tabs before it:
  // "1\t2\t" has the two that column 3 needs, so it gives an empty cell there, although
  // count_columns finds only 2 columns in that line.
  const Case cases[] = {
      {"1\t2\t3", 1, "1"}, {"1\t2\t3", 2, "2"}, {"1\t2\t3", 3, "3"},
      {"1\t\t3", 2, ""},   {"5", 3, "5"},       {"", 1, "0"},
      {"", 4, "0"},        {"1\t2", 3, "1\t2"},  // fewer than c-1 tabs: the whole line
      {"1\t2", 2, "2"},    {"1\t2\t", 3, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(column_cell(c.line, c.column), c.cell) << c.line;
}

// The requested length is held to 19625 and to the number of lines, and the lower limit of 5 is
// applied last. So 19625 asked of 4 lines gives 5, one more than there are lines: the result is
// not always a count of lines that exist.
TEST(ColumnReading, BoundsTheLength) {
  EXPECT_EQ(bound_series_length(30000, 25000), 19625);
  EXPECT_EQ(bound_series_length(19625, 300), 300);
  EXPECT_EQ(bound_series_length(0, 300), 5);  // letters only
  EXPECT_EQ(bound_series_length(12, 300), 12);
  EXPECT_EQ(bound_series_length(19625, 4), 5);
  EXPECT_EQ(bound_series_length(-3, 300), 5);
}

TEST(ColumnReading, BoundsTheColumn) {
  struct Case {
    int requested, columns, column;
    bool corrected;
  };
  // A request outside the range goes to the nearest end: 9 of 3 columns gives 3, and -4 gives 1.
  // With no columns at all the choice is column 1 and still counts as corrected, even when 1 was
  // asked for.
  const Case cases[] = {
      {0, 3, 1, true}, {9, 3, 3, true}, {2, 3, 2, false}, {1, 0, 1, true}, {-4, 2, 1, true}};
  for (const auto& c : cases) {
    const ColumnChoice choice = bound_column(c.requested, c.columns);
    EXPECT_EQ(choice.column, c.column) << c.requested;
    EXPECT_EQ(choice.corrected, c.corrected) << c.requested;
  }
}

TEST(ColumnReading, FillsTheSeriesAndThePreview) {
  const std::vector<std::string> lines = {"1\t10", "2\t20", "", "x\t40", "5,5\t50,5", "6\t60"};
  // The buffer starts full of 7.0, as if an earlier and longer series had been there. Anything
  // fill_series left untouched would show, and the checks of index 0, of index 6 and of the last
  // index prove that it clears the places outside the series too.
  std::vector<double> series(kMaxSeriesLength + 1, 7.0);
  const auto reading = fill_series(lines, 2, 5, series, ',');
  EXPECT_EQ(std::vector<double>(series.begin() + 1, series.begin() + 7),
            (std::vector<double>{10, 20, 0, 40, 50.5, 0}));
  EXPECT_EQ(series[0], 0.0);
  EXPECT_EQ(series[kMaxSeriesLength], 0.0);
  EXPECT_EQ(reading.preview,
            (std::vector<std::string>{"1\t10", "2\t20", "3\t0", "4\t40", "5\t50,5"}));
  EXPECT_EQ(reading.unreadable, 0);  // an empty line reads as the cell "0", but is told
  EXPECT_EQ(column_warning(reading, 2),
            "1 of the 5 values of column 2 is an empty line and counts as 0, the first on line 3");
}

TEST(ColumnReading, CellsThatAreNoNumbersAreCountedAndTheFirstNamed) {
  const std::vector<std::string> lines = {"1", "n/a", "3", "", "x1", "6"};
  std::vector<double> series(kMaxSeriesLength + 1);
  const auto reading = fill_series(lines, 1, 6, series, '.');
  EXPECT_EQ(reading.values, 6);
  EXPECT_EQ(reading.unreadable, 2);
  EXPECT_EQ(reading.first_unreadable, 2);
  EXPECT_EQ(series[2], 0.0);
  EXPECT_EQ(column_warning(reading, 1),
            "2 of the 6 values of column 1 are no numbers and count as 0, the first on line 2, "
            "column 1: \"n/a\"; 1 of the 6 values of column 1 is an empty line and counts as 0, "
            "the first on line 4");
}

// Every way a cell can be read as other than its plain number: the value the reading rule gives,
// and the warning naming the count and the first place (line and column from 1).
TEST(ColumnReading, TellsWhatEachCellWasReadAs) {
  // A number of 400 digits lies far above the largest double, about 1.8e308, so it is out of range
  // though each character is a digit. Its quote in the warning stops after 40 of them.
  const std::string digits(400, '7');
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    int column;
    int n;
    std::vector<double> values;
    std::string warning;  // "" for none
  };
  // A line with too few tabs gives its whole text, and what that text is decides the note. "3"
  // read for column 2 is a number, so 3 is kept and the short line is told; "4\t5" read for column
  // 3 is no number, so it counts as 0 and is told as that instead.
  const Case cases[] = {
      {"plain numbers", {"1", "-2,5", " 3 ", "4E1", "5."}, 1, 5, {1, -2.5, 3, 40, 5}, ""},
      {"empty lines",
       {"1", "", "3", "", ""},
       1,
       5,
       {1, 0, 3, 0, 0},
       "3 of the 5 values of column 1 are empty lines and count as 0, the first on line 2"},
      {"too large for a double",
       {"1", "2", "1e400", "4", "-1e400"},
       1,
       5,
       {1, 2, 0, 4, 0},
       "2 of the 5 values of column 1 are numbers out of the range of a double and count as 0, "
       "the first on line 3, column 1: \"1e400\""},
      {"a long line of digits, quoted short",
       {"1", "2", "3", digits, "5"},
       1,
       5,
       {1, 2, 3, 0, 5},
       "1 of the 5 values of column 1 is a number out of the range of a double and counts as 0, "
       "the first on line 4, column 1: \"" +
           digits.substr(0, 40) + "...\""},
      {"a line without the column gives its whole number",
       {"1\t10", "2\t20", "3", "4\t40", "5\t50"},
       2,
       5,
       {10, 20, 3, 40, 50},
       "1 of the 5 values of column 2 is on a line with fewer columns, which gives its whole text "
       "in its place, the first on line 3, column 2: \"3\""},
      {"a line with too few tabs gives text that is no number",
       {"1\t2\t3", "4\t5", "7\t8\t9", "1\t1\t1", "2\t2\t2"},
       3,
       5,
       {3, 0, 9, 1, 2},
       "1 of the 5 values of column 3 is no number and counts as 0, the first on line 2, column "
       "3: \"4\\x095\""},
      {"an empty cell",
       {"1\t1", "2\t", "3\t3", "4\t4", "5\t5"},
       2,
       5,
       {1, 0, 3, 4, 5},
       "1 of the 5 values of column 2 is no number and counts as 0, the first on line 2, column 2: "
       "\"\""},
      {"a subnormal number is kept, with the digits it lost told",
       {"1", "1e-310", "3", "-2.5e-320", "5"},
       1,
       5,
       {1, 1e-310, 3, -2.5e-320, 5},
       "2 of the 5 values of column 1 are numbers below the normal range of a double, kept as "
       "the nearest ones with fewer significant digits, the first on line 2, column 1: "
       "\"1e-310\""},
      {"a decimal mark without digits",
       {"1", ".", "3", ",", "-."},
       1,
       5,
       {1, 0, 3, 0, 0},
       "3 of the 5 values of column 1 are decimal marks without digits and count as 0, the first "
       "on line 2, column 1: \".\""},
      {"blanks among the digits of a number",
       {"1\t1 000", "2\t2", "3\t-0, 5", "4\t 4 ", "5\t5 x"},
       2,
       5,
       {0, 2, 0, 4, 0},
       "2 of the 5 values of column 2 hold blanks among their digits, so they are no numbers and "
       "count as 0, the first on line 1, column 2: \"1 000\"; 1 of the 5 values of column 2 is "
       "no number and counts as 0, the first on line 5, column 2: \"5 x\""},
      {"lines beyond N are not read",
       {"1", "2", "3", "4", "5", "x", ""},
       1,
       5,
       {1, 2, 3, 4, 5},
       ""},
  };
  for (const Case& c : cases) {
    std::vector<double> series(kMaxSeriesLength + 1, 9.0);
    // The mark passed is a point, yet "-2,5" in the first case must still be read as -2.5: the
    // comma is accepted in a cell whatever this argument says.
    const ColumnReading reading = fill_series(c.lines, c.column, c.n, series, '.');
    EXPECT_EQ(std::vector<double>(series.begin() + 1, series.begin() + 1 + c.n), c.values)
        << c.what;
    EXPECT_EQ(column_warning(reading, c.column), c.warning) << c.what;
  }
}

// "START of all columns" tells a file once, every column together.
TEST(ColumnReading, AFileIsToldOnceForAllItsColumns) {
  const std::vector<std::string> lines = {"1\t10\t100", "", "3\tx", "4\t40\t1e999", "5"};
  EXPECT_EQ(series_file_warning(lines, 5, 3),
            "3 of the 15 values of columns 1 to 3 are empty lines and count as 0, the first on "
            "line 2; 2 of the 15 values of columns 1 to 3 are no numbers and count as 0, the "
            "first on line 3, column 2: \"x\"; 1 of the 15 values of columns 1 to 3 is a number "
            "out of the range of a double and counts as 0, the first on line 4, column 3: "
            "\"1e999\"; 2 of the 15 values of columns 1 to 3 are on lines with fewer columns, "
            "which give their whole text in their place, the first on line 5, column 2: \"5\"");
  // The same counts as reading the columns one by one.
  long counted = 0;
  std::vector<double> series(kMaxSeriesLength + 1);
  for (int column = 1; column <= 3; ++column) {
    const ColumnReading reading = fill_series(lines, column, 5, series, '.');
    for (const ReadingNote& note : reading.notes.all()) counted += note.count;
  }
  EXPECT_EQ(counted, 3 + 2 + 1 + 2);
  // A tab inside a number of a one-column file: the cell after it belongs to no series.
  const std::vector<std::string> split = {"0.1", "0.2", "0.\t36", "0.4", "0.5"};
  // This note counts lines, not values, since the cells it speaks of are in no column that is
  // read.
  const std::string told =
      "1 line holds more columns than the 1 of line 1, whose cells after them are not read, the "
      "first on line 3, with 2 columns";
  EXPECT_EQ(series_file_warning(split, 5, 1), told);
  std::vector<double> one(kMaxSeriesLength + 1);
  const ColumnReading reading = fill_series(split, 1, 5, one, '.', 1);
  EXPECT_EQ(one[3], 0.0);  // "0." is a number
  EXPECT_EQ(column_warning(reading, 1, 1), told);
  EXPECT_EQ(series_file_warning({"1", "2", "3", "4", "5"}, 5, 1), "");
  EXPECT_EQ(series_file_warning({"1", "2", "3", "4", "5", ""}, 5, 1), "");  // beyond N
}

// Cells that are no numbers in any way refuse a column only when every one of them is such.
TEST(ColumnReading, CountsEveryCellThatIsNoNumber) {
  const std::vector<std::string> lines = {"x", ".", "1 0", "", "y"};
  std::vector<double> series(kMaxSeriesLength + 1);
  const ColumnReading reading = fill_series(lines, 1, 5, series, '.');
  // The empty line is left out of this count, so it is 4 of 5. A lone decimal mark and a number
  // with blanks inside are told by notes of their own, yet both count as unreadable.
  EXPECT_EQ(reading.unreadable, 4);
  EXPECT_EQ(reading.first_unreadable, 1);
}

// Reading several columns at once gives each column what reading it alone gives, whatever the
// order asked, on lines of every shape.
TEST(ColumnReading, ColumnsReadTogetherAreTheColumnsReadAlone) {
  const std::vector<std::string> lines = {
      "1\t10\t100", "",         "3\tx\t.",        "4\t40\t1e999",     "5",   "6\t60",
      "7\t70\t",    "8\t\t800", "9\t9 0\t1e-310", "10\t100\t1000\t5", "\t\t"};
  const int n = 10;  // the last line is beyond it
  const std::vector<std::vector<int>> orders = {{1, 2, 3}, {3, 1}, {2}, {3, 2, 1}, {4, 1}};
  for (const auto& columns : orders) {
    const ColumnsReading together = read_columns(lines, columns, n, 3);
    ASSERT_EQ(together.series.size(), columns.size());
    EXPECT_EQ(together.values, n);
    long notes = 0;
    for (std::size_t k = 0; k < columns.size(); ++k) {
      std::vector<double> alone(kMaxSeriesLength + 1);
      const ColumnReading reading = fill_series(lines, columns[k], n, alone, '.');
      // Results are placed by the order of the request, not by column number: for {3, 1},
      // series[0] is column 3. The series read together begins at index 0, the one read alone at
      // index 1.
      EXPECT_EQ(together.series[k], std::vector<double>(alone.begin() + 1, alone.begin() + 1 + n))
          << "column " << columns[k];
      EXPECT_EQ(together.numbers[k], n - reading.unreadable) << "column " << columns[k];
      for (const ReadingNote& note : reading.notes.all()) notes += note.count;
    }
    // And the same notes: the line of four columns is one more, about the line.
    long together_notes = 0;
    for (const ReadingNote& note : together.notes.all()) together_notes += note.count;
    EXPECT_EQ(together_notes, notes + 1);
  }
}

// However many columns are read, the file is told once: each kind with its count over all of
// them and its first place by line, then column.
TEST(ColumnReading, SeveralColumnsAreToldOnceForTheFile) {
  const std::vector<std::string> lines = {"1\t2\t3", "4\t5", "7\t8\t9\t10", "", "1\t.\t3"};
  struct Case {
    std::vector<int> columns;
    std::string warning;
  };
  const std::string more =
      "1 line holds more columns than the 3 of line 1, whose cells after them are not read, the "
      "first on line 3, with 4 columns";
  // The notes stand in the order of their first places, so the same kind can move when other
  // columns are read. Reading {3, 1} leaves out the "." in column 2 and counts the empty line
  // twice; reading {1} leaves only the long line and the empty one. The columns are named in the
  // order asked.
  const Case cases[] = {
      {{1, 2, 3},
       "1 of the 15 values of columns 1 to 3 is no number and counts as 0, the first on line 2, "
       "column 3: \"4\\x095\"; " +
           more +
           "; 3 of the 15 values of columns 1 to 3 are empty lines and count as 0, the first on "
           "line 4; 1 of the 15 values of columns 1 to 3 is a decimal mark without digits and "
           "counts as 0, the first on line 5, column 2: \".\""},
      {{3, 1},
       "1 of the 10 values of columns 3, 1 is no number and counts as 0, the first on line 2, "
       "column 3: \"4\\x095\"; " +
           more +
           "; 2 of the 10 values of columns 3, 1 are empty lines and count as 0, the first on line "
           "4"},
      {{1},
       more +
           "; 1 of the 5 values of column 1 is an empty line and counts as 0, the first on line 4"},
  };
  for (const Case& c : cases) {
    const ColumnsReading reading = read_columns(lines, c.columns, 5, 3);
    EXPECT_EQ(columns_warning(reading, c.columns, 3), c.warning) << c.columns.size();
  }
  EXPECT_EQ(series_file_warning(lines, 5, 3), cases[0].warning);
}

TEST(ColumnReading, PreviewStopsAtThirtyValues) {
  std::vector<std::string> lines(40, "0.25");
  std::vector<double> series(kMaxSeriesLength + 1);
  // Only the preview ends at 30 rows; the series itself must still receive all 40 values.
  const auto preview = fill_series(lines, 1, 40, series, '.').preview;
  EXPECT_EQ(preview.size(), 30u);
  EXPECT_EQ(preview.back(), "30\t0.25");
  EXPECT_EQ(series[40], 0.25);
}

}  // namespace
}  // namespace varkon

// Every message quotes a text of a file by one rule: quoted once, control bytes escaped, a long
// one cut.
TEST(ColumnReading, QuotesATextOnceWithItsControlBytesEscaped) {
  // A text that begins and ends with a quote is not quoted again, but a single quote character is
  // not such a pair, and a carriage return after the closing quote breaks it. Cutting comes first:
  // the text of 44 q's in quotes keeps 40 characters, its opening quote and 39 q's, has lost its
  // closing quote and is therefore wrapped.
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"a,b", "\"a,b\""},
      {"\"a\",\"b\"", "\"a\",\"b\""},  // quoted cells: in their own quotes
      {"\"", "\"\"\""},
      {"x\x01\ty\x7f", "\"x\\x01\\x09y\\x7f\""},
      {"\"a\"\r", "\"\"a\"\\x0d\""},
      {std::string(45, '7'), "\"" + std::string(40, '7') + "...\""},
      {"\"" + std::string(44, 'q') + "\"", "\"\"" + std::string(39, 'q') + "...\""},
  };
  for (const auto& c : cases) EXPECT_EQ(varkon::quoted_excerpt(c.text), c.shown) << c.text;
}
