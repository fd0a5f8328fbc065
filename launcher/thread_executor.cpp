#include "launcher/thread_executor.h"

#include <stdexcept>

#include "calculator/entropy.h"
#include "platform/worker_pool.h"

namespace varkon {

ThreadExecutor::ThreadExecutor(int threads)
    : threads_(threads > 0 ? threads : platform::processors()) {}

ThreadExecutor::~ThreadExecutor() {
  cancel();
}

Engine& ThreadExecutor::reference(const SeriesTask& task) {
  const std::string key = task.calculator_folder.string() + "\n" + task.mnist_line;
  if (!reference_ || reference_key_ != key) {
    auto engine = std::make_unique<Engine>(1);
    if (!load_reference_data(*engine, task.calculator_folder, task.mnist_line)) {
      throw std::runtime_error("No T-pattern file \"" +
                               (task.calculator_folder / kTPatternRelativePath).string() + "\"");
    }
    engine->prepare_images();  // once, for every thread's engine
    reference_ = std::move(engine);
    reference_key_ = key;
  }
  return *reference_;
}

void ThreadExecutor::start(std::vector<std::vector<double>> series, const SeriesTask& task) {
  cancel();
  reference(task);  // loaded here, before the threads share it
  series_ = std::move(series);
  results_.assign(series_.size(), {0.0, 0.0});
  next_ = 0;
  done_ = 0;
  stop_ = false;
  error_ = nullptr;
  const int count = std::max(1, std::min<int>(threads_, int(series_.size())));
  active_ = count;
  for (int i = 0; i < count; ++i) workers_.emplace_back([this, task] { work(task); });
}

void ThreadExecutor::work(const SeriesTask& task) {
  try {
    Engine engine(*reference_, 1);
    EntropyHooks hooks;
    hooks.training.stop_requested = [this] { return stop_.load(std::memory_order_relaxed); };
    for (long i = next_++; i < long(series_.size()) && !stop_; i = next_++) {
      const auto values = compute_entropy(engine, series_[std::size_t(i)], task.method,
                                          {task.ep1, task.ep2}, hooks);
      if (!values[0] || !values[1]) break;  // stopped
      results_[std::size_t(i)] = {*values[0], *values[1]};
      ++done_;
    }
  } catch (...) {
    std::lock_guard<std::mutex> lock(error_mutex_);
    if (!error_) error_ = std::current_exception();
    stop_ = true;
  }
  --active_;
}

void ThreadExecutor::join() {
  for (auto& w : workers_) w.join();
  workers_.clear();
}

std::vector<std::array<double, 2>> ThreadExecutor::results() {
  join();
  if (error_) std::rethrow_exception(error_);
  if (done_ != long(series_.size())) throw std::runtime_error("The calculation was cancelled");
  return results_;
}

void ThreadExecutor::cancel() {
  stop_ = true;
  join();
}

}  // namespace varkon
