#include "calculator/engine/batch_threads.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include "calculator/engine/alone_threads.h"
#include "calculator/engine/batch_scheduler.h"
#include "common/memory_room.h"

namespace varkon {

int threads_used(int asked, long series) {
  const long lanes = batch_lanes();
  return int(std::clamp<long>((series + lanes - 1) / lanes, 1, std::max(1, asked)));
}

std::string threads_lowered_reason(long positions) {
  const long lanes = batch_lanes();
  const long batches = (positions + lanes - 1) / lanes;
  return "the " + std::to_string(positions) + " position" + (positions == 1 ? "" : "s") + " make " +
         std::to_string(batches) + " batch" + (batches == 1 ? "" : "es") + " of " +
         std::to_string(lanes);
}

// ==== Memory ====================================================================================

namespace {

constexpr std::size_t kMB = std::size_t(1) << 20;

// What a thread allocates besides its engine: the units and normalisation of the batch under way,
// its small allocations and the part of its stack it touches.
constexpr std::size_t kThreadOwn = 4 * kMB;

// A thread's stack, mapped whole when the thread starts: data as the kernel counts it, though
// memory only where touched.
std::size_t thread_stack() {
  std::size_t stack = 8 * kMB;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) == 0) {
    std::size_t size = 0;
    if (pthread_attr_getstacksize(&attr, &size) == 0 && size > 0) stack = size;
    pthread_attr_destroy(&attr);
  }
  return stack;
}

// The malloc arena glibc reserves for a thread that allocates (64 MB on 64-bit systems): address
// space only, until it is used.
constexpr std::size_t kThreadArena = 64 * kMB;

}  // namespace

int threads_within_memory(int asked, std::string* why, int engines_ready) {
  asked = std::max(1, asked);
  engines_ready = std::clamp(engines_ready, 0, asked);
  const std::uint64_t engine = BatchEngine::working_bytes();
  // How many threads fit in `room` when each needs `own` besides an engine it may have to make.
  auto fitting = [&](std::uint64_t room, std::uint64_t own) {
    const std::uint64_t usable = usable_memory(room);
    const std::uint64_t ready_cost = own * std::uint64_t(engines_ready);
    if (usable < ready_cost) return int(usable / own);
    return int(std::min<std::uint64_t>(
        std::uint64_t(asked),
        std::uint64_t(engines_ready) + (usable - ready_cost) / (own + engine)));
  };
  // Under an address-space limit a thread also counts its stack and the malloc arena it
  // reserves, under a data limit its stack: mapped, if not touched.
  auto own_under = [](MemoryRoom::Kind kind) -> std::uint64_t {
    switch (kind) {
      case MemoryRoom::Kind::AddressSpace:
        return kThreadOwn + thread_stack() + kThreadArena;
      case MemoryRoom::Kind::Data:
        return kThreadOwn + thread_stack();
      default:
        return kThreadOwn;
    }
  };
  int most = asked;
  std::string reason;
  for (const MemoryRoom& room : memory_rooms()) {
    const std::uint64_t own = own_under(room.kind);
    const int fit = fitting(room.bytes, own);
    if (fit >= most) continue;
    most = fit;
    reason = "each thread needs " + memory_text(engine + own) + " (" + memory_text(engine) +
             " for its batch engine) and " + room.what + " leaves " + memory_text(room.bytes);
  }
  if (most < asked && why != nullptr) *why = reason;
  return most;
}

int threads_for(int asked, long series) {
  if (sooner_alone(series, asked)) return int(std::clamp<long>(series, 1, std::max(1, asked)));
  return threads_used(asked, series);
}

void wait_for_threads(BatchScheduler& scheduler, const BatchThreads& how) {
  std::exception_ptr waited;
  try {
    if (how.wait) how.wait([&] { return scheduler.running() == 0; }, [&] { scheduler.stop(); });
  } catch (...) {
    // No thread may outlive what it computes into, whatever ended the wait.
    scheduler.stop();
    waited = std::current_exception();
  }
  scheduler.join();
  if (waited) std::rethrow_exception(waited);
  if (const std::exception_ptr error = scheduler.error()) std::rethrow_exception(error);
}

std::vector<BatchEntropy> compute_entropy_on_threads(
    const Reference& reference, std::span<const std::span<const double>> series, int method,
    const std::vector<int>& epochs, const BatchThreads& how) {
  if (sooner_alone(long(series.size()), how.threads)) {
    return compute_entropy_alone_on_threads(reference, series, method, epochs, how);
  }
  const std::size_t lanes = std::size_t(batch_lanes());
  std::vector<BatchEntropy> results(series.size());
  const int count = series.empty() ? 0 : threads_used(how.threads, long(series.size()));
  std::vector<std::unique_ptr<BatchEngine>> engines(std::size_t(std::max(count, 1)));
  BatchScheduler scheduler;  // after what its threads use: they end before it goes
  BatchWork work;
  work.batches = long((series.size() + lanes - 1) / lanes);
  work.thread_started = [&](int thread) {
    engines[std::size_t(thread)] =
        how.take_engine ? how.take_engine() : std::make_unique<BatchEngine>(reference);
  };
  EntropyHooks hooks;
  hooks.training.epoch_started = how.epoch_started;
  hooks.training.stop_requested = [&] { return scheduler.stopping(); };
  work.compute = [&](int thread, long batch) {
    const std::size_t first = std::size_t(batch) * lanes;
    const std::size_t size = std::min(lanes, series.size() - first);
    auto got = compute_entropy_batch(*engines[std::size_t(thread)], series.subspan(first, size),
                                     method, epochs, hooks);
    std::move(got.begin(), got.end(), results.begin() + std::ptrdiff_t(first));
    if (how.batch_done) how.batch_done(size);
    return true;
  };
  work.thread_done = [&](int thread) {
    if (how.give_back) how.give_back(std::move(engines[std::size_t(thread)]));
  };
  scheduler.start(count, std::move(work));
  wait_for_threads(scheduler, how);
  return results;
}

}  // namespace varkon
