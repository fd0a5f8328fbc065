#pragma once
// The in-process executor: a run's series computed on threads of this process, one batch engine
// per thread computing its positions in the vector lanes, all reading one shared copy of the
// reference data. No worker folders; with a
// checkpoint file, the finished positions are kept there for a later run to resume.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "calculator/batch_threads.h"
#include "calculator/reference_data.h"
#include "launcher/series_executor.h"
#include "platform/area_lock.h"

namespace varkon {

// The reference data a task is computed on, loaded when first asked for.
using ReferenceSource = std::function<Reference(const SeriesTask& task)>;

// The reference data of a calculator folder, loaded once and kept while its MNIST line stays
// the same: a window or a batch runs many maps on one copy. Safe to call from several threads.
class ReferenceCache {
 public:
  explicit ReferenceCache(std::filesystem::path calculator_folder)
      : folder_(std::move(calculator_folder)) {}
  // The reference for the MNIST line of the task's init file (line 5).
  Reference operator()(const SeriesTask& task);

 private:
  std::filesystem::path folder_;
  std::mutex mutex_;
  std::string key_;
  Reference reference_;
};

// Where the threads executor keeps its finished positions: each is added to the file as it
// finishes, so a run killed at any moment loses only the positions under way.
struct Checkpoint {
  std::filesystem::path file;  // empty: none
  // The lock that claims it; empty: the file's name with ".lock" added.
  std::filesystem::path lock_file;
  // Whether the file stays once the run has ended well (it then holds every result, so the
  // same call again computes nothing); otherwise it goes with the run.
  bool keep_at_end = true;
};

// Why fewer threads than asked are used (threads_used): "the 9 positions make 2 batches of 8".
std::string threads_lowered_reason(long positions);

class ThreadExecutor : public SeriesExecutor {
 public:
  // `threads` batch engines side by side, each on one thread computing batch_lanes() positions
  // at once (over 100 MB of working memory each with 8 lanes); 0: one per processor.
  ThreadExecutor(int threads, ReferenceSource reference, Checkpoint checkpoint = {});
  ~ThreadExecutor() override;

  std::string name() const override { return "threads"; }
  // Nth only splits the positions into blocks and names the outputs here.
  int max_workers() const override { return kMaxWorkers; }
  // With a checkpoint file: claims it (its lock), and with plan.resume keeps the results it
  // holds when its plan is this one; otherwise it starts it anew.
  long prepare(const SeriesPlan& plan) override;
  // Keeps each value as a calculator reads it back from its series file (15 significant
  // digits), the first task.N of them: the values are those of the worker folders.
  void add_series(long t, std::span<const double> values) override;
  // Loads the reference data if needed (throws naming a missing file), then starts the
  // threads on the positions without a result: as many as fit in the memory left (fewer are
  // told by status(); none fitting throws).
  void start() override;
  std::string status() const override { return memory_note_; }
  int running() override { return active_.load(); }
  long done() const override { return done_.load(); }
  // Throws ResultsMissing naming the positions whose series failed (values too large for the
  // network, say), with the first one's reason.
  std::vector<std::string> results() override;
  std::string resume_note() const override { return resume_note_; }
  void restart_missing() override { start(); }
  void finish() override;
  void cancel() override;
  double cpu_seconds() const override;
  // Batches the threads computed so far (each costs the same however few lanes it fills).
  long batches() const { return batches_.load(); }

 private:
  void work(const Reference& reference);
  std::pair<long, long> claim(long lanes);  // (first index into pending_, count)
  void keep(long t, double first, double second);
  void failed(long t, const std::exception_ptr& error);
  void stopped();  // a thread's end: its processor time counted
  void join();
  void release();  // the checkpoint's file and lock

  int threads_;
  ReferenceSource reference_;
  Checkpoint checkpoint_;
  std::unique_ptr<platform::AreaLock> lock_;
  SeriesPlan plan_;
  std::vector<std::vector<double>> series_;
  std::vector<std::string> results_;  // empty until computed
  std::vector<long> pending_;         // the positions the threads compute
  std::vector<std::thread> workers_;
  long next_ = 0;  // the next of pending_ to claim
  std::atomic<long> done_{0};
  std::atomic<long> batches_{0};
  std::atomic<int> active_{0};
  std::atomic<bool> stop_{false};
  // Guards error_, failed_, cpu_ and results_ while the threads run.
  mutable std::mutex mutex_;
  std::exception_ptr error_;
  std::vector<long> failed_;  // positions whose series the engine refused
  std::string failure_;       // the reason of the first of them
  long first_failed_ = 0;
  std::string resume_note_;
  std::string memory_note_;  // why fewer threads compute than asked
  double cpu_ = 0.0;
  int journal_ = -1;  // the checkpoint, open for appending
};

}  // namespace varkon
