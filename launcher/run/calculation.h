#pragma once
// One 2D calculation of the open matrix, as data and steps, with no window: plan, clone,
// generate, start, wait, read, assemble, save. Where the series are computed is its executor's
// business (launcher/run/series_executor.h). The window runs the steps from its handlers and
// timers; the headless batch runs them all with run_to_end(). Progress, the fixed waits, the
// window snapshot and cancellation travel through CalculationHooks.

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/default_method.h"
#include "launcher/maps/grey_image.h"
#include "launcher/maps/matrix_file.h"
#include "launcher/maps/positions.h"
#include "launcher/maps/result_maps.h"
#include "launcher/maps/run_names.h"
#include "launcher/run/series_executor.h"
#include "map/kernel.h"

namespace varkon {

// The parameters of a run, as the user gave them when it started.
struct CalculationSettings : RunSettings {
  int method = kLauncherMethod;  // reservoir filling method W1M_1 .. W1M_6
  int ep1 = 4;                   // epochs of the first run, 1 .. kMaxEpochs
  int ep2 = 1;                   // epochs of the second run
  char separator = '.';          // the decimal separator of the labels and the time
};

// The plan of a run of `settings` on `store` with an executor of at most `max_workers`: what
// Calculation::plan() works out, for a caller that states it before the run (the batch).
Estimate run_estimate(const CalculationSettings& settings, const MatrixStore& store,
                      int max_workers);

class Calculation;

struct CalculationHooks {
  std::function<void(int ms)> wait;                   // the fixed waits; default: sleep
  std::function<void(int percent)> kernel_progress;   // while a kernel is built
  std::function<void(long position)> series_written;  // each series file
  std::function<void(const std::string& path)> saved;
  // The picture of the window showing this run's results, for the "Form" snapshot; without
  // it no snapshot is saved.
  std::function<RgbImage(const Calculation&)> snapshot;
  std::function<bool()> cancelled;  // asked while waiting for the workers
  // start() has started computing: the executor's first status (a cluster's job id, say).
  std::function<void(const Calculation&)> started;
  // Positions without a result are computed again; the text says why they had none.
  std::function<void(const std::string& why, int attempt, int most)> retrying;
};

// How the time of a run was spent, in seconds.
struct RunTimes {
  double clone = 0, generate = 0, start = 0, compute = 0, finish = 0, wall = 0;
  double worker_cpu = 0;  // processor time of the workers
};

// The run ended without its maps; the message says why.
struct CalculationFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Calculation {
 public:
  // `template_init` is the template's init file as the window holds it (line 5, the MNIST
  // folder, may have been edited): its N and MNIST lines are the run's, the rest the settings'.
  // `exe_dir` is the Launcher's folder (its kept kernels). The store and the hooks' owners must
  // outlive the calculation.
  Calculation(const MatrixStore& store, CalculationSettings settings,
              std::vector<std::string> template_init, std::filesystem::path exe_dir,
              std::unique_ptr<SeriesExecutor> executor, CalculationHooks hooks = {});
  ~Calculation();

  // Keep the complete results of the run recorded by the executor, which must have this plan,
  // and compute only the positions without one.
  void set_resume(bool resume) { resume_ = resume; }
  // How many times positions whose workers failed are computed again before the run fails.
  void set_retries(int retries) { retries_ = retries; }
  // Whether the run saves its outputs beside the matrix file (the plan checks it can); a
  // caller that only wants the maps in memory says no.
  void set_saves_outputs(bool saves) { saves_outputs_ = saves; }

  // ---- Preparing: Calculate ---------------------------------------------------------------
  // Sets the task (the settings, with N and the MNIST line of the template) and plans the run
  // within the executor's worker limit; checks that the outputs can be written beside the
  // matrix. Writes nothing. Throws CalculationFailed with the plan's refusal when it cannot run.
  void plan();
  // "Clone": the executor claims its places (another run holding them is named in the
  // CalculationFailed thrown), records the plan with them and makes them ready.
  void clone();
  // Builds (or takes from the kept ones) the kernel and hands the executor every position's
  // series.
  void generate();
  // Starts computing.
  void start();
  // plan, clone, generate and start with the fixed wait after each of the last three.
  void prepare(int wait_ms);

  // ---- Waiting ------------------------------------------------------------------------------
  // Asks the executor how many workers still compute, and keeps the count.
  int running();
  // The count running() kept last; -1 until the first, and again after a restart.
  int last_running() const { return running_count_; }
  // Positions with a result so far.
  long results_so_far() const { return executor_->done(); }
  // The progress line of the run so far: positions finished, the time since it began and the
  // time left (run_progress.h).
  std::string progress() const;
  // Ends the workers still computing.
  void cancel();

