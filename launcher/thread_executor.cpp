#include "launcher/thread_executor.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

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

// The lines of a file that end with a line end (a CR before the LF is no part of the line).
std::vector<std::string> complete_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    std::size_t stop = end;
    if (stop > start && bytes[stop - 1] == '\r') --stop;
    lines.push_back(bytes.substr(start, stop - start));
  }
  return lines;
}

// A position as the checkpoint writes it: digits only, within the plan.
std::optional<long> position_text(std::string_view text, long positions) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  long t = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    t = t * 10 + (c - '0');
  }
  if (t >= positions) return std::nullopt;
  return t;
}

// What the recorded results of a checkpoint hold: the lines kept, and what was not kept, told
// once with its count and first place.
struct KeptResults {
  std::vector<std::string> lines;  // per position; empty: none kept
  long refused = 0;
  std::string first;  // the first refused, with its place and why
};

KeptResults kept_results(const std::vector<std::string>& lines, std::size_t from, long positions,
                         const std::filesystem::path& file) {
  KeptResults kept;
  kept.lines.assign(std::size_t(positions), {});
  std::vector<bool> contradicted(std::size_t(positions), false);
  std::vector<std::size_t> line_of(std::size_t(positions), 0);
  auto refuse = [&](std::size_t i, const std::string& why) {
    if (kept.refused++ == 0) {
      kept.first = "line " + std::to_string(i + 1) + " of \"" + file.string() + "\", \"" +
                   lines[i] + "\", " + why;
    }
  };
  for (std::size_t i = from; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const auto tab = line.find('\t');
    const auto t = tab == std::string::npos
                       ? std::nullopt
                       : position_text(std::string_view(line).substr(0, tab), positions);
    if (!t) {
      refuse(i, "names no position of the plan's " + std::to_string(positions));
      continue;
    }
    const std::string result = line.substr(tab + 1);
    if (!possible_result(result)) {
      refuse(i, "is no result a calculator writes");
      continue;
    }
    std::string& slot = kept.lines[std::size_t(*t)];
    if (contradicted[std::size_t(*t)]) {
      refuse(i, "gives position " + std::to_string(*t + 1) + " another result again");
    } else if (slot.empty()) {
      slot = result;
      line_of[std::size_t(*t)] = i;
    } else if (slot != result) {
      // Two results for one position: neither can be trusted.
      refuse(line_of[std::size_t(*t)],
             "is contradicted by line " + std::to_string(i + 1) + " for the same position");
      refuse(i, "contradicts an earlier line for the same position");
      slot.clear();
      contradicted[std::size_t(*t)] = true;
    }
  }
  return kept;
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
  resume_note_.clear();
  if (plan.resume) {
    if (!std::filesystem::exists(checkpoint_.file, ec)) {
      lock_.reset();
      throw std::runtime_error("Nothing to resume: no checkpoint \"" + checkpoint_.file.string() +
                               "\"");
    }
    if (!std::filesystem::is_regular_file(checkpoint_.file, ec)) {
      lock_.reset();
      throw std::runtime_error("Cannot resume: the checkpoint \"" + checkpoint_.file.string() +
                               "\" is not a file");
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
    KeptResults found = kept_results(lines, mark + 1, long(results_.size()), checkpoint_.file);
    for (std::size_t t = 0; t < results_.size(); ++t) {
      if (found.lines[t].empty()) continue;
      results_[t] = std::move(found.lines[t]);
      ++kept;
    }
    if (found.refused > 0) {
      resume_note_ = std::to_string(found.refused) + " recorded result" +
                     (found.refused == 1 ? " is" : "s are") +
                     " not kept, their positions computed again; the first: " + found.first;
    }
  } else if (std::filesystem::exists(checkpoint_.file, ec) &&
             !std::filesystem::is_regular_file(checkpoint_.file, ec)) {
    lock_.reset();
    throw std::runtime_error("The checkpoint \"" + checkpoint_.file.string() +
                             "\" is not a file: it cannot be written");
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
  pending_.clear();
  for (std::size_t t = 0; t < results_.size(); ++t) {
    if (results_[t].empty()) pending_.push_back(long(t));
  }
  next_ = 0;
  stop_ = false;
  error_ = nullptr;
  failed_.clear();
  failure_.clear();
  // A resume that kept every result has nothing to compute: no reference, no thread.
  if (pending_.empty()) return;
  const Reference reference = reference_(plan_.task);  // before the threads share it
  int count = threads_used(threads_, long(pending_.size()));
  // Each thread's batch engine takes over 100 MB: threads that would not fit are not started,
  // rather than the kernel ending the process half way.
  std::string why;
  const int fit = threads_within_memory(count, &why);
  if (fit == 0) throw std::runtime_error("Not one thread can compute in the memory left: " + why);
  memory_note_.clear();
  if (fit < count) {
    memory_note_ = std::to_string(fit) + " of " + std::to_string(count) +
                   " threads compute, the others would not fit in memory: " + why;
    count = fit;
  }
  active_ = count;
  for (int i = 0; i < count; ++i) workers_.emplace_back([this, reference] { work(reference); });
}

// The positions a thread computes next, from pending_[from]: a full batch while there are enough.
// A batch costs the same however few of its lanes are filled, so sharing out the last positions
// more thinly would only add batches: the wall time is that of one batch either way.
std::pair<long, long> ThreadExecutor::claim(long lanes) {
  std::lock_guard<std::mutex> lock(mutex_);
  const long left = long(pending_.size()) - next_;
  const long count = std::clamp(left, 0L, lanes);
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
      ++batches_;
      for (long k = 0; k < count; ++k) {
        const BatchEntropy& value = values[std::size_t(k)];
        const long t = pending_[std::size_t(from + k)];
        if (value.failed()) {
          // One series the network cannot take fails its position, not the others.
          failed(t, value.error);
          continue;
        }
        if (!value.values[0] || !value.values[1]) return stopped();
        keep(t, *value.values[0], *value.values[1]);
      }
    }
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error_) error_ = std::current_exception();
    stop_ = true;
  }
  stopped();
}

void ThreadExecutor::failed(long t, const std::exception_ptr& error) {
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

void ThreadExecutor::keep(long t, double first, double second) {
  // The line a calculator writes: four decimals, the inertia from them.
  std::string line =
      result_line_of_texts(Engine::varkon_text(first, '.'), Engine::varkon_text(second, '.'), '.');
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (journal_ >= 0) {
      // One write a line: a line is in the file whole, or not at all.
      const std::string entry = std::to_string(t) + "\t" + line + "\n";
      if (const int error = write_all(journal_, entry); error != 0) {
        throw std::runtime_error("Cannot write the checkpoint \"" + checkpoint_.file.string() +
                                 "\": " + std::strerror(error));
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
  if (!failed_.empty()) {
    std::sort(failed_.begin(), failed_.end());
    std::string text = "The series of position " + std::to_string(first_failed_ + 1) +
                       " could not be computed: " + failure_;
    if (failed_.size() > 1) {
      text += "\n" + std::to_string(failed_.size()) + " positions have no result:";
      for (std::size_t i = 0; i < failed_.size() && i < 20; ++i) {
        text += " " + std::to_string(failed_[i] + 1);
      }
      if (failed_.size() > 20) text += " ...";
    }
    if (error_) {
      try {
        std::rethrow_exception(error_);
      } catch (const std::exception& error) {
        text += "\n";
        text += error.what();
      }
    }
    throw ResultsMissing(text, missing);
  }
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
