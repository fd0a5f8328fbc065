#pragma once
// Running a program and taking what it prints: the arguments go to it as they are, through no
// shell.

#include <string>
#include <vector>

namespace varkon::platform {

struct CommandResult {
  int status = -1;     // the exit status; -1 when it could not be started or ended by a signal
  std::string output;  // standard output
  std::string errors;  // standard error, or why it could not be started
};

// Runs argv[0] (found on PATH) with the rest as its arguments and waits for it.
CommandResult run_command(const std::vector<std::string>& argv);

}  // namespace varkon::platform
