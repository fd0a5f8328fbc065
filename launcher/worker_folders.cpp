/*
 * Carries out a calculation through folders on disk, with a numbered folder for each worker
 * holding its settings, its input series and its results. prepare() comes first: it claims the
 * area, assigns positions to workers and fills the two tables, worker_of_ and has_result_, that
 * the later steps index by position. add_series() then writes the inputs, start() launches
 * calculators on the folders that have work, and results() collects a line per position or throws,
 * after which restart_missing() can launch the gaps again. Positions count from 0 in the code and
 * from 1 in file names and messages. The claim is held until finish() or cancel() drops it.
 */
#include "launcher/worker_folders.h"

#include <algorithm>
#include <stdexcept>

#include "common/init_file.h"
#include "common/result_line.h"
#include "common/series_file.h"
#include "common/text_lines.h"
#include "platform/worker_pool.h"

namespace varkon {

namespace {

// The lock lies beside ALL_DATA and not in it, so clearing that folder under the claim does not
// delete the lock file.
std::filesystem::path lock_file(const std::filesystem::path& work_base) {
  return work_base / "ALL_DATA.lock";
}

// A result line as a calculator writes it whole: two values, a blank, two blanks, the inertia.
bool complete_result_line(std::string_view line) {
  const auto blank = line.find(' ');
  // The search starts one past the first blank, so the double blank has to follow the second
  // value. "1,5 2,25  0,125" has its blank at 3 and its double blank at 8 and splits into "1,5",
  // "2,25" and "0,125". A line cut off before the double blank is incomplete.
  const auto double_blank = line.find("  ", blank == std::string_view::npos ? 0 : blank + 1);
  if (blank == std::string_view::npos || double_blank == std::string_view::npos) return false;
  return strict_decimal(line.substr(0, blank), ',') &&
         strict_decimal(line.substr(blank + 1, double_blank - blank - 1), ',') &&
         strict_decimal(line.substr(double_blank + 2), ',');
}

}  // namespace

std::filesystem::path worker_folder(const std::filesystem::path& work_base, int k) {
  return work_base / "ALL_DATA" / (std::to_string(k) + "_Potok");
}

// Hands out positions in consecutive blocks. Files_per_worker is indexed by worker number from 1,
// so it needs an entry at 1 even for an empty plan. With N_Files=5, Nth=2 and blocks of 3 and 2,
// the result is 1 1 1 2 2. A negative N_Files gives an empty list.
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

// Takes the same claim as a run does, so the area cannot be emptied under working calculators.
void clear_worker_area(const std::filesystem::path& work_base) {
  platform::AreaLock claim(lock_file(work_base), "Clear ALL_DATA folder");
  platform::clear_folder(work_base / "ALL_DATA");
}

// An empty work_base means the program's own folder. It is read from the member exe_dir_, as the
// parameter has been moved from by then, so exe_dir_ must stay declared before work_base_ in the
// class.
WorkerFolderExecutor::WorkerFolderExecutor(std::unique_ptr<platform::Executor> processes,
                                           std::filesystem::path exe_dir,
                                           std::filesystem::path work_base, bool without_pauses)
    : processes_(std::move(processes)),
      exe_dir_(std::move(exe_dir)),
      work_base_(work_base.empty() ? exe_dir_ : std::move(work_base)),
      without_pauses_(without_pauses) {}

WorkerFolderExecutor::~WorkerFolderExecutor() = default;

// Returns how many positions already have a result, which is 0 for a fresh run. The order matters:
// claim, end old calculators, check a resume against the recorded plan, and only then write
// settings and folders.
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
      // A refused resume gives the claim back at once and leaves the recorded plan and results
      // untouched.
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
  write_lines(template_folder / kInitFileName, plan.task.init_lines);
  if (!plan.resume) {
    // Clearing comes before the plan is written because the plan file lies in the same area. A
    // resume skips both, since clearing would delete the results it is meant to keep.
    platform::clear_folder(worker_area());
    write_file_atomically(plan_file, plan_text(plan.record));
  }
  long kept = 0;
  for (int k = 1; k <= plan.estimate.Nth; ++k) {
    // A worker starts with this run's settings whatever the template says by now: another
    // Launcher may share the template.
    const auto folder = worker_folder(work_base_, k);
    // On a resume the existing folders stay with their results, and just the ones that are gone
    // are copied again. Settings and run id are rewritten in both cases.
    if (!std::filesystem::is_directory(folder, ec)) {
      platform::copy_folder_tree(template_folder, folder, "Varkon",
                                 {"DATA", "DATA_RESULT", "Results"});
    }
    write_lines(folder / kInitFileName, plan.task.init_lines);
    write_file_atomically(folder / platform::kRunIdFile, plan.run_id + "\n");
  }
  if (plan.resume) kept = mark_results();
  return kept;
}

// Rebuilds has_result_ from the disk. Only the first line of each file is read and it must be
// complete, so a file still empty or cut short counts as no result and its position is computed
// again.
long WorkerFolderExecutor::mark_results() {
  long count = 0;
  for (long t = 0; t < long(has_result_.size()); ++t) {
    std::error_code ec;
    bool complete = false;
    if (std::filesystem::is_regular_file(result_file(t), ec)) {
      const auto lines = read_lines_head(result_file(t), 1);
      complete = !lines.lines.empty() && complete_result_line(lines.lines[0]);
    }
    has_result_[std::size_t(t)] = complete;
    count += complete;
  }
  return count;
}

