#pragma once
// The worker-folder protocol: a run's series computed by calculator processes, each in a worker
// folder "ALL_DATA/k_Potok" copied from the template "Varkon_for_copy", told the run's settings
// by its init file, fed with series files and read back through its result files: the one
// executor whose values travel as text, and only in those files. Which processes run the folders
// (this machine's, a cluster's) is the platform executor's business.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/run/series_executor.h"
#include "platform/processes/area_lock.h"
#include "platform/processes/worker_launcher.h"

namespace varkon {

// The folder of worker k in the worker area under `work_base`: "ALL_DATA/" k "_Potok".
std::filesystem::path worker_folder(const std::filesystem::path& work_base, int k);

// The worker (1..Nth) that holds each position t = 0 .. N_Files - 1: the positions go out in
// consecutive blocks of Files_per_worker. Series files and result files are both found by it.
// REQUIRES: an estimate without refusal.
std::vector<int> workers_of_positions(const Estimate& estimate);

// "Clear ALL_DATA folder": empties the worker area under `work_base`, refused (throws naming
// the run) while a run holds it.
void clear_worker_area(const std::filesystem::path& work_base);

class WorkerFolderExecutor : public SeriesExecutor {
 public:
  // `exe_dir`: the Launcher's folder, holding the template "Varkon_for_copy". `work_base`: the
  // folder the worker area "ALL_DATA" is made in (a folder every node of a cluster sees); empty:
  // `exe_dir`. `without_pauses`: the calculators run with --no-pause.
  WorkerFolderExecutor(std::unique_ptr<platform::WorkerLauncher> processes,
                       std::filesystem::path exe_dir, std::filesystem::path work_base = {},
                       bool without_pauses = false);
  ~WorkerFolderExecutor() override;

  std::string name() const override { return processes_->name(); }
  int max_workers() const override { return processes_->max_workers(); }
  // Takes the area's lock and ends what an earlier run left computing there, then writes the
  // run's init file (init_file_lines of the task, with plan.init_template's further lines) into
  // the template (it keeps the last run's settings). A fresh run clears
  // the area and records its plan there; a resumed one checks the recorded plan and keeps the
  // folders and their complete results. Every worker folder 1..Nth is a copy of the template
  // with the run's own init file and run id.
  long prepare(const SeriesPlan& plan) override;
  // Recorded results are kept only when trusted (see untrusted_result); the others are computed
  // again and told by resume_note().
  std::string resume_note() const override { return resume_note_; }
  // Writes the series as file t + 1 "_Data.txt" in its worker's DATA folder, and remembers the
  // checksum of its bytes: the series a result must have been computed from.
  void add_series(long t, std::span<const double> values) override;
  // Records the series checksums in the worker area, then starts a calculator in every worker
  // folder with a position still to compute: headless when line 6 of the plan's template says
  // so (calculator_windows), each with its window otherwise.
  void start() override;
  int running() override { return processes_->running(); }
  // Result files present: those kept, and those that arrived, looked for in the order a
  // calculator computes its files, so that a look costs what arrived since the last one.
  long done() const override;
  // Every position's values, read from its result file once it is trusted; otherwise throws
  // naming the positions.
  std::vector<ResultValues> results() override;
  // Computes again, each in its own worker's folder, every position without a trusted result;
  // what such a position has in DATA_RESULT is removed first.
  void restart_missing() override;
  void finish() override;
  void cancel() override;
  double cpu_seconds() const override { return processes_->cpu_seconds() - cpu_at_start_; }
  std::string status() const override { return processes_->status(); }
  // Seen by done(): the positions whose calculators recorded why they computed nothing.
  std::string failures_so_far() const override;

  std::filesystem::path worker_area() const { return work_base_ / "ALL_DATA"; }

  // The plan of the run that made the worker area, recorded in it.
  static constexpr const char* kPlanFile = "run_plan.txt";
  // The checksum of every position's series as written, one line "position checksum" each.
  static constexpr const char* kSeriesChecksumsFile = "series_checksums.txt";

 private:
  // The worker folder of position t, and the name of its result file there.
  std::filesystem::path position_folder(long t) const;
  std::string result_name(long t) const;
  std::filesystem::path result_file(long t) const;
  std::filesystem::path series_file(long t) const;
  // Why position t's result is not trusted; empty when it is: a plain file of one line as a
  // calculator writes it whole, recorded (result_source.h) as computed from this position's
  // series file with the bytes this run wrote, and unchanged since: its checksum over series
  // and result together binds the two.
  // With `values`, a trusted result's values go there.
  std::string untrusted_result(long t, ResultValues* values = nullptr) const;
  // Why position t's calculator computed no result, as it recorded it; nullopt when it did not.
  std::optional<std::string> recorded_failure(long t) const;
  // Which positions have a trusted result; returns how many. The result files of the others,
  // computed again, are removed; `resuming` tells them in resume_note().
  long mark_results(bool resuming);
  void start_workers();
  void read_series_checksums();
  // For done(): each worker's positions to compute, in the order its calculator takes them.
  void plan_progress();

  std::unique_ptr<platform::WorkerLauncher> processes_;
  std::filesystem::path exe_dir_;
  std::filesystem::path work_base_;
  bool without_pauses_;
  SeriesPlan plan_;
  std::vector<int> worker_of_;
  std::vector<bool> has_result_;               // kept from before, or found before a restart
  std::vector<std::string> series_checksums_;  // of each position's series file as written
  std::string resume_note_;
  // done(): per worker, its positions still to compute in its calculator's order, and how many
  // of them have been seen arrive; kept results are counted once.
  struct Progress {
    std::vector<long> order;
    std::size_t seen = 0;
  };
  mutable std::vector<Progress> progress_;
  mutable long failed_seen_ = 0;
  mutable long first_failed_ = 0;
  mutable std::string first_failure_;
  long kept_count_ = 0;
  std::unique_ptr<platform::AreaLock> lock_;  // from prepare until the results are in
  double cpu_at_start_ = 0.0;
};

}  // namespace varkon
