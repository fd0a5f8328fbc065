#pragma once
// The command line of `varkon entropy`, read into typed options: the series file and how its
// text is read, the method, the epochs, the scaling, the calculator folder and the threads.

#include <filesystem>
#include <string>
#include <vector>

#include "calculator/engine/series_scaling.h"
#include "common/default_method.h"
#include "common/series_input.h"

namespace varkon::cli {

struct EntropyOptions {
  SeriesRequest input;  // the file, its columns, the length and how its text is read
  int method = kCalculatorMethod;
  std::vector<int> epochs{100};
  Scaling scaling = Scaling::None;
  std::filesystem::path folder;
  int threads = 0;

  // One line per column, its number first, whenever more than one column may be asked: the
  // form a script reads follows from what it asked, never from how many columns a file has.
  bool table() const { return input.all_columns || input.columns.size() > 1; }
};

// The options after "entropy". Throws UsageError naming the option and what it needs.
EntropyOptions parse_entropy(const std::vector<std::string>& args);

}  // namespace varkon::cli
