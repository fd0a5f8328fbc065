#pragma once
// The Launcher's command line: the options of the window and of the headless batch (--folder),
// read into typed values and checked before anything runs.

#include <optional>
#include <string>

#include "launcher/run/executors.h"
#include "map/kernel.h"

namespace varkon::batch {

// What `Launcher --help` prints.
const char* usage_text();

// The options as given; a setting left out is empty, for the template's init file or the
// Launcher's default to fill.
struct BatchOptions {
  std::optional<std::string> folder;
  std::optional<int> file;
  bool all = false;
  bool images = false;  // pictures and .npy files are listed too
  std::optional<KernelType> kernel;
  std::optional<std::string> S, R, DL, Nth, mnist, constant;
  std::optional<int> method, ep1, ep2;
  bool remove_mean = false;
  bool no_pause = false;
  bool resume = false;
  int retries = 0;
  ExecutorChoice executor;
};

// Headless, one calculator per processor: more only share the processors, each holding its own
// copy of the reference data (the window keeps its page's 30).
int default_nth(const ExecutorChoice& choice);

// The command line. Throws UsageError naming the option and what it needs.
BatchOptions parse(int argc, char** argv);

}  // namespace varkon::batch
