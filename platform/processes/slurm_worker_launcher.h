#pragma once
// The calculators as one Slurm job array: task k runs the calculator of worker folder k, on
// whichever node Slurm gives it. The worker folders must be on a file system every node sees.

#include <chrono>
#include <string>
#include <vector>

#include "platform/processes/command.h"
#include "platform/processes/worker_launcher.h"

namespace varkon::platform {

class SlurmWorkerLauncher : public WorkerLauncher {
 public:
  // `sbatch_options`: the site's own sbatch options, split at blanks (no shell reads them),
  // e.g. "--partition=short --time=00:30:00 --cpus-per-task=4". `poll_seconds`: how often
  // squeue is asked.
  explicit SlurmWorkerLauncher(std::string sbatch_options = "", double poll_seconds = 2.0);
  ~SlurmWorkerLauncher() override;  // cancels an array still queued or running

  std::string name() const override { return "slurm"; }
  int max_workers() const override { return kMaxClusterWorkers; }
  // Writes the job script beside the folders and submits them as one array, recording the job
  // id beside them too. Throws with Slurm's own message when sbatch is missing or refuses the
  // job.
  void start(const std::vector<std::filesystem::path>& folders,
             const WorkerLaunch& launch) override;
  // Tasks still queued or running. A job whose tasks wait for a reason that cannot clear by
  // itself (PartitionConfig, say) is cancelled and reported as a failure at once.
  int running() override;
  std::vector<std::string> take_failures() override;
  void cancel() override;
  // Processor seconds of the tasks that ended, as each recorded it beside its status.
  double cpu_seconds() const override { return cpu_seconds_; }
  // Cancels the array an earlier Launcher recorded in `area` (it died without cancelling it)
  // and waits until Slurm has let its tasks go.
  void end_earlier_run(const std::filesystem::path& area) override;
  // "Slurm job 42: 3 running, 5 pending (Priority)".
  std::string status() const override { return status_; }

 private:
  void collect_statuses();
  CommandResult ask_queue() const;
  void forget_job();

  std::vector<std::string> options_;
  std::chrono::duration<double> poll_;
  std::vector<std::filesystem::path> folders_;
  std::filesystem::path job_file_;  // the job id, recorded in the worker area
  std::string job_id_;
  int last_count_ = 0;
  bool ended_ = true;
  std::chrono::steady_clock::time_point last_poll_;
  std::vector<std::string> failures_;
  std::string status_;
  double cpu_seconds_ = 0.0;
};

// What a task leaves in its folder: its calculator's exit status, its standard error, and the
// processor time it used (the shell's "times").
inline constexpr const char* kTaskStatusFile = "slurm_status.txt";
inline constexpr const char* kTaskErrorsFile = "calculator_errors.txt";
inline constexpr const char* kTaskTimesFile = "slurm_times.txt";
// The job id of the array working in a worker area, in that area.
inline constexpr const char* kJobFile = "slurm_job.txt";

// The processor seconds (user and system) of the children in the output of the shell's
// "times" (its second line, "0m1.230000s 0m0.100000s"); 0 when it cannot be read.
double children_seconds(const std::string& times_output);

// Whether a pending job's reason cannot clear by itself (the job would wait for ever).
bool reason_never_clears(const std::string& reason);

}  // namespace varkon::platform