  // ---- Finishing ----------------------------------------------------------------------------
  // Reads the result list once no worker runs: true when it is whole. Positions without a
  // result are computed again while retries are left (false: wait again); after that, throws
  // CalculationFailed naming them, with the workers' own failures, keeping what was computed.
  bool read_results();
  // Assembles and draws the maps, saves the result list, the maps, the time and the snapshot,
  // and only then frees the executor's places. A save that fails keeps the places with every
  // result (CalculationFailed says so, for a resume); places that cannot be freed are reported
  // (CalculationFailed) after everything is saved.
  void save_outputs();
  // Assembles and draws the maps from the result list, saving nothing (save_outputs does this
  // too).
  void assemble();
  // The kernel positions, (column, row) of each, in the order of the result list.
  std::vector<std::array<int, 2>> positions() const;
  // The three values of each position (Ep1, Ep2, inertia), as the result list holds them.
  std::vector<std::array<double, 3>> position_values() const;
  // The values of each position, in the order of the result list.
  const std::vector<ResultValues>& values() const { return values_; }

  // Everything in order, waiting for the workers by polling every `poll_ms`: the headless
  // batch. `waiting` hears each poll.
  void run_to_end(int wait_ms, int poll_ms,
                  const std::function<void(const Calculation&)>& waiting = nullptr);

  // ---- What the run holds -------------------------------------------------------------------
  const MatrixStore& store() const { return store_; }
  const CalculationSettings& settings() const { return settings_; }
  // The template's init file as this run leaves it (once planned): what the window shows and
  // the template keeps of the last run.
  const std::vector<std::string>& init_lines() const { return init_lines_; }
  const Estimate& estimate() const { return estimate_; }
  const Kernel& kernel() const { return kernel_; }
  const std::vector<std::string>& result_list() const { return result_list_; }
  const ResultMaps& maps() const { return *maps_; }
  const RangeTexts& range_texts() const { return range_texts_; }
  // [2..5]: the main map as saved (whole pixels a cell within 400 x 400, a pixel a cell for a
  // larger matrix), the Ep2 map, the inertia and its negation within 170 x 170; the aspect of
  // the matrix kept.
  const std::array<RgbImage, 6>& pictures() const { return pictures_; }
  const std::string& ep1_word() const { return ep1_word_; }  // "Varkon2D(" Ep1 ")"
  const std::string& ep2_word() const { return ep2_word_; }
  const std::string& time_text() const { return time_text_; }  // "Time[min]=..."
  const RunTimes& times() const { return times_; }
  const std::vector<std::string>& saved_files() const { return saved_files_; }
  std::string executor_name() const { return executor_->name(); }
  // What every position is computed with, as the plan set it.
  const SeriesTask& task() const { return task_; }
  // Positions whose results were kept from the run resumed.
  long kept() const { return kept_; }
  // What the resume found recorded and did not keep (told once); empty when all was kept.
  std::string resume_note() const { return executor_->resume_note(); }
  // Whether start() has started computing: what was computed is kept for a resume.
  bool started() const { return started_; }
  std::string executor_status() const { return executor_->status(); }
  RunParameters run_parameters() const;

 private:
  void wait(int ms) const;
  void remember_saved(const std::string& path);

  const MatrixStore& store_;
  CalculationSettings settings_;
  std::vector<std::string> template_init_;
  std::vector<std::string> init_lines_;
  std::filesystem::path exe_dir_;
  std::unique_ptr<SeriesExecutor> executor_;
  CalculationHooks hooks_;

  Estimate estimate_;
  Kernel kernel_;
  SeriesTask task_;
  bool resume_ = false;
  bool saves_outputs_ = true;
  int retries_ = 0;
  int retried_ = 0;
  long kept_ = 0;
  bool started_ = false;
  int running_count_ = -1;
  std::vector<ResultValues> values_;
  std::vector<std::string> result_list_;
  std::unique_ptr<ResultMaps> maps_;
  RangeTexts range_texts_;
  std::array<RgbImage, 6> pictures_;
  std::string ep1_word_, ep2_word_, time_text_;
  std::vector<std::string> saved_files_;

  RunTimes times_;
  std::chrono::steady_clock::time_point began_;            // the run's plan
  std::chrono::steady_clock::time_point computing_since_;  // start()
};

}  // namespace varkon
