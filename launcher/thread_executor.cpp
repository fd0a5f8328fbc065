#include "launcher/thread_executor.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "calculator/batch_engine.h"
#include "calculator/engine.h"
#include "calculator/entropy.h"
#include "common/result_line.h"
#include "common/text_lines.h"
#include "launcher/series_generation.h"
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

// The checkpoint file: the plan's lines, a line "results", then position (from 0), a tab and
// its result line for every finished position, appended as each finishes. A line cut short by
// a crash has no line end and is not read.
constexpr const char* kResultsMark = "results";

// The lines of a file that end with a line end.
std::vector<std::string> complete_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(bytes.substr(start, end - start));
  }
  return lines;
}

}  // namespace

std::string threads_lowered_reason(long positions) {
  const long lanes = batch_lanes();
  const long batches = (positions + lanes - 1) / lanes;
  return "the " + std::to_string(positions) + " position" + (positions == 1 ? "" : "s") + " make " +
         std::to_string(batches) + " batch" + (batches == 1 ? "" : "es") + " of " +
         std::to_string(lanes);
}

Reference ReferenceCache::operator()(const SeriesTask& task) {
  const std::string line = mnist_line_of(task);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!reference_ || key_ != line) {
    reference_ = load_reference(folder_, line);
    key_ = line;
  }
  return reference_;
}

ThreadExecutor::ThreadExecutor(int threads, ReferenceSource reference, Checkpoint checkpoint)
    : threads_(threads > 0 ? threads : platform::processors()),
      reference_(std::move(reference)),
      checkpoint_(std::move(checkpoint)) {}

ThreadExecutor::~ThreadExecutor() {
  cancel();
}

long ThreadExecutor::prepare(const SeriesPlan& plan) {
  cancel();
  plan_ = plan;
  series_.assign(std::size_t(plan.estimate.N_Files), {});
  results_.assign(series_.size(), {});
  done_ = 0;
  if (checkpoint_.file.empty()) return 0;
  std::error_code ec;
  if (checkpoint_.file.has_parent_path()) {
    std::filesystem::create_directories(checkpoint_.file.parent_path(), ec);
  }
  lock_ = std::make_unique<platform::AreaLock>(
      checkpoint_.lock_file.empty() ? std::filesystem::path(checkpoint_.file.string() + ".lock")
                                    : checkpoint_.lock_file,
      plan.holder);
  long kept = 0;
  if (plan.resume) {
    if (!std::filesystem::exists(checkpoint_.file, ec)) {
      lock_.reset();
      throw std::runtime_error("Nothing to resume: no checkpoint \"" + checkpoint_.file.string() +
                               "\"");
    }
    const auto lines = complete_lines(read_file_bytes(checkpoint_.file));
    std::size_t mark = 0;
    while (mark < lines.size() && lines[mark] != kResultsMark) ++mark;
    const std::vector<std::string> recorded(lines.begin(), lines.begin() + std::ptrdiff_t(mark));
    const std::string difference = plan_difference(parse_plan(recorded), plan.record);
    if (!difference.empty()) {
      lock_.reset();
      throw std::runtime_error("Cannot resume from the checkpoint \"" + checkpoint_.file.string() +
                               "\": " + difference);
    }
    for (std::size_t i = mark + 1; i < lines.size(); ++i) {
      const auto tab = lines[i].find('\t');
      if (tab == std::string::npos) continue;
      const long t = std::atol(lines[i].substr(0, tab).c_str());
      if (t < 0 || t >= long(results_.size()) || !results_[std::size_t(t)].empty() ||
          tab + 1 >= lines[i].size()) {
        continue;
      }
      results_[std::size_t(t)] = lines[i].substr(tab + 1);
      ++kept;
    }
  }
  done_ = kept;
  // Anew: the plan, and the results kept (a line cut short is left behind).
  std::string text = plan_text(plan_.record) + kResultsMark + "\n";
  for (std::size_t t = 0; t < results_.size(); ++t) {
    if (!results_[t].empty()) text += std::to_string(t) + "\t" + results_[t] + "\n";
  }
  write_file_atomically(checkpoint_.file, text);
  journal_ = ::open(checkpoint_.file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (journal_ < 0) {
    const std::string why = std::strerror(errno);
    lock_.reset();
    throw std::runtime_error("Cannot write the checkpoint \"" + checkpoint_.file.string() +
                             "\": " + why);
  }
  return kept;
}

void ThreadExecutor::add_series(long t, std::span<const double> values) {
  if (!results_.at(std::size_t(t)).empty()) return;  // kept from before
  series_.at(std::size_t(t)) = series_as_read(values, plan_.task.N);
}

void ThreadExecutor::start() {
  join();
  const Reference reference = reference_(plan_.task);  // before the threads share it
  pending_.clear();
  for (std::size_t t = 0; t < results_.size(); ++t) {
    if (results_[t].empty()) pending_.push_back(long(t));
  }
  next_ = 0;
  stop_ = false;
  error_ = nullptr;
  const int count = threads_used(threads_, long(pending_.size()));
  sharing_ = count;
  active_ = count;
  for (int i = 0; i < count; ++i) workers_.emplace_back([this, reference] { work(reference); });
}

// The positions a thread computes next, from pending_[from]: a batch of up to `lanes`, but no
// more than an even share of what is left, so that the last positions keep every thread busy
// rather than waiting on one full batch.
std::pair<long, long> ThreadExecutor::claim(long lanes) {
  std::lock_guard<std::mutex> lock(mutex_);
  const long left = long(pending_.size()) - next_;
  const long share = (left + sharing_ - 1) / sharing_;
  const long count = std::clamp(share, 0L, lanes);
  const long from = next_;
  next_ += count;
  return {from, count};
}

void ThreadExecutor::work(const Reference& reference) {
  try {
    BatchEngine engine(reference);
    EntropyHooks hooks;
    hooks.training.stop_requested = [this] { return stop_.load(std::memory_order_relaxed); };
    std::vector<std::span<const double>> batch;
    while (!stop_) {
      const auto [from, count] = claim(engine.lanes());
      if (count == 0) break;
      batch.clear();
      for (long i = from; i < from + count; ++i) {
        batch.emplace_back(series_[std::size_t(pending_[std::size_t(i)])]);
      }
      const auto values = compute_entropy_batch(engine, batch, plan_.task.method,
                                                {plan_.task.ep1, plan_.task.ep2}, hooks);
      for (long k = 0; k < count; ++k) {
        const BatchEntropy& value = values[std::size_t(k)];
        if (value.failed()) std::rethrow_exception(value.error);
        if (!value.values[0] || !value.values[1]) return stopped();
        keep(pending_[std::size_t(from + k)], *value.values[0], *value.values[1]);
      }
    }
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error_) error_ = std::current_exception();
    stop_ = true;
  }
  stopped();
}

