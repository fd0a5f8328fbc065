#include "launcher/run/position_threads.h"

#include <time.h>

#include <algorithm>
#include <stdexcept>

#include "calculator/engine/batch_threads.h"
#include "calculator/engine/entropy.h"

namespace varkon {

namespace {

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace

void PositionThreads::start(const Reference& reference, int threads, std::vector<long> pending,
                            PositionJob job) {
  stop();
  job_ = std::move(job);
  pending_ = std::move(pending);
  next_ = 0;
  stop_ = false;
  error_ = nullptr;
  failed_.clear();
  failure_.clear();
  memory_note_.clear();
  if (pending_.empty()) return;
  int count = threads_used(threads, long(pending_.size()));
  if (!job_.stand_in) {
    // Each thread's batch engine takes over 100 MB: threads that would not fit are not
    // started, rather than the kernel ending the process half way.
    std::string why;
    const int fit = threads_within_memory(count, &why);
    if (fit == 0) {
      throw std::runtime_error("Not one thread can compute in the memory left: " + why);
    }
    if (fit < count) {
      memory_note_ = std::to_string(fit) + " of " + std::to_string(count) +
                     " threads compute, the others would not fit in memory: " + why;
      count = fit;
    }
  }
  active_ = count;
  for (int i = 0; i < count; ++i) workers_.emplace_back([this, reference] { work(reference); });
}

void PositionThreads::stop() {
  stop_ = true;
  join();
}

void PositionThreads::join() {
  for (auto& w : workers_) w.join();
  workers_.clear();
  std::sort(failed_.begin(), failed_.end());  // the threads met them in any order
}

// The positions a thread computes next, from pending_[from]: a full batch while there are enough.
// A batch costs the same however few of its lanes are filled, so sharing out the last positions
// more thinly would only add batches: the wall time is that of one batch either way.
std::pair<long, long> PositionThreads::claim(long lanes) {
  std::lock_guard<std::mutex> lock(mutex_);
  const long left = long(pending_.size()) - next_;
  const long count = std::clamp(left, 0L, lanes);
  const long from = next_;
  next_ += count;
  return {from, count};
}

void PositionThreads::work(const Reference& reference) {
  try {
    std::unique_ptr<BatchEngine> engine;
    if (!job_.stand_in) engine = std::make_unique<BatchEngine>(reference);
    const long lanes = engine ? engine->lanes() : batch_lanes();
    EntropyHooks hooks;
    hooks.training.stop_requested = [this] { return stop_.load(std::memory_order_relaxed); };
    std::vector<std::vector<double>> series(static_cast<std::size_t>(lanes));
    std::vector<std::span<const double>> batch;
    while (!stop_) {
      const auto [from, count] = claim(lanes);
      if (count == 0) break;
      batch.clear();
      for (long k = 0; k < count; ++k) {
        std::vector<double>& lane = series[std::size_t(k)];
        job_.series(pending_[std::size_t(from + k)], lane);
        batch.emplace_back(lane);
      }
      const auto values =
          engine ? compute_entropy_batch(*engine, batch, job_.method, {job_.ep1, job_.ep2}, hooks)
                 : job_.stand_in(batch);
      ++batches_;
      for (long k = 0; k < count; ++k) {
        const BatchEntropy& value = values[std::size_t(k)];
        const long t = pending_[std::size_t(from + k)];
        if (value.failed()) {
          // One series the network cannot take fails its position, not the others.
          fail(t, value.error);
          continue;
        }
        if (!value.values[0] || !value.values[1]) return ended();  // stopped in the batch
        job_.finished(t, *value.values[0], *value.values[1]);
      }
    }
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error_) error_ = std::current_exception();
    stop_ = true;
  }
  ended();
}

void PositionThreads::fail(long t, const std::exception_ptr& error) {
  std::string why;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
    why = "an unknown error";
  }
  std::lock_guard<std::mutex> lock(mutex_);
  failed_.push_back(t);
  if (failure_.empty() || t < first_failed_) {
    failure_ = why;
    first_failed_ = t;
  }
}

void PositionThreads::ended() {
  std::lock_guard<std::mutex> lock(mutex_);
  cpu_ += thread_cpu_seconds();
  --active_;
}

std::string PositionThreads::failures_text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failed_.empty()) return {};
  std::string text = "The series of position " + std::to_string(first_failed_ + 1) +
                     " could not be computed: " + failure_;
  if (failed_.size() > 1) {
    text += "\n" + std::to_string(failed_.size()) + " positions have no result:";
    for (std::size_t i = 0; i < failed_.size() && i < 20; ++i) {
      text += " " + std::to_string(failed_[i] + 1);
    }
    if (failed_.size() > 20) text += " ...";
  }
  return text;
}

double PositionThreads::cpu_seconds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cpu_;
}

}  // namespace varkon
