#pragma once
// Many series computed on several threads at once, each thread computing whole batches of them
// on a batch engine of its own: the one loop behind `varkon entropy` of several columns and
// Python's entropy of many rows.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "calculator/engine/batch_engine.h"
#include "calculator/engine/batch_scheduler.h"

namespace varkon {

// How many of `asked` threads compute `series` series: a batch costs the same however few of its
// lanes hold a series, so no more threads than batches of batch_lanes() (and no engine of over
// 100 MB held for nothing); at least 1.
int threads_used(int asked, long series);

// Why fewer threads than asked are used (threads_used): "the 9 positions make 2 batches of 8".
std::string threads_lowered_reason(long positions);

// How many of `asked` threads, each computing on a batch engine of batch_lanes() lanes, fit in
// the memory this process may still use: the least of the memory the machine has available
// (MemAvailable of /proc/meminfo), the room left under the memory limit of the process's cgroup
// (v2 memory.max, v1 memory.limit_in_bytes, the tightest along its path), and the room left
// under its address-space and data limits (RLIMIT_AS, RLIMIT_DATA; there a thread also counts
// its stack, and under RLIMIT_AS the malloc arena it reserves), less a margin for the rest of
// the process.
// `engines_ready` of the threads take an engine allocated before (kept from an earlier call) and
// need only their thread's own memory.
// Returns `asked` when all of them fit (at least 1), fewer when only those fit, 0 when not even
// one does. Whenever it returns less than asked and `why` is not null, *why is the reason with
// its figures: "each thread needs 123 MB for its batch engine and the address-space limit
// (RLIMIT_AS, ulimit -v) leaves 420 MB".
// Reads /proc and /sys on every call: once per run, not per batch. Safe from several threads.
int threads_within_memory(int asked, std::string* why, int engines_ready = 0);

struct BatchThreads {
  // At most this many threads: threads_used of them.
  int threads = 1;
  // The engine a thread computes on; empty: a new one on the reference, of batch_lanes() lanes.
  std::function<std::unique_ptr<BatchEngine>()> take_engine;
  // A thread's engine once its batches are done, to keep for later; empty: the engine goes.
  std::function<void(std::unique_ptr<BatchEngine>)> give_back;
  // Heard from the threads, so safe to call from several at once: each epoch a batch starts,
  // and each batch done with the number of its series.
  std::function<void(int epoch)> epoch_started;
  std::function<void(std::size_t series)> batch_done;
  // How the calling thread waits: called once with `ended`, true when every thread has ended,
  // and `stop`, which ends each thread at its next look (after at most 256 images). What it
  // throws is thrown once the threads have ended. Empty: it just waits.
  std::function<void(const std::function<bool()>& ended, const std::function<void()>& stop)> wait;
};

// How many of `asked` threads compute_entropy_on_threads computes `series` series on: one per
// series while they are computed alone (sooner_alone, calculator/engine/alone_threads.h), else
// threads_used.
int threads_for(int asked, long series);

// Waits as how.wait says for the threads of `scheduler` to end, stopping them when the wait
// throws, then joins them; throws what the wait threw, else the first error of a thread.
void wait_for_threads(BatchScheduler& scheduler, const BatchThreads& how);

// compute_entropy_batch over all of `series` in batches of batch_lanes(), the batches spread over
// the threads, or, while that is sooner (sooner_alone), each series alone on an engine of one
// thread, the series spread over the threads: result i is exactly what compute_entropy gives
// series i alone (or its error). A thread that fails stops the others, and its error is thrown;
// a stop leaves the series not computed without values.
std::vector<BatchEntropy> compute_entropy_on_threads(
    const Reference& reference, std::span<const std::span<const double>> series, int method,
    const std::vector<int>& epochs, const BatchThreads& how);

}  // namespace varkon
