/*
 * Turns the chosen options into a SeriesExecutor, and looks in the choice's worker area for what
 * an earlier run left there. Both sides go through worker_area() and the same file names, so a run
 * is looked for where it was recorded. The functions that look only read: they take no lock, and a
 * record they cannot read counts as none.
 */
#include "launcher/run/executors.h"

#include "common/init_file.h"
#include "common/result_names.h"
#include "common/text_lines.h"
#include "launcher/run/worker_folders.h"
#include "map/checkpoint_file.h"
#include "map/run_plan.h"
#include "platform/processes/local_worker_launcher.h"
#include "platform/processes/slurm_worker_launcher.h"

namespace varkon {

namespace {

// Written through the Checkpoint that make_executor() fills in and read by the functions below,
// which would miss an interrupted run kept under another name.
constexpr const char* kThreadsCheckpoint = "threads_checkpoint.txt";

}  // namespace

std::string executor_choice_refusal(const ExecutorChoice& c) {
  if (c.kind != "local" && c.kind != "slurm" && c.kind != "threads") {
    return "--executor must be local, slurm or threads, not \"" + c.kind + "\"";
  }
  // 0 is the unset value and passes with every kind; with threads it means one per processor.
  if (c.threads != 0 && c.kind != "threads") {
    return "--threads applies only to --executor threads; the calculators of --executor " + c.kind +
           " take their training threads from the processors";
  }
  if (!c.sbatch.empty() && c.kind != "slurm") {
    return "--sbatch applies only to --executor slurm";
  }
  return {};
}

std::unique_ptr<SeriesExecutor> make_executor(const ExecutorChoice& c,
                                              const std::filesystem::path& exe_dir,
                                              const ReferenceSource& reference) {
  if (c.kind == "threads") {
    // No worker folders, but the finished positions are kept in the worker area all the same,
    // under its lock, so that an interrupted run can be resumed.
    const std::filesystem::path area = worker_area(c, exe_dir);
    Checkpoint checkpoint;
    checkpoint.file = area / kThreadsCheckpoint;
    // Beside the area, not in it: with a work_dir of "/data" the checkpoint is
    // /data/ALL_DATA/threads_checkpoint.txt and the lock /data/ALL_DATA.lock.
    checkpoint.lock_file = area.parent_path() / "ALL_DATA.lock";
    // A checkpoint found in the area thus belongs to a run that has not, or not yet, ended well.
    checkpoint.keep_at_end = false;
    return std::make_unique<ThreadExecutor>(c.threads, reference, checkpoint,
                                            exe_dir / "Varkon_for_copy" / kInitFileName);
  }
  std::unique_ptr<platform::WorkerLauncher> processes;
  if (c.kind == "slurm") {
    processes = std::make_unique<platform::SlurmWorkerLauncher>(c.sbatch);
  } else {
    // Every kind but threads and slurm ends here, a mistyped one too, so executor_choice_refusal()
    // has to be asked first.
    processes = std::make_unique<platform::LocalWorkerLauncher>();
  }
  return std::make_unique<WorkerFolderExecutor>(std::move(processes), exe_dir, c.work_dir,
                                                c.without_pauses);
}

}  // namespace varkon

namespace varkon {

std::filesystem::path worker_area(const ExecutorChoice& choice,
                                  const std::filesystem::path& exe_dir) {
  return (choice.work_dir.empty() ? exe_dir : choice.work_dir) / "ALL_DATA";
}

namespace {

// The matrix the plan recorded in `file` names; empty when there is none.
std::string matrix_recorded_in(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return {};
  try {
    // The plan stands at the head of the file, and a checkpoint goes on with a line for each
    // finished position, so the first 64 lines are enough to search.
    for (const auto& [setting, value] : parse_plan(read_first_lines(file, 64))) {
      if (setting == "matrix") return value;
    }
  } catch (const std::exception&) {
  }
  return {};
}

}  // namespace

std::string recorded_matrix(const ExecutorChoice& choice, const std::filesystem::path& exe_dir) {
  const std::filesystem::path area = worker_area(choice, exe_dir);
  return matrix_recorded_in(choice.kind == "threads" ? area / kThreadsCheckpoint
                                                     : area / WorkerFolderExecutor::kPlanFile);
}

std::string unfinished_matrix(const ExecutorChoice& choice, const std::filesystem::path& exe_dir) {
  const std::filesystem::path area = worker_area(choice, exe_dir);
  // The kind chosen does not matter here; when both files name a matrix, the worker folders' plan
  // wins.
  for (const char* file : {WorkerFolderExecutor::kPlanFile, kThreadsCheckpoint}) {
    if (std::string matrix = matrix_recorded_in(area / file); !matrix.empty()) return matrix;
  }
  return {};
}

long unfinished_results(const ExecutorChoice& choice, const std::filesystem::path& exe_dir) {
  const std::filesystem::path area = worker_area(choice, exe_dir);
  long count = 0;
  std::error_code ec;
  if (std::filesystem::is_regular_file(area / kThreadsCheckpoint, ec)) {
    try {
      bool results = false;
      for (const std::string& line : read_lines(area / kThreadsCheckpoint)) {
        // Counted before the mark is looked for, so the mark's own line is left out: a plan, the
        // mark and three result lines give 3.
        if (results && !line.empty()) ++count;
        if (line == kResultsMark) results = true;
      }
    } catch (const std::exception&) {
      // unreadable: nothing in it can be kept either
    }
  }
  // An area that does not exist sets ec, and the loop ends before its first step.
  for (std::filesystem::directory_iterator folder(area, ec), end; !ec && folder != end;
       folder.increment(ec)) {
    // Kept apart from ec: a folder without DATA_RESULT is passed over and the walk goes on to the
    // next one.
    std::error_code inner;
    if (!folder->is_directory(inner)) continue;
    for (std::filesystem::directory_iterator file(folder->path() / "DATA_RESULT", inner);
         !inner && file != end; file.increment(inner)) {
      const std::string name = file->path().filename().string();
      if (name.ends_with(kResultFileSuffix)) ++count;
    }
  }
  return count;
}

int max_workers(const ExecutorChoice& choice) {
  // Asked of the executor itself: nothing runs until it is started.
  return make_executor(choice, {}, {})->max_workers();
}

}  // namespace varkon
