#pragma once
// Where a Launcher's runs compute their series, as the command line chose it: the one place
// executors are made, for the headless batch and the window alike.

#include <filesystem>
#include <memory>
#include <string>

#include "launcher/run/series_executor.h"
#include "launcher/run/thread_executor.h"

namespace varkon {

struct ExecutorChoice {
  std::string kind = "local";      // "local", "slurm" or "threads"
  std::string sbatch;              // slurm: the site's sbatch options
  int threads = 0;                 // threads: positions side by side; 0, one per processor
  std::filesystem::path work_dir;  // where ALL_DATA is made; empty: exe_dir
  bool without_pauses = false;     // local, slurm: the calculators run with --no-pause
};

// The refusal of a choice whose options cannot apply together ("--threads" with calculator
// processes, say); empty when it can run.
std::string executor_choice_refusal(const ExecutorChoice& choice);

// The most workers (Nth) a run may use with the executor chosen.
int max_workers(const ExecutorChoice& choice);

// A fresh executor for one run. `exe_dir` holds the template "Varkon_for_copy"; the threads
// executor takes its reference data from `reference`.
std::unique_ptr<SeriesExecutor> make_executor(const ExecutorChoice& choice,
                                              const std::filesystem::path& exe_dir,
                                              const ReferenceSource& reference);

// The worker area "ALL_DATA" of the choice: in its work_dir, else in `exe_dir`.
std::filesystem::path worker_area(const ExecutorChoice& choice,
                                  const std::filesystem::path& exe_dir);

// The matrix file of the run recorded in the worker area of the executor chosen (its plan, or
// the threads executor's checkpoint); empty when none is recorded there.
std::string recorded_matrix(const ExecutorChoice& choice, const std::filesystem::path& exe_dir);

// The matrix file of a run that any executor left recorded in the choice's worker area, which a
// fresh run there would clear; empty when none is.
std::string unfinished_matrix(const ExecutorChoice& choice, const std::filesystem::path& exe_dir);

// How many positions the run recorded in the choice's worker area left results for (result
// files of its worker folders, result lines of the threads' checkpoint), trusted or not: what a
// fresh run there would discard.
long unfinished_results(const ExecutorChoice& choice, const std::filesystem::path& exe_dir);

}  // namespace varkon
