#include "launcher/executors.h"

#include "launcher/worker_folders.h"
#include "platform/local_executor.h"
#include "platform/slurm_executor.h"

namespace varkon {

std::string executor_choice_refusal(const ExecutorChoice& c) {
  if (c.kind != "local" && c.kind != "slurm" && c.kind != "threads") {
    return "--executor must be local, slurm or threads, not \"" + c.kind + "\"";
  }
  if (c.threads != 0 && c.kind != "threads") {
    return "--threads applies only to --executor threads; the calculators of --executor " + c.kind +
           " take their training threads from the processors";
  }
  if (!c.sbatch.empty() && c.kind != "slurm") {
    return "--sbatch applies only to --executor slurm";
  }
  if (!c.work_dir.empty() && c.kind == "threads") {
    return "--work-dir applies only to --executor local or slurm: the threads executor makes "
           "no worker folders";
  }
  return {};
}

std::unique_ptr<SeriesExecutor> make_executor(const ExecutorChoice& c,
                                              const std::filesystem::path& exe_dir,
                                              const ReferenceSource& reference) {
  if (c.kind == "threads") return std::make_unique<ThreadExecutor>(c.threads, reference);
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
