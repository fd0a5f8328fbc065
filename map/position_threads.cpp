#include "map/position_threads.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "calculator/engine/batch_threads.h"
#include "calculator/engine/entropy.h"
#include "common/checksum.h"
#include "map/failures_so_far.h"

namespace varkon {

void PositionThreads::start(const Reference& reference, int threads, std::vector<long> pending,
                            PositionJob job) {
  stop();
  job_ = std::move(job);
  pending_ = std::move(pending);
  failed_.clear();
  failure_.clear();
  memory_note_.clear();
  repeats_.clear();
  if (!job_.stand_in) merge_repeats();
  if (pending_.empty()) return scheduler_.start(0, {});  // nothing to compute, no error kept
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
  lanes_.clear();
  lanes_.resize(std::size_t(count));
  // A batch costs the same however few of its lanes are filled, so sharing out the last
  // positions more thinly would only add batches: the wall time is that of one batch either way.
  const long lanes = batch_lanes();
  BatchWork work;
  work.batches = (long(pending_.size()) + lanes - 1) / lanes;
  work.thread_started = [this, reference](int thread) {
    Lanes& own = lanes_[std::size_t(thread)];
    if (!job_.stand_in) own.engine = std::make_unique<BatchEngine>(reference);
    own.series.resize(std::size_t(batch_lanes()));
  };
  work.compute = [this](int thread, long batch) { return compute(thread, batch); };
  scheduler_.start(count, std::move(work));
}

void PositionThreads::merge_repeats() {
  // Sorted by a checksum of the series' bytes, equal series lie together, the earliest first;
  // within a run of one checksum the series are compared byte for byte, so two series are one
  // only when every double is the same bits (+0 and -0 are two).
  std::vector<std::pair<std::uint64_t, std::size_t>> keys(pending_.size());
  std::vector<double> series;
  auto bytes = [](const std::vector<double>& x) {
    return std::string_view(reinterpret_cast<const char*>(x.data()), x.size() * sizeof(double));
  };
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    job_.series(pending_[i], series);
    keys[i] = {Fnv1a().add(bytes(series)).value(), i};
  }
  std::sort(keys.begin(), keys.end());
  std::vector<bool> repeated(pending_.size(), false);
  std::vector<std::pair<std::size_t, std::vector<double>>> firsts;  // of the run under way
  for (std::size_t from = 0; from < keys.size();) {
    std::size_t to = from + 1;
    while (to < keys.size() && keys[to].first == keys[from].first) ++to;
    firsts.clear();
    for (std::size_t k = from; k < to && to - from > 1; ++k) {
      const std::size_t i = keys[k].second;
      job_.series(pending_[i], series);
      const auto same = std::find_if(firsts.begin(), firsts.end(), [&](const auto& first) {
        return bytes(first.second) == bytes(series);
      });
      if (same == firsts.end()) {
        firsts.emplace_back(i, series);
      } else {
        repeated[i] = true;
        repeats_.emplace_back(pending_[same->first], pending_[i]);
      }
    }
    from = to;
  }
  std::sort(repeats_.begin(), repeats_.end());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    if (!repeated[i]) pending_[kept++] = pending_[i];
  }
  pending_.resize(kept);
}

template <typename Each>
void PositionThreads::for_each_repeat(long t, Each&& each) const {
  auto at = std::lower_bound(repeats_.begin(), repeats_.end(), std::pair<long, long>(t, -1));
  for (; at != repeats_.end() && at->first == t; ++at) each(at->second);
}

void PositionThreads::stop() {
  scheduler_.stop();
  join();
}

void PositionThreads::join() {
  scheduler_.join();
  lanes_.clear();                             // the engines' memory goes with the threads
  std::sort(failed_.begin(), failed_.end());  // the threads met them in any order
}

bool PositionThreads::compute(int thread, long batch) {
  Lanes& own = lanes_[std::size_t(thread)];
  const long lanes = long(own.series.size());
  const long from = batch * lanes;
  const long count = std::min(lanes, long(pending_.size()) - from);
  own.batch.clear();
  for (long k = 0; k < count; ++k) {
    std::vector<double>& lane = own.series[std::size_t(k)];
    job_.series(pending_[std::size_t(from + k)], lane);
    own.batch.emplace_back(lane);
  }
  EntropyHooks hooks;
  hooks.training.stop_requested = [this] { return scheduler_.stopping(); };
  const auto values = own.engine ? compute_entropy_batch(*own.engine, own.batch, job_.method,
                                                         {job_.ep1, job_.ep2}, hooks)
                                 : job_.stand_in(own.batch);
  ++batches_;
  for (long k = 0; k < count; ++k) {
    const BatchEntropy& value = values[std::size_t(k)];
    const long t = pending_[std::size_t(from + k)];
    if (value.failed()) {
      // One series the network cannot take fails its position, not the others.
      fail(t, value.error);
      for_each_repeat(t, [&](long repeat) { fail(repeat, value.error); });
      continue;
    }
    if (!value.values[0] || !value.values[1]) return false;  // stopped in the batch
    const std::span<const double> series = own.batch[std::size_t(k)];
    job_.finished(t, series, *value.values[0], *value.values[1]);
    for_each_repeat(
        t, [&](long repeat) { job_.finished(repeat, series, *value.values[0], *value.values[1]); });
  }
  return true;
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

std::string PositionThreads::failures_so_far() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failed_.empty()) return {};
  return failures_so_far_text(long(failed_.size()), first_failed_ + 1, failure_);
}

std::string PositionThreads::failures_text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failed_.empty()) return {};
  std::string text = "The series of position " + std::to_string(first_failed_ + 1) +
                     " could not be computed: " + failure_;
  if (failed_.size() > 1) {
    text += '\n';
    text += without_result_text(failed_, 1);
  }
  return text;
}

std::string PositionThreads::missing_text() const {
  std::string text = failures_text();
  if (const std::exception_ptr stopped_by = error()) {
    try {
      std::rethrow_exception(stopped_by);
    } catch (const std::exception& e) {
      if (!text.empty()) text += "\n";
      text += e.what();
    }
  }
  return text;
}

}  // namespace varkon
