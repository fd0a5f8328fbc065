// The executor of calculator processes in worker folders: the only one that writes init and
// series files and reads result files. Sections: the worker area; prepare (claim, clone,
// resume); which results can be trusted (one rule); series files; starting and watching the
// workers; reading the results; restart, finish and cancel.

#include "launcher/run/worker_folders.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "common/init_file.h"
#include "common/result_line.h"
#include "common/result_names.h"
#include "common/result_source.h"
#include "common/series_file.h"
#include "common/text_lines.h"
#include "launcher/run/run_progress.h"
#include "map/failures_so_far.h"
#include "map/quoted_line.h"
#include "platform/processes/worker_pool.h"

namespace varkon {

namespace {

std::filesystem::path lock_file(const std::filesystem::path& work_base) {
  return work_base / "ALL_DATA.lock";
}

std::string series_name(long t) {
  return std::to_string(t + 1) + "_Data.txt";
}

}  // namespace

std::filesystem::path worker_folder(const std::filesystem::path& work_base, int k) {
  return work_base / "ALL_DATA" / (std::to_string(k) + "_Potok");
}

std::vector<int> workers_of_positions(const Estimate& estimate) {
  std::vector<int> workers(std::size_t(std::max(0L, estimate.N_Files)));
  int k = 1;
  int left = estimate.Files_per_worker[1];
  for (auto& worker : workers) {
    // A plan's blocks add up to N_Files; should one fall short, the last worker takes the rest
    // rather than a worker the run never made.
    while (left <= 0 && k < estimate.Nth) left = estimate.Files_per_worker[std::size_t(++k)];
    worker = k;
    --left;
  }
  return workers;
}

void clear_worker_area(const std::filesystem::path& work_base) {
  platform::AreaLock claim(lock_file(work_base), "Clear ALL_DATA folder");
  platform::clear_folder(work_base / "ALL_DATA");
}

WorkerFolderExecutor::WorkerFolderExecutor(std::unique_ptr<platform::WorkerLauncher> processes,
                                           std::filesystem::path exe_dir,
                                           std::filesystem::path work_base, bool without_pauses)
    : processes_(std::move(processes)),
      exe_dir_(std::move(exe_dir)),
      work_base_(work_base.empty() ? exe_dir_ : std::move(work_base)),
      without_pauses_(without_pauses) {}

WorkerFolderExecutor::~WorkerFolderExecutor() = default;

long WorkerFolderExecutor::prepare(const SeriesPlan& plan) {
  std::error_code ec;
  std::filesystem::create_directories(work_base_, ec);
  if (ec) {
    throw std::runtime_error("Cannot create the folder \"" + work_base_.string() +
                             "\" for the worker area: " + ec.message());
  }
  // The claim comes before anything shared is written: a refused run changes nothing.
  lock_ = std::make_unique<platform::AreaLock>(lock_file(work_base_), plan.holder);
  // Calculators an earlier run left behind must not write into this run's folders.
  processes_->end_earlier_run(worker_area());
  plan_ = plan;
  worker_of_ = workers_of_positions(plan.estimate);
  has_result_.assign(worker_of_.size(), false);
  const auto plan_file = worker_area() / kPlanFile;
  if (plan.resume) {
    if (!std::filesystem::exists(plan_file, ec)) {
      lock_.reset();
      throw std::runtime_error("Nothing to resume in \"" + worker_area().string() +
                               "\": no run recorded its plan there");
    }
    const std::string difference = plan_difference(parse_plan(read_lines(plan_file)), plan.record);
    if (!difference.empty()) {
      lock_.reset();
      throw std::runtime_error("Cannot resume the run recorded in \"" + worker_area().string() +
                               "\": " + difference);
    }
  }
  const auto template_folder = exe_dir_ / "Varkon_for_copy";
  const SeriesTask& task = plan.task;
  const std::vector<std::string> init_lines = init_file_lines(task, plan.init_template);
  write_lines(template_folder / kInitFileName, init_lines);
  if (!plan.resume) {
    platform::clear_folder(worker_area());
    write_file_atomically(plan_file, plan_text(plan.record));
  }
  long kept = 0;
  for (int k = 1; k <= plan.estimate.Nth; ++k) {
    // A worker starts with this run's settings whatever the template says by now: another
    // Launcher may share the template.
    const auto folder = worker_folder(work_base_, k);
    if (!std::filesystem::is_directory(folder, ec)) {
      // A template run by hand may hold its own failures' records: never taken for a worker's.
      platform::copy_folder_tree(template_folder, folder, "Varkon",
                                 {"DATA", "DATA_RESULT", "Results", "RESULT_FAILED"});
    }
    write_lines(folder / kInitFileName, init_lines);
    write_file_atomically(folder / platform::kRunIdFile, plan.run_id + "\n");
  }
  series_checksums_.assign(worker_of_.size(), std::string());
  resume_note_.clear();
  if (plan.resume) {
    read_series_checksums();
    kept = mark_results(true);
  }
  kept_count_ = kept;
  plan_progress();
  return kept;
}

void WorkerFolderExecutor::read_series_checksums() {
  std::error_code ec;
  const auto file = worker_area() / kSeriesChecksumsFile;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) return;
  for (const std::string& line : read_lines(file)) {
    const auto blank = line.find(' ');
    if (blank == std::string::npos) continue;
    const auto t = std::strtol(line.c_str(), nullptr, 10) - 1;
    if (t >= 0 && t < long(series_checksums_.size())) {
      series_checksums_[std::size_t(t)] = line.substr(blank + 1);
    }
  }
}

