#include "launcher/executors.h"

#include "launcher/worker_folders.h"
#include "platform/local_executor.h"
#include "platform/slurm_executor.h"

namespace varkon {

std::string executor_choice_refusal(const ExecutorChoice& c) {
  if (c.kind != "local" && c.kind != "slurm" && c.kind != "threads") {
    return "--executor must be local, slurm or threads, not \"" + c.kind + "\"";
  }
  // 0 stands for not given, so the default passes with each kind, while 8 with slurm is refused.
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
    const std::filesystem::path base = c.work_dir.empty() ? exe_dir : c.work_dir;
    Checkpoint checkpoint;
    checkpoint.file = base / "ALL_DATA" / "threads_checkpoint.txt";
    checkpoint.lock_file = base / "ALL_DATA.lock";
    checkpoint.keep_at_end = false;
    return std::make_unique<ThreadExecutor>(c.threads, reference, checkpoint);
  }
  std::unique_ptr<platform::Executor> processes;
  if (c.kind == "slurm") {
    processes = std::make_unique<platform::SlurmExecutor>(c.sbatch);
  } else {
    processes = std::make_unique<platform::LocalExecutor>();
  }
  return std::make_unique<WorkerFolderExecutor>(std::move(processes), exe_dir, c.work_dir,
                                                c.without_pauses);
}

}  // namespace varkon

namespace varkon {

int max_workers(const ExecutorChoice& choice) {
  // Asked of the executor itself: nothing runs until it is started.
  return make_executor(choice, {}, {})->max_workers();
}

}  // namespace varkon
