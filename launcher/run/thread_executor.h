#pragma once
// The in-process executor: a run's series computed on threads of this process, one batch engine
// per thread computing its positions in the vector lanes, all reading one shared copy of the
// reference data (map/position_threads.h). No worker folders; with a checkpoint file, the
// finished positions are kept there for a later run to resume (map/checkpoint_file.h).

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "calculator/engine/batch_threads.h"
#include "calculator/engine/reference_data.h"
#include "launcher/run/series_executor.h"
#include "map/checkpoint_file.h"
#include "map/position_threads.h"

namespace varkon {

// The reference data a task is computed on, loaded when first asked for.
using ReferenceSource = std::function<Reference(const SeriesTask& task)>;

// The reference data of a calculator folder, loaded once and kept while its MNIST line stays
// the same: a window or a batch runs many maps on one copy. Safe to call from several threads.
class ReferenceCache {
 public:
  explicit ReferenceCache(std::filesystem::path calculator_folder)
      : folder_(std::move(calculator_folder)) {}
  // The reference for the task's MNIST line.
  Reference operator()(const SeriesTask& task);

 private:
  std::filesystem::path folder_;
  std::mutex mutex_;
  std::string key_;
  Reference reference_;
};

class ThreadExecutor : public SeriesExecutor {
 public:
  // `threads` batch engines side by side, each on one thread computing batch_lanes() positions
  // at once (over 100 MB of working memory each with 8 lanes); 0: one per processor. With
  // `template_init`, the template's init file, each run writes its settings there as the
  // worker folders' executors do when they clone the template, so that the next run states them
  // as the last run's.
  ThreadExecutor(int threads, ReferenceSource reference, Checkpoint checkpoint = {},
                 std::filesystem::path template_init = {});
  ~ThreadExecutor() override;

  std::string name() const override { return "threads"; }
  // Nth only splits the positions into blocks and names the outputs here.
  int max_workers() const override { return kMaxWorkers; }
  // With a checkpoint file: claims it (its lock), and with plan.resume keeps the results it
  // holds when its plan is this one; otherwise it starts it anew. Then writes the template's
  // init file, if it has one: a refused run changes nothing.
  long prepare(const SeriesPlan& plan) override;
  // Keeps each value as a calculator reads it back from its series file (15 significant
  // digits, series_as_read), the first task.N of them: the values are those of the worker
  // folders. A position's recorded result is kept only when it was computed from this series
  // (CheckpointFile::bound_to); otherwise it is computed again.
  void add_series(long t, std::span<const double> values) override;
  // Loads the reference data if needed (throws naming a missing file), then starts the
  // threads on the positions without a result: as many as fit in the memory left (fewer are
  // told by status(); none fitting throws).
  void start() override;
  std::string status() const override { return memory_note_; }
  std::string failures_so_far() const override { return threads_at_work_.failures_so_far(); }
  int running() override { return threads_at_work_.running(); }
  long done() const override { return done_.load(); }
  // Once the threads have ended: each position's values as a calculator's result file would
  // give them (four decimals, the inertia from those). Throws ResultsMissing naming the
  // positions whose series failed (values too large for the network, say), with the first
  // one's reason; the values computed stay for restart_missing().
  std::vector<ResultValues> results() override;
  // Told once every series is in: a recorded result is kept only when bound to its series.
  std::string resume_note() const override { return checkpoint_.resume_note(); }
  void restart_missing() override { start(); }
  // The results are read: waits for the threads, then drops the checkpoint file (unless it is
  // to stay) and its claim.
  void finish() override;
  // Ends every thread at its next look (the positions under way get no values) and drops the
  // checkpoint's claim, keeping the file as it stands for a later run to resume.
  void cancel() override;
  double cpu_seconds() const override;
  // Batches the threads computed so far (each costs the same however few lanes it fills).
  long batches() const { return threads_at_work_.batches(); }

 private:
  void keep(long t, std::span<const double> series, double first, double second);

  int threads_;
  ReferenceSource reference_;
  CheckpointFile checkpoint_;
  std::filesystem::path template_init_;  // empty: none
  SeriesPlan plan_;
  std::vector<std::vector<double>> series_;
  std::vector<std::optional<ResultValues>> results_;  // none until computed
  std::atomic<long> done_{0};
  // Guards results_ and the checkpoint while the threads run.
  std::mutex mutex_;
  std::string memory_note_;          // why fewer threads compute than asked
  PositionThreads threads_at_work_;  // last: its threads end before what they use goes
};

}  // namespace varkon
