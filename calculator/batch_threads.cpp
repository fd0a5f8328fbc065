/*
 * Computes the entropies of many series by cutting them into batches of batch_lanes() series,
 * which several threads take from a shared counter. Each thread works with an engine of its own
 * and writes its results at its series' positions, so the order of the answer does not depend on
 * the threads. An exception stops the rest and is rethrown once every thread has been joined.
 */
#include "calculator/batch_threads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace varkon {

// With 8 lanes, 17 series make (17 + 7) / 8 = 3 batches, so 16 threads asked for become 3.
int threads_used(int asked, long series) {
  const long lanes = batch_lanes();
  return int(std::clamp<long>((series + lanes - 1) / lanes, 1, std::max(1, asked)));
}

std::vector<BatchEntropy> compute_entropy_on_threads(
    const Reference& reference, std::span<const std::span<const double>> series, int method,
    const std::vector<int>& epochs, const BatchThreads& how) {
  const std::size_t lanes = std::size_t(batch_lanes());
  const std::size_t batches = (series.size() + lanes - 1) / lanes;
  const std::size_t count =
      series.empty() ? 0 : std::size_t(threads_used(how.threads, long(series.size())));
  std::vector<BatchEntropy> results(series.size());
  std::atomic<std::size_t> next{0};
  // Set to the full count before a thread starts, so that the wait cannot see 0 too early.
  std::atomic<std::size_t> active{count};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::exception_ptr error;
  auto work = [&] {
    try {
      std::unique_ptr<BatchEngine> engine =
          how.take_engine ? how.take_engine() : std::make_unique<BatchEngine>(reference);
      EntropyHooks hooks;
      hooks.training.epoch_started = how.epoch_started;
      hooks.training.stop_requested = [&] { return stop.load(std::memory_order_relaxed); };
      for (std::size_t b = next++; b < batches && !stop; b = next++) {
        const std::size_t first = b * lanes;
        const std::size_t size = std::min(lanes, series.size() - first);
        auto got =
            compute_entropy_batch(*engine, series.subspan(first, size), method, epochs, hooks);
        std::move(got.begin(), got.end(), results.begin() + std::ptrdiff_t(first));
        if (how.batch_done) how.batch_done(size);
      }
      // Reached only without an exception: the engine of a failed thread is destroyed, not handed
      // back.
      if (how.give_back) how.give_back(std::move(engine));
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex);
      if (!error) error = std::current_exception();
      stop = true;
    }
    --active;
  };
  std::vector<std::thread> workers;
  std::exception_ptr waited;
  try {
    for (std::size_t k = 0; k < count; ++k) workers.emplace_back(work);
    if (how.wait) how.wait([&] { return active.load() == 0; }, [&] { stop = true; });
  } catch (...) {
    // No thread may outlive what it computes into, whatever ended the wait.
    stop = true;
    // Threads that were never created cannot count themselves down.
    active -= count - workers.size();
    waited = std::current_exception();
  }
  for (auto& worker : workers) worker.join();
  if (waited) std::rethrow_exception(waited);
  if (error) std::rethrow_exception(error);
  return results;
}

}  // namespace varkon
