#pragma once
// Small helpers for the command-line program: strict option values and the program's folder.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace varkon {

// A bad command line; the program prints its message and exits with status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The whole text as a decimal integer within [low, high]; otherwise UsageError naming `option`.
int parse_int_option(const std::string& option, const std::string& text, int low, int high);

// A comma-separated list of such integers ("4,1").
std::vector<int> parse_int_list_option(const std::string& option, const std::string& text, int low,
                                       int high);

// " (did you mean --x?)" naming the known option nearest to `given` when one is near (a typing
// slip or a different case); empty otherwise.
std::string did_you_mean(const std::string& given, const std::vector<std::string>& known);

// The folder of the running program's own executable.
std::filesystem::path executable_dir();

}  // namespace varkon
