// varkon: the calculator's engine and the Launcher's kernels and maps on the command line. Each
// command lives in its own folder (entropy/, kernel/, map/); this file only dispatches.

#include <signal.h>

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/entropy/entropy_command.h"
#include "cli/kernel/kernel_command.h"
#include "cli/map/map_command.h"
#include "cli/usage.h"
#include "common/cli_options.h"

using namespace varkon;

int main(int argc, char** argv) {
  // Past the file-size limit a write then fails with "File too large" and is cleaned up as on
  // a full disk, instead of the signal ending the program and leaving a hidden partial file.
  signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
      std::cout << cli::usage_text();
      return args.empty() ? 2 : 0;
    }
    if (args[0] == "--version") {
      std::cout << cli::version_text();
      return 0;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    const bool known = command == "entropy" || command == "kernel" || command == "map";
    if (known && std::find(args.begin(), args.end(), "--help") != args.end()) {
      std::cout << cli::command_help(command);
      return 0;
    }
    if (command == "entropy") return cli::run_entropy(args);
    if (command == "kernel") return cli::run_kernel(args);
    if (command == "map") return map::run_map(args);
    std::string hint = did_you_mean("--" + command, {"--entropy", "--kernel", "--map"});
    if (const auto dashes = hint.find("--"); dashes != std::string::npos) hint.erase(dashes, 2);
    throw UsageError("unknown command \"" + command + "\"" + hint + " (try --help)");
  } catch (const std::exception& e) {
    std::cerr << "varkon: " << e.what() << "\n";
    return 2;
  }
}
