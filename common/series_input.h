#pragma once
// The series varkon entropy computes: the columns asked of a series file, a text file of
// columns however they are separated or a NumPy .npy file, read and told before anything is
// computed.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/delimited_text.h"

namespace varkon {

struct SeriesRequest {
  std::string file;
  std::vector<int> columns{1};  // from 1, in the order asked; unused with all_columns
  bool all_columns = false;
  std::optional<int> n;  // default: every line (row) of the file, at most 19625
  // Text files only: how columns are separated and whether line 1 is a header; empty when
  // found from the file (auto).
  std::optional<Delimiter> delimiter;
  std::optional<HeaderChoice> header;
};

struct SeriesInput {
  std::vector<int> columns;                 // the columns read, in the order asked
  std::vector<std::vector<double>> series;  // series[k]: the first n values of columns[k]
};

// True for a file read as a NumPy array: its name ends in .npy (any case) or it begins as one.
bool is_npy_file(const std::string& file);

// Reads the columns asked. How a file is read where that is not a tab-separated file's reading
// (its delimiter found, a header skipped, a NumPy array's shape), and what the reading made of
// cells that are not plainly numbers, is written to `told` as lines beginning "varkon: ".
// Throws UsageError for a column or length beyond the file and for text options given for a
// NumPy file, std::runtime_error for a file that cannot be read, is too short or has a column
// without a number.
SeriesInput read_series_input(const SeriesRequest& request, std::ostream& told);

}  // namespace varkon
