#include "launcher/run/thread_executor.h"

#include <stdexcept>

#include "calculator/engine/engine.h"
#include "common/init_file.h"
#include "common/processors.h"
#include "common/result_line.h"
#include "common/text_lines.h"
#include "map/series_read_back.h"
#include "platform/processes/worker_pool.h"

namespace varkon {

Reference ReferenceCache::operator()(const SeriesTask& task) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!reference_ || key_ != task.mnist_line) {
    reference_ = load_reference(folder_, task.mnist_line);
    key_ = task.mnist_line;
  }
  return reference_;
}

ThreadExecutor::ThreadExecutor(int threads, ReferenceSource reference, Checkpoint checkpoint,
                               std::filesystem::path template_init)
    : threads_(threads > 0 ? threads : processors()),
      reference_(std::move(reference)),
      checkpoint_(std::move(checkpoint)),
      template_init_(std::move(template_init)) {}

ThreadExecutor::~ThreadExecutor() {
  cancel();
}

long ThreadExecutor::prepare(const SeriesPlan& plan) {
  cancel();
  plan_ = plan;
  series_.assign(std::size_t(plan.estimate.N_Files), {});
  results_.assign(series_.size(), {});
  done_ = 0;
  if (!checkpoint_.file().empty()) {
    results_ = checkpoint_.open(plan.record, long(results_.size()), plan.resume, plan.holder);
  }
  // As a clone of the template would write it: the next run's "the template's Init.txt" is this
  // run's. A template that cannot be written fails the run, as it fails the worker folders'.
  if (!template_init_.empty()) {
    try {
      write_lines(template_init_, init_file_lines(plan.task, plan.init_template));
    } catch (...) {
      checkpoint_.release();  // the claim goes with the run; what the file holds stays
      throw;
    }
  }
  long kept = 0;
  for (const auto& r : results_) kept += r.has_value();
  done_ = kept;
  return kept;
}

void ThreadExecutor::add_series(long t, std::span<const double> values) {
  std::vector<double> series = series_as_read(values, plan_.task.N);
  if (results_.at(std::size_t(t))) {
    // Kept from before only when computed from this very series.
    if (!checkpoint_.bound_to(t, series)) {
      results_[std::size_t(t)].reset();
      --done_;
    }
  }
  if (!results_[std::size_t(t)]) series_[std::size_t(t)] = std::move(series);
  // The last series is in: the checkpoint holds what was kept, and takes what is computed.
  if (t + 1 == long(series_.size()) && !checkpoint_.file().empty()) checkpoint_.begin();
}

void ThreadExecutor::start() {
  threads_at_work_.join();
  // Begun already once every series is in; here for a plan of no position.
  if (!checkpoint_.file().empty()) checkpoint_.begin();
  std::vector<long> pending;
  for (std::size_t t = 0; t < results_.size(); ++t) {
    if (!results_[t]) pending.push_back(long(t));
  }
  // A resume that kept every result has nothing to compute: no reference, no thread.
  if (pending.empty()) return;
  const Reference reference = reference_(plan_.task);  // before the threads share it
  PositionJob job;
  job.method = plan_.task.method;
  job.ep1 = plan_.task.ep1;
  job.ep2 = plan_.task.ep2;
  job.series = [this](long t, std::vector<double>& series) { series = series_[std::size_t(t)]; };
  job.finished = [this](long t, std::span<const double> series, double first, double second) {
    keep(t, series, first, second);
  };
  threads_at_work_.start(reference, threads_, std::move(pending), std::move(job));
  memory_note_ = threads_at_work_.memory_note();
}

void ThreadExecutor::keep(long t, std::span<const double> series, double first, double second) {
  // The values a calculator's result line holds: four decimals, the inertia from them.
  const ResultValues values = computed_result(first, second);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!checkpoint_.file().empty()) checkpoint_.add(t, series, values);
    results_[std::size_t(t)] = values;
  }
  ++done_;
}

std::vector<ResultValues> ThreadExecutor::results() {
  threads_at_work_.join();
  long missing = 0;
  for (const auto& r : results_) missing += !r.has_value();
  if (const std::string text = threads_at_work_.missing_text(); !text.empty()) {
    throw ResultsMissing(text, missing);
  }
  if (missing > 0) throw ResultsMissing("The calculation was cancelled", missing);
  std::vector<ResultValues> values;
  values.reserve(results_.size());
  for (const auto& r : results_) values.push_back(*r);
  return values;
}

void ThreadExecutor::finish() {
  threads_at_work_.join();
  checkpoint_.finish();
}

void ThreadExecutor::cancel() {
  threads_at_work_.stop();
  checkpoint_.release();
}

double ThreadExecutor::cpu_seconds() const {
  return threads_at_work_.cpu_seconds();
}

}  // namespace varkon