std::string WorkerFolderExecutor::untrusted_result(long t, ResultValues* values) const {
  namespace fs = std::filesystem;
  const fs::path file = result_file(t);
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(file, ec);
  if (!fs::exists(status)) return "is missing";
  // A link may lead to any other position's result, or to one outside the area.
  if (fs::is_symlink(status)) return "is a link, not a result file of its own";
  if (!fs::is_regular_file(status)) return "is not a plain file";
  std::string bytes;
  try {
    bytes = read_file_bytes(file);
  } catch (const std::exception& error) {
    return std::string("cannot be read: ") + error.what();
  }
  const std::vector<std::string> lines = split_lines(bytes);
  if (lines.empty()) return "is empty";
  // A series of the Launcher has one column, so its result is one line: more are another run's.
  if (lines.size() > 1) return "holds " + std::to_string(lines.size()) + " lines";
  const std::optional<ResultValues> read = possible_result(lines[0]);
  if (!read) return "reads " + quoted_line(lines[0], 40);
  const auto source = read_result_source(result_source_file(position_folder(t), result_name(t)));
  if (!source) return "has no record of the series it was computed from";
  if (source->series != series_name(t)) return "is the result of \"" + source->series + "\"";
  if (source->result_checksum != bytes_checksum(bytes)) return "was changed after it was written";
  const std::string& expected = series_checksums_[std::size_t(t)];
  if (expected.empty() || source->series_checksum != expected) {
    return "was computed from another series than this position's";
  }
  // Each checksum above can be copied from another position's record; the one over both
  // cannot pass for this series' unless it was written for this result.
  if (source->vouching_checksum.empty()) {
    return "has a record without the checksum over its series and result (an older "
           "calculator's)";
  }
  if (source->vouching_checksum != vouching_checksum(series_name(t), expected, bytes)) {
    return "is not the result its record vouches for with this position's series";
  }
  if (values != nullptr) *values = *read;
  return {};
}

long WorkerFolderExecutor::mark_results(bool resuming) {
  long count = 0;
  long distrusted = 0;
  std::string first;
  for (long t = 0; t < long(has_result_.size()); ++t) {
    const std::string why = untrusted_result(t);
    has_result_[std::size_t(t)] = why.empty();
    count += why.empty();
    if (why.empty() || why == "is missing") continue;
    if (distrusted++ == 0) {
      first =
          "position " + std::to_string(t + 1) + " in \"" + result_file(t).string() + "\" " + why;
    }
    // Computed again: what is there must neither be counted as arrived nor read.
    std::error_code ec;
    std::filesystem::remove(result_file(t), ec);
    std::filesystem::remove(result_source_file(position_folder(t), result_name(t)), ec);
  }
  if (resuming && distrusted > 0) {
    resume_note_ = std::to_string(distrusted) +
                   (distrusted == 1 ? " recorded result is" : " recorded results are") +
                   " computed again, not kept: " + first;
  }
  return count;
}

std::filesystem::path WorkerFolderExecutor::position_folder(long t) const {
  return worker_folder(work_base_, worker_of_.at(std::size_t(t)));
}

std::string WorkerFolderExecutor::result_name(long t) const {
  return result_file_name(series_name(t));
}

std::filesystem::path WorkerFolderExecutor::series_file(long t) const {
  return position_folder(t) / "DATA" / series_name(t);
}

void WorkerFolderExecutor::add_series(long t, std::span<const double> values) {
  if (has_result_.at(std::size_t(t))) {
    // Its calculator would compute it again: only positions without a result are handed out.
    std::error_code ec;
    std::filesystem::remove(series_file(t), ec);
    return;
  }
  // The bytes written are what a calculator's record names.
  series_checksums_[std::size_t(t)] = write_series_file(series_file(t), values, plan_.separator);
}

void WorkerFolderExecutor::start_workers() {
  std::vector<bool> busy(std::size_t(plan_.estimate.Nth) + 1, false);
  for (std::size_t t = 0; t < has_result_.size(); ++t) {
    if (!has_result_[t]) busy[std::size_t(worker_of_[t])] = true;
  }
  std::vector<std::filesystem::path> folders;
  for (int k = 1; k <= plan_.estimate.Nth; ++k) {
    if (busy[std::size_t(k)]) folders.push_back(worker_folder(work_base_, k));
  }
  platform::WorkerLaunch launch;
  launch.threads = platform::worker_threads(int(folders.size()), processors());
  launch.without_pauses = without_pauses_;
  launch.windows = calculator_windows(plan_.init_template);
  launch.run_id = plan_.run_id;
  if (!folders.empty()) processes_->start(folders, launch);
}

