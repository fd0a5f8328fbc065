#pragma once
// The calculators as one Slurm job array: task k runs the calculator of worker folder k, on
// whichever node Slurm gives it. The worker folders must be on a file system every node sees.

#include <chrono>
#include <string>
#include <vector>

#include "platform/command.h"
#include "platform/executor.h"

namespace varkon::platform {

class SlurmExecutor : public Executor {
 public:
  // `sbatch_options`: the site's own sbatch options, split at blanks (no shell reads them),
  // e.g. "--partition=short --time=00:30:00 --cpus-per-task=4". `poll_seconds`: how often
  // squeue is asked.
  explicit SlurmExecutor(std::string sbatch_options = "", double poll_seconds = 2.0);
  ~SlurmExecutor() override;  // cancels an array still queued or running

  std::string name() const override { return "slurm"; }
  // One job array; Slurm's default MaxArraySize is 1001.
  int max_workers() const override { return 1000; }
  // Writes the job script beside the folders and submits them as one array. Throws with
  // Slurm's own message when sbatch is missing or refuses the job.
  void start(const std::vector<std::filesystem::path>& folders,
             const WorkerLaunch& launch) override;
  int running() override;
  std::vector<std::string> take_failures() override;
  void cancel() override;

 private:
  void collect_statuses();
  CommandResult ask_queue() const;

  std::vector<std::string> options_;
  std::chrono::duration<double> poll_;
  std::vector<std::filesystem::path> folders_;
  std::string job_id_;
  int last_count_ = 0;
  bool ended_ = true;
  std::chrono::steady_clock::time_point last_poll_;
  std::vector<std::string> failures_;
};

// The name of the file in which a task leaves its calculator's exit status.
inline constexpr const char* kTaskStatusFile = "slurm_status.txt";

}  // namespace varkon::platform
