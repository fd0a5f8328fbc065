/*
 * Computes each series as its own work item, on threads that each own a one-thread engine. The
 * scheduler hands out series indices, and a thread writes its result to the slot of that index, so
 * results need no lock. A separate estimate tells whether this beats the vector lanes.
 */
#include "calculator/engine/alone_threads.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "calculator/engine/batch_scheduler.h"
#include "calculator/engine/engine.h"
#include "calculator/engine/entropy.h"

namespace varkon {

bool sooner_alone(long series, int threads) {
  threads = std::max(1, threads);
  const long lanes = batch_lanes();
  // Both counts round up: with 4 lanes and 2 threads, 4 series take 2 rounds alone against 1 round
  // of batches, and 2 < 3 holds; 5 series take 3, and it fails.
  const long rounds_alone = (series + threads - 1) / threads;
  const long batches = (series + lanes - 1) / lanes;
  const long rounds_of_batches = (batches + threads - 1) / threads;
  return rounds_alone < kBatchCostInSeries * rounds_of_batches;
}

std::vector<BatchEntropy> compute_entropy_alone_on_threads(
    const Reference& reference, std::span<const std::span<const double>> series, int method,
    const std::vector<int>& epochs, const BatchThreads& how) {
  std::vector<BatchEntropy> results(series.size());
  // At least one thread even for no series, and never more threads than series.
  const int threads = int(std::clamp<long>(long(series.size()), 1, std::max(1, how.threads)));
  std::vector<std::unique_ptr<Engine>> engines(static_cast<std::size_t>(threads));
  BatchScheduler scheduler;  // after what its threads use: they end before it goes
  BatchWork work;
  work.batches = long(series.size());
  work.thread_started = [&](int thread) {
    engines[std::size_t(thread)] = std::make_unique<Engine>(reference, 1);
  };
  EntropyHooks hooks;
  hooks.training.epoch_started = how.epoch_started;
  hooks.training.stop_requested = [&] { return scheduler.stopping(); };
  work.compute = [&](int thread, long i) {
    BatchEntropy& result = results[std::size_t(i)];
    try {
      result.values = compute_entropy(*engines[std::size_t(thread)], series[std::size_t(i)], method,
                                      epochs, hooks);
    } catch (const std::runtime_error& error) {
      // Kept with its series, so the others still run.
      result.error = std::current_exception();
      result.message = error.what();
    }
    if (how.batch_done) how.batch_done(1);
    return true;
  };
  scheduler.start(threads, std::move(work));
  wait_for_threads(scheduler, how);
  return results;
}

}  // namespace varkon