void WorkerFolderExecutor::start() {
  cpu_at_start_ = processes_->cpu_seconds();
  // Recorded before any calculator starts: a result can be checked on a resume however the run
  // ends, when the series of kept positions are gone.
  std::string text;
  for (std::size_t t = 0; t < series_checksums_.size(); ++t) {
    text += std::to_string(t + 1) + ' ' + series_checksums_[t] + '\n';
  }
  write_file_atomically(worker_area() / kSeriesChecksumsFile, text);
  start_workers();
}

std::filesystem::path WorkerFolderExecutor::result_file(long t) const {
  return position_folder(t) / "DATA_RESULT" / result_name(t);
}

void WorkerFolderExecutor::plan_progress() {
  progress_.assign(std::size_t(plan_.estimate.Nth) + 1, Progress{});
  for (long t = 0; t < long(has_result_.size()); ++t) {
    if (!has_result_[std::size_t(t)])
      progress_[std::size_t(worker_of_[std::size_t(t)])].order.push_back(t);
  }
  // A calculator takes its series files in the order of their names ("10_Data.txt" before
  // "2_Data.txt"), and writes each result before it takes the next file.
  for (Progress& worker : progress_) {
    std::sort(worker.order.begin(), worker.order.end(),
              [](long a, long b) { return series_name(a) < series_name(b); });
  }
}

long WorkerFolderExecutor::done() const {
  long count = kept_count_;
  std::error_code ec;
  for (Progress& worker : progress_) {
    // A file that gets no result (refused, failed) would hold the count back for ever: when the
    // next one is there, it is passed over.
    while (worker.seen < worker.order.size()) {
      if (std::filesystem::exists(result_file(worker.order[worker.seen]), ec)) {
        ++worker.seen;
      } else if (const auto failure = recorded_failure(worker.order[worker.seen])) {
        // Told while the run goes on, as it happens.
        if (failed_seen_++ == 0 || worker.order[worker.seen] + 1 < first_failed_) {
          first_failed_ = worker.order[worker.seen] + 1;
          first_failure_ = *failure;
        }
        worker.order.erase(worker.order.begin() + long(worker.seen));
      } else if (worker.seen + 1 < worker.order.size() &&
                 std::filesystem::exists(result_file(worker.order[worker.seen + 1]), ec)) {
        worker.order.erase(worker.order.begin() + long(worker.seen));
      } else {
        break;
      }
    }
    count += long(worker.seen);
  }
  return count;
}

std::string WorkerFolderExecutor::failures_so_far() const {
  if (failed_seen_ == 0) return {};
  return failures_so_far_text(failed_seen_, first_failed_, first_failure_);
}

std::optional<std::string> WorkerFolderExecutor::recorded_failure(long t) const {
  return read_result_failure(result_failure_file(position_folder(t), result_name(t)));
}

std::vector<ResultValues> WorkerFolderExecutor::results() {
  // A calculator that ended abnormally fails the run even when its result files are there:
  // they may be partly another run's. The worker folders stay for a look, and for a resume.
  std::vector<ResultValues> values;
  std::string text;
  std::vector<long> missing;
  long failed = 0;  // of the missing, those whose calculator recorded why
  for (long t = 0; t < plan_.estimate.N_Files; ++t) {
    const auto file = result_file(t);
    ResultValues read;
    const std::string why = untrusted_result(t, &read);
    if (why.empty()) {
      values.push_back(read);
      continue;
    }
    std::optional<std::string> failure;
    if (why == "is missing") failure = recorded_failure(t);
    failed += failure.has_value();
    if (missing.empty()) {
      text = "The result file of position " + std::to_string(t + 1) + ", \"" + file.string() +
             "\", " + why;
      if (failure) text += ": its calculator could not compute it: " + *failure;
    }
    missing.push_back(t + 1);
  }
  if (missing.size() > 1) {
    text += '\n';
    text += without_result_text(missing, 0);
    if (failed > 0) {
      text += "\n" + std::to_string(failed) +
              " of them failed in their calculators, each one's reason recorded in "
              "\"RESULT_FAILED\" of its worker folder";
    }
  }
  const auto failures = processes_->take_failures();
  if (text.empty() && !failures.empty()) text = "A calculator ended abnormally:";
  for (const auto& failure : failures) text += "\n" + failure;
  if (!text.empty()) throw ResultsMissing(text, long(missing.size()));
  return values;
}

void WorkerFolderExecutor::restart_missing() {
  failed_seen_ = 0;
  kept_count_ = mark_results(false);
  plan_progress();
  for (long t = 0; t < long(has_result_.size()); ++t) {
    if (has_result_[std::size_t(t)]) {
      std::error_code ec;
      std::filesystem::remove(series_file(t), ec);
    }
  }
  start_workers();
}

void WorkerFolderExecutor::finish() {
  // Dropped whatever happens to the clearing: the results are read.
  const auto claim = std::move(lock_);
  platform::clear_folder(worker_area());
}

void WorkerFolderExecutor::cancel() {
  processes_->cancel();
  lock_.reset();
}

}  // namespace varkon
