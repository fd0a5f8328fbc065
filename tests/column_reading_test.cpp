#include "common/column_reading.h"

#include <gtest/gtest.h>

#include <vector>

namespace varkon {
namespace {

TEST(ColumnReading, CountsColumnsOfTheFirstLine) {
  struct Case {
    const char* line;
    int columns;
  };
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
  const Case cases[] = {
      {"1\t2\t3", 1, "1"}, {"1\t2\t3", 2, "2"}, {"1\t2\t3", 3, "3"},
      {"1\t\t3", 2, ""},   {"5", 3, "5"},       {"", 1, "0"},
      {"", 4, "0"},        {"1\t2", 3, "1\t2"},  // fewer than c-1 tabs: the whole line
      {"1\t2", 2, "2"},    {"1\t2\t", 3, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(column_cell(c.line, c.column), c.cell) << c.line;
}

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
  std::vector<double> series(kMaxSeriesLength + 1, 7.0);
  const auto reading = fill_series(lines, 2, 5, series, ',');
  EXPECT_EQ(std::vector<double>(series.begin() + 1, series.begin() + 7),
            (std::vector<double>{10, 20, 0, 40, 50.5, 0}));
  EXPECT_EQ(series[0], 0.0);
  EXPECT_EQ(series[kMaxSeriesLength], 0.0);
  EXPECT_EQ(reading.preview,
            (std::vector<std::string>{"1\t10", "2\t20", "3\t0", "4\t40", "5\t50,5"}));
  EXPECT_EQ(reading.unreadable, 0);  // an empty line reads as the cell "0"
  EXPECT_EQ(unreadable_warning(reading, 2), "");
}

TEST(ColumnReading, CellsThatAreNoNumbersAreCountedAndTheFirstNamed) {
  const std::vector<std::string> lines = {"1", "n/a", "3", "", "x1", "6"};
  std::vector<double> series(kMaxSeriesLength + 1);
  const auto reading = fill_series(lines, 1, 6, series, '.');
  EXPECT_EQ(reading.values, 6);
  EXPECT_EQ(reading.unreadable, 2);
  EXPECT_EQ(reading.first_unreadable, 2);
  EXPECT_EQ(series[2], 0.0);
  EXPECT_EQ(unreadable_warning(reading, 1),
            "2 of the 6 values of column 1 are no numbers and count as 0; the first is on line "
            "2: \"n/a\"");
}

TEST(ColumnReading, PreviewStopsAtThirtyValues) {
  std::vector<std::string> lines(40, "0.25");
  std::vector<double> series(kMaxSeriesLength + 1);
  const auto preview = fill_series(lines, 1, 40, series, '.').preview;
  EXPECT_EQ(preview.size(), 30u);
  EXPECT_EQ(preview.back(), "30\t0.25");
  EXPECT_EQ(series[40], 0.25);
}

}  // namespace
}  // namespace varkon
