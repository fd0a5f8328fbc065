#pragma once
// Kernel positions computed on threads of this process: each thread takes the next positions of
// a list, as many as its batch engine has lanes, has their series cut, computes them side by
// side in its vector lanes on the one shared copy of the reference data, and hands each result
// on as it comes. The threads are those of calculator/engine/batch_scheduler.h. The one loop behind
// the Launcher's threads executor, Python's maps and `varkon map`.

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "calculator/engine/batch_engine.h"
#include "calculator/engine/batch_scheduler.h"
#include "calculator/engine/reference_data.h"
#include "common/default_method.h"

namespace varkon {

// A batch computed otherwise than by the network, one result per series: a stand-in that
// costs nothing, for measuring and testing the machinery around the network at sizes the
// network would take hours for.
using BatchStandIn =
    std::function<std::vector<BatchEntropy>(std::span<const std::span<const double>> series)>;

// What each position is computed with, and where its series comes from and its values go.
struct PositionJob {
  int method = kLauncherMethod;  // reservoir filling method 1..6
  int ep1 = 4;                   // epochs of the first run
  int ep2 = 1;                   // epochs of the second run
  // The series of position t into `series` (its size is the caller's). Called from the
  // threads, several at once.
  std::function<void(long t, std::vector<double>& series)> series;
  // Position t's accuracies (percent) after Ep1 and Ep2 epochs, as compute_entropy gives them,
  // with the series they were computed from. Called from the threads, several at once; what it
  // throws stops every thread and is the run's error.
  std::function<void(long t, std::span<const double> series, double first, double second)> finished;
  // Empty: the network on a batch engine of each thread's own.
  BatchStandIn stand_in;
};

class PositionThreads {
 public:
  PositionThreads() = default;
  ~PositionThreads() { stop(); }
  PositionThreads(const PositionThreads&) = delete;
  PositionThreads& operator=(const PositionThreads&) = delete;

  // Starts computing the positions of `pending`, in that order, on at most `threads` threads:
  // no more than there are batches of them, and only as many as fit in the memory left (fewer
  // are told by memory_note(); none fitting throws std::runtime_error saying why). Nothing
  // starts for no position. A run under way is ended first.
  // With the network (no stand-in), positions whose series are equal bit for bit (a flat or
  // masked region repeats its series exactly) are computed once: the first of them in `pending`
  // is computed, and its values, or its failure, go to every one of them. Every series is cut
  // once more for that before the threads start.
  void start(const Reference& reference, int threads, std::vector<long> pending, PositionJob job);
  // Threads still computing.
  int running() const { return scheduler_.running(); }
  // Every thread ends at its next look (after at most 256 images); the positions under way
  // get no values.
  void stop();
  // Waits for the threads to end.
  void join();

  // Once the threads have ended: the positions whose series the network could not take (values
  // too large for it), in order, and the reason of the first.
  const std::vector<long>& failed() const { return failed_; }
  // "The series of position 3 could not be computed: ..." with the count and the first 20 of
  // them when there are more; empty when none failed.
  std::string failures_text() const;
  // While the threads run: how many positions failed so far and why the first did
  // (failures_so_far_text); empty when none has.
  std::string failures_so_far() const;
  // Once the threads have ended: why positions are left without values, failures_text and then
  // what stopped the threads, a line each; empty when neither (a stop leaves it to the caller
  // to say so in its own words).
  std::string missing_text() const;
  // What stopped the threads (a checkpoint that could not be written, say); null when nothing.
  std::exception_ptr error() const { return scheduler_.error(); }
  // Why fewer threads compute than asked; empty when all asked for compute.
  const std::string& memory_note() const { return memory_note_; }
  // Batches computed (each costs the same however few of its lanes it fills).
  long batches() const { return batches_.load(); }
  // Positions of the run that take the values of an earlier one with the same series.
  long repeats() const { return long(repeats_.size()); }
  // Processor seconds of the threads that have ended.
  double cpu_seconds() const { return scheduler_.cpu_seconds(); }

 private:
  // A thread's own: its engine (none for a stand-in) and the series of its batch.
  struct Lanes {
    std::unique_ptr<BatchEngine> engine;
    std::vector<std::vector<double>> series;
    std::vector<std::span<const double>> batch;
  };
  bool compute(int thread, long batch);  // false: stopped half way
  void fail(long t, const std::exception_ptr& error);
  // Leaves in pending_ the first position of each distinct series, the others in repeats_.
  void merge_repeats();
  // The positions whose series is that of position t (computed), in order.
  template <typename Each>
  void for_each_repeat(long t, Each&& each) const;

  PositionJob job_;
  std::vector<long> pending_;
  // (position computed, position given its values), ordered: the repeats of each computed one.
  std::vector<std::pair<long, long>> repeats_;
  std::vector<Lanes> lanes_;  // one for each thread
  std::atomic<long> batches_{0};
  // Guards failed_ and failure_ while the threads run.
  mutable std::mutex mutex_;
  std::vector<long> failed_;
  std::string failure_;  // the reason of the first failed position
  long first_failed_ = 0;
  std::string memory_note_;
  BatchScheduler scheduler_;  // last: its threads end before what they use goes
};

}  // namespace varkon
