#pragma once
// How a run's calculator processes are started and watched: one calculator per prepared worker
// folder, as processes of this machine or tasks of a cluster. The worker folders themselves are
// the Launcher's (launcher/run/worker_folders.h).

#include <filesystem>
#include <string>
#include <vector>

namespace varkon::platform {

// What every calculator of a run is started with.
struct WorkerLaunch {
  std::string program = "Varkon";  // the calculator's file name inside each worker folder
  int threads = 1;                 // training threads of each calculator
  bool without_pauses = false;     // no fixed pauses (values are the same)
  // false: no calculator shows a window, display or not; each computes its folder headless,
  // several series at once (values are the same). Local calculators only: a cluster's show none.
  bool windows = true;
  // The run's id, also in each folder's "run_id.txt": a calculator started for another run
  // (a task of a Launcher that died, started late) leaves a folder that is not its run's alone.
  std::string run_id;
};

// Calculators side by side on this machine: the most worker folders of a local run.
inline constexpr int kMaxLocalWorkers = 30;
// Worker folders of one run on a cluster: one job array, and Slurm's default MaxArraySize is 1001.
inline constexpr int kMaxClusterWorkers = 1000;

// The file of a worker folder that names the run it belongs to.
inline constexpr const char* kRunIdFile = "run_id.txt";

// Starts and watches the calculators of a run, one in each worker folder. (What computes a
// run's series is an executor, launcher/run/series_executor.h; the worker-folder executor
// starts its calculators through one of these.)
class WorkerLauncher {
 public:
  virtual ~WorkerLauncher() = default;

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

  // Processor seconds the ended calculators used, where the launcher can tell; else 0.
  virtual double cpu_seconds() const { return 0.0; }

  // Before a run touches the worker area `area`: ends whatever an earlier run left computing
  // there (a cluster's tasks outlive a Launcher that was killed; local processes do not).
  virtual void end_earlier_run(const std::filesystem::path& area) { (void)area; }

  // What the calculators are doing beyond running or not, for progress lines; may be empty.
  virtual std::string status() const { return {}; }
};

}  // namespace varkon::platform
