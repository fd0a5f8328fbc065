#pragma once
// How a run's calculator processes are started and watched: one calculator per prepared worker
// folder, as processes of this machine or tasks of a cluster. The worker folders themselves are
// the Launcher's (launcher/worker_folders.h).

#include <filesystem>
#include <string>
#include <vector>

namespace varkon::platform {

// What every calculator of a run is started with.
struct WorkerLaunch {
  std::string program = "Varkon";  // the calculator's file name inside each worker folder
  int threads = 1;                 // training threads of each calculator
  bool without_pauses = false;     // no fixed pauses (values are the same)
};

class Executor {
 public:
  virtual ~Executor() = default;

  // A short name for progress texts ("local").
  virtual std::string name() const = 0;

  // The most calculators (worker folders) one run may have.
  virtual int max_workers() const = 0;

  // Starts one calculator in each of `folders`, worker k = 1.. in order. A calculator that
  // cannot be started is reported by take_failures(), never counted as running.
  virtual void start(const std::vector<std::filesystem::path>& folders,
                     const WorkerLaunch& launch) = 0;

  // How many of the started calculators still run.
  virtual int running() = 0;

  // Calculators that ended abnormally or could not start since the last call, each a text
  // naming the worker and how it ended.
  virtual std::vector<std::string> take_failures() = 0;

  // Ends every calculator still running; they then count as ended.
  virtual void cancel() = 0;

  // Processor seconds the ended calculators used, where the executor can tell; else 0.
  virtual double cpu_seconds() const { return 0.0; }
};

}  // namespace varkon::platform
