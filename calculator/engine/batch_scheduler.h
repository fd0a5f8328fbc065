#pragma once
// Batches of series spread over threads, each thread computing on a batch engine of its own: the
// one place where threads are started for batches, hand the batches out in order, stop together
// when one fails or a stop is asked, and are joined. The columns of `varkon entropy`, Python's
// rows, the Launcher's positions and the worker batch's lanes all run on it; what a batch is and
// where its values go stays theirs.

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace varkon {

// The batches of a run and how a thread computes them. Every hook is called on the thread
// computing, several threads at once; `compute` is required, the others may be empty.
struct BatchWork {
  long batches = 0;  // numbered 0 .. batches - 1 and handed out in that order
  // A thread's start, before its first batch: where it makes or takes its engine.
  std::function<void(int thread)> thread_started;
  // Batch `batch` on thread `thread` (0 ..). False ends that thread after it (its batch was
  // stopped half way). What it throws stops every thread and is the run's error.
  std::function<bool(int thread, long batch)> compute;
  // A thread's end after its last batch, when nothing it called threw.
  std::function<void(int thread)> thread_done;
};

class BatchScheduler {
 public:
  BatchScheduler() = default;
  ~BatchScheduler() {
    stop();
    join();
  }
  BatchScheduler(const BatchScheduler&) = delete;
  BatchScheduler& operator=(const BatchScheduler&) = delete;

  // Starts min(threads, work.batches) threads, at least 1, on `work` and returns at once; none
  // for no batch. A run under way is stopped and joined first. A thread that cannot be started
  // stops and joins the others, and its error is thrown.
  void start(int threads, BatchWork work);
  // As start, with the calling thread as thread 0, which takes batch 0 before any other thread
  // takes one and goes on taking batches like the others; returns once every thread has ended,
  // throwing the run's error if there is one.
  void run_here(int threads, BatchWork work);
  // Every thread ends at its next look; the batches under way end as their computations look.
  void stop() { stop_ = true; }
  // True once stopped or once a thread failed: computations under way ask it to end early.
  bool stopping() const { return stop_.load(std::memory_order_relaxed); }
  // Waits for the started threads to end.
  void join();
  // Threads still computing.
  int running() const { return active_.load(); }
  // What the first thread that failed threw; null when none did. Kept until the next run.
  std::exception_ptr error() const;
  // Processor seconds of every started thread of this scheduler that has ended, all runs.
  double cpu_seconds() const;

 private:
  void prepare(BatchWork work, long first_free);
  void spawn(int from, int count);
  void run_thread(int thread, long first);  // first: a batch taken already, or -1
  long claim();                             // the next batch, -1 when none is left

  BatchWork work_;
  std::vector<std::thread> threads_;
  std::atomic<long> next_{0};
  std::atomic<int> active_{0};
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;  // guards error_ and cpu_
  std::exception_ptr error_;
  double cpu_ = 0.0;
};

}  // namespace varkon
