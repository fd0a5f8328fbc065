/*
 * Runs numbered batches on a set of threads that draw them from one shared atomic counter. A new
 * run first stops and joins the previous one, then installs its work and starts threads, which
 * claim batches until none is left, a stop is seen or compute returns false. The first exception
 * is kept under the mutex, and a throw in one thread raises the stop flag for the rest.
 */
#include "calculator/engine/batch_scheduler.h"

#include <time.h>

#include <algorithm>

namespace varkon {

namespace {

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace

void BatchScheduler::prepare(BatchWork work, long first_free) {
  stop();
  join();
  // Running threads read work_ without a lock, so it is replaced only after the join.
  work_ = std::move(work);
  next_ = first_free;
  stop_ = false;
  std::lock_guard<std::mutex> lock(mutex_);
  error_ = nullptr;
}

void BatchScheduler::spawn(int from, int count) {
  try {
    for (int k = from; k < count; ++k) {
      // Counted before the thread exists, so running() cannot read 0 while a created thread has
      // yet to begin.
      ++active_;
      try {
        threads_.emplace_back([this, k] { run_thread(k, -1); });
      } catch (...) {
        --active_;
        throw;
      }
    }
  } catch (...) {
    // No thread may outlive what it computes into.
    stop();
    join();
    throw;
  }
}

void BatchScheduler::start(int threads, BatchWork work) {
  const long batches = work.batches;
  prepare(std::move(work), 0);
  if (batches <= 0) return;
  spawn(0, int(std::clamp<long>(batches, 1, std::max(1, threads))));
}

void BatchScheduler::run_here(int threads, BatchWork work) {
  const long batches = work.batches;
  prepare(std::move(work), 1);
  if (batches <= 0) return;
  // With 3 batches and 8 threads, this starts threads 1 and 2.
  spawn(1, int(std::clamp<long>(batches, 1, std::max(1, threads))));
  ++active_;
  run_thread(0, 0);
  join();
  if (const std::exception_ptr failed = error()) std::rethrow_exception(failed);
}

void BatchScheduler::join() {
  for (auto& thread : threads_) thread.join();
  threads_.clear();
}

long BatchScheduler::claim() {
  const long batch = next_++;
  // The counter goes on rising past the end, so late claims get -1 too.
  return batch < work_.batches ? batch : -1;
}

void BatchScheduler::run_thread(int thread, long first) {
  try {
    if (work_.thread_started) work_.thread_started(thread);
    for (long batch = first >= 0 ? first : claim(); batch >= 0 && !stopping(); batch = claim()) {
      if (!work_.compute(thread, batch)) break;
    }
    // Also reached after a stop or a false from compute.
    if (work_.thread_done) work_.thread_done(thread);
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error_) error_ = std::current_exception();
    stop_ = true;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // The calling thread of run_here has worked before and goes on after: only started threads
  // count their time.
  if (first < 0) cpu_ += thread_cpu_seconds();
  --active_;
}

std::exception_ptr BatchScheduler::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

double BatchScheduler::cpu_seconds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cpu_;
}

}  // namespace varkon