void ThreadExecutor::keep(long t, double first, double second) {
  // The line a calculator writes: four decimals, the inertia from them.
  std::string line =
      result_line_of_texts(Engine::varkon_text(first, '.'), Engine::varkon_text(second, '.'), '.');
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (journal_ >= 0) {
      // One write a line: a line is in the file whole, or not at all.
      const std::string entry = std::to_string(t) + "\t" + line + "\n";
      if (::write(journal_, entry.data(), entry.size()) != ssize_t(entry.size())) {
        throw std::runtime_error("Cannot write the checkpoint \"" + checkpoint_.file.string() +
                                 "\": " + std::strerror(errno));
      }
    }
    results_[std::size_t(t)] = std::move(line);
  }
  ++done_;
}

void ThreadExecutor::stopped() {
  std::lock_guard<std::mutex> lock(mutex_);
  cpu_ += thread_cpu_seconds();
  --active_;
}

void ThreadExecutor::join() {
  for (auto& w : workers_) w.join();
  workers_.clear();
}

std::vector<std::string> ThreadExecutor::results() {
  join();
  long missing = 0;
  for (const auto& r : results_) missing += r.empty();
  if (error_) {
    try {
      std::rethrow_exception(error_);
    } catch (const std::exception& error) {
      throw ResultsMissing(error.what(), missing);
    }
  }
  if (missing > 0) throw ResultsMissing("The calculation was cancelled", missing);
  return results_;
}

void ThreadExecutor::finish() {
  join();
  if (!checkpoint_.file.empty() && lock_ && !checkpoint_.keep_at_end) {
    std::error_code ec;
    std::filesystem::remove(checkpoint_.file, ec);
  }
  release();
}

void ThreadExecutor::cancel() {
  stop_ = true;
  join();
  release();
}

void ThreadExecutor::release() {
  if (journal_ >= 0) ::close(journal_);
  journal_ = -1;
  lock_.reset();
}

double ThreadExecutor::cpu_seconds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cpu_;
}

}  // namespace varkon
