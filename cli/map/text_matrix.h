#pragma once
// The Launcher's text matrices for `varkon map`, at any size: one matrix row per line, values
// separated by blanks (or tabs), read as the Launcher reads them (each value through ParseReal,
// an empty one 0), the columns those of line 1.

#include <filesystem>
#include <string>
#include <vector>

namespace varkon::map {

struct TextMatrix {
  long rows = 0;
  long cols = 0;
  std::vector<double> values;  // row after row
  // What the reading made of text that is not plainly one number a cell, told once for the
  // file: for each kind (values that are no numbers, marks without digits, numbers out of the
  // range of a double, empty values, empty lines, lines of fewer or more values than line 1)
  // how many and the line and column (from 1) of the first. Empty for a clean file.
  std::string note;
};

// Throws std::runtime_error naming the file when it cannot be read, when line 1 holds no
// value, and when no value is a number (naming the first).
TextMatrix read_text_matrix(const std::filesystem::path& path);

}  // namespace varkon::map