// Position 0 with worker 1 gives 1_Potok/DATA/1_Data.txt. The at() throws for a position outside
// the plan.
std::filesystem::path WorkerFolderExecutor::series_file(long t) const {
  return worker_folder(work_base_, worker_of_.at(std::size_t(t))) / "DATA" /
         (std::to_string(t + 1) + "_Data.txt");
}

void WorkerFolderExecutor::add_series(long t, std::span<const double> values) {
  if (has_result_.at(std::size_t(t))) {
    // Its calculator would compute it again: only positions without a result are handed out.
    std::error_code ec;
    // A resumed folder may still hold this input from the earlier run. Its absence is no error.
    std::filesystem::remove(series_file(t), ec);
    return;
  }
  write_series_file(series_file(t), values, plan_.separator);
}

// Launches calculators only for folders with at least one open position, so after a resume or a
// retry some workers may stay idle. Slot 0 of busy is unused, as workers count from 1.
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
  // The thread count is worked out from the folders that really start, not from Nth, because idle
  // workers need no share of the processors.
  launch.threads = platform::worker_threads(int(folders.size()), platform::processors());
  launch.without_pauses = without_pauses_;
  launch.run_id = plan_.run_id;
  if (!folders.empty()) processes_->start(folders, launch);
}

void WorkerFolderExecutor::start() {
  // Read before the launch as the base for this run's processor time. restart_missing() goes
  // straight to start_workers(), so a retry keeps the first base.
  cpu_at_start_ = processes_->cpu_seconds();
  start_workers();
}

std::filesystem::path WorkerFolderExecutor::result_file(long t) const {
  return worker_folder(work_base_, worker_of_[std::size_t(t)]) / "DATA_RESULT" /
         (std::to_string(t + 1) + "_Data_Result.txt");
}

// Counts result files by name without opening them, which is cheap but includes files that are not
// yet complete. A folder that cannot be listed adds nothing.
long WorkerFolderExecutor::done() const {
  long count = 0;
  std::error_code ec;
  for (int k = 1; k <= plan_.estimate.Nth; ++k) {
    for (const auto& f :
         std::filesystem::directory_iterator(worker_folder(work_base_, k) / "DATA_RESULT", ec)) {
      count += f.path().filename().string().ends_with("_Data_Result.txt");
    }
  }
  return count;
}

// On success lines[t] belongs to position t. All positions are looked at before anything is
// thrown, so the message covers every gap at once.
std::vector<std::string> WorkerFolderExecutor::results() {
  // A calculator that ended abnormally fails the run even when its result files are there:
  // they may be partly another run's. The worker folders stay for a look, and for a resume.
  std::vector<std::string> lines;
  std::string text;
  std::vector<long> missing;
  for (long t = 0; t < plan_.estimate.N_Files; ++t) {
    const auto file = result_file(t);
    std::error_code ec;
    std::string why;
    if (!std::filesystem::exists(file, ec)) {
      why = "is missing";
    } else {
      auto content = read_lines(file);
      if (content.empty()) {
        why = "is empty";
      } else {
        lines.push_back(std::move(content[0]));
      }
    }
    if (!why.empty()) {
      if (missing.empty()) {
        text = "The result file of position " + std::to_string(t + 1) + ", \"" + file.string() +
               "\", " + why;
      }
      missing.push_back(t + 1);
    }
  }
  // The first gap is described in full and the list follows only if there are more. With positions
  // 3 and 7 missing, the text names the file of 3 and then says "2 positions have no result: 3 7".
  // The list stops after 20 numbers.
  if (missing.size() > 1) {
    text += '\n';
    text += std::to_string(missing.size());
    text += " positions have no result:";
    for (std::size_t i = 0; i < missing.size() && i < 20; ++i) {
      text += ' ';
      text += std::to_string(missing[i]);
    }
    if (missing.size() > 20) text += " ...";
  }
  const auto failures = processes_->take_failures();
  if (text.empty() && !failures.empty()) text = "A calculator ended abnormally:";
  for (const auto& failure : failures) text += "\n" + failure;
  // The count tells the two cases apart: it is 0 when every position has a line and only a
  // calculator's abnormal end fails the run.
  if (!text.empty()) throw ResultsMissing(text, long(missing.size()));
  return lines;
}

// Results may have arrived since the tables were filled, so they are marked afresh and the inputs
// of finished positions removed. No input is written here: the open positions rely on the series
// files still in their folders.
void WorkerFolderExecutor::restart_missing() {
  mark_results();
  for (long t = 0; t < long(has_result_.size()); ++t) {
    if (has_result_[std::size_t(t)]) {
      std::error_code ec;
      std::filesystem::remove(series_file(t), ec);
    }
  }
  start_workers();
}

// The local claim outlives the call below, so the area is cleared while still held, and it is
// released even if the clearing throws.
void WorkerFolderExecutor::finish() {
  // Dropped whatever happens to the clearing: the results are read.
  const auto claim = std::move(lock_);
  platform::clear_folder(worker_area());
}

// Calculators are told to end before the claim is dropped, so that another run does not get the
// area first. The folders are left in place, which is what makes a later resume possible.
void WorkerFolderExecutor::cancel() {
  processes_->cancel();
  lock_.reset();
}

}  // namespace varkon
