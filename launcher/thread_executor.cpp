#include "launcher/thread_executor.h"

#include <time.h>

#include <stdexcept>

#include "calculator/engine.h"
#include "calculator/entropy.h"
#include "common/column_reading.h"
#include "common/init_file.h"
#include "common/number_format.h"
#include "common/parse_real.h"
#include "common/result_line.h"
#include "platform/worker_pool.h"

namespace varkon {

namespace {

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::string mnist_line_of(const SeriesTask& task) {
  return task.init_lines.size() > 5 ? task.init_lines[5] : std::string("Path=");
}

}  // namespace

Reference ReferenceCache::operator()(const SeriesTask& task) {
  const std::string line = mnist_line_of(task);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!reference_ || key_ != line) {
    reference_ = load_reference(folder_, line);
    key_ = line;
  }
  return reference_;
}

ThreadExecutor::ThreadExecutor(int threads, ReferenceSource reference)
    : threads_(threads > 0 ? threads : platform::processors()), reference_(std::move(reference)) {}

ThreadExecutor::~ThreadExecutor() {
  cancel();
}

void ThreadExecutor::prepare(const SeriesPlan& plan) {
  cancel();
  task_ = plan.task;
  series_.assign(std::size_t(plan.estimate.N_Files), {});
  results_.assign(series_.size(), {});
}

void ThreadExecutor::add_series(long t, std::span<const double> values) {
  auto& series = series_.at(std::size_t(t));
  series.assign(std::size_t(bound_series_length(task_.N, int(values.size()))), 0.0);
  for (std::size_t m = 0; m < series.size() && m < values.size(); ++m) {
    series[m] = ParseReal(format_series_value(values[m], '.'));
  }
}

void ThreadExecutor::start() {
  const Reference reference = reference_(task_);  // before the threads share it
  next_ = 0;
  done_ = 0;
  stop_ = false;
  error_ = nullptr;
  cpu_ = 0.0;
  const int count = std::max(1, std::min<int>(threads_, int(series_.size())));
  active_ = count;
  for (int i = 0; i < count; ++i) workers_.emplace_back([this, reference] { work(reference); });
}

void ThreadExecutor::work(const Reference& reference) {
  try {
    Engine engine(reference, 1);
    EntropyHooks hooks;
    hooks.training.stop_requested = [this] { return stop_.load(std::memory_order_relaxed); };
    for (long i = next_++; i < long(series_.size()) && !stop_; i = next_++) {
      const auto values = compute_entropy(engine, series_[std::size_t(i)], task_.method,
                                          {task_.ep1, task_.ep2}, hooks);
      if (!values[0] || !values[1]) break;  // stopped
      // The line a calculator writes: four decimals, the inertia from them.
      const std::string first = Engine::varkon_text(*values[0], '.');
      const std::string second = Engine::varkon_text(*values[1], '.');
      results_[std::size_t(i)] = make_result_line(first, second, *strict_decimal(first, '.'),
                                                  *strict_decimal(second, '.'), '.');
      ++done_;
    }
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error_) error_ = std::current_exception();
    stop_ = true;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cpu_ += thread_cpu_seconds();
  }
  --active_;
}

void ThreadExecutor::join() {
  for (auto& w : workers_) w.join();
  workers_.clear();
}

std::vector<std::string> ThreadExecutor::results() {
  join();
  if (error_) std::rethrow_exception(error_);
  if (done_ != long(series_.size())) throw std::runtime_error("The calculation was cancelled");
  return results_;
}

void ThreadExecutor::cancel() {
  stop_ = true;
  join();
}

double ThreadExecutor::cpu_seconds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cpu_;
}

}  // namespace varkon
