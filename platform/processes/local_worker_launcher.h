/*
 * Puts a process pool behind the general launcher interface: the count of running workers,
 * cancelling and processor time are the pool's own, while starting and failures take extra steps.
 */
#pragma once
// The calculators as processes of this machine, started from their worker folders.

#include "platform/processes/worker_launcher.h"
#include "platform/processes/worker_pool.h"

namespace varkon::platform {

class LocalWorkerLauncher : public WorkerLauncher {
 public:
  std::string name() const override { return "local"; }
  int max_workers() const override { return kMaxLocalWorkers; }
  void start(const std::vector<std::filesystem::path>& folders,
             const WorkerLaunch& launch) override;
  int running() override { return pool_.running(); }
  std::vector<std::string> take_failures() override;
  void cancel() override { pool_.terminate_all(); }
  double cpu_seconds() const override { return pool_.cpu_seconds(); }

 private:
  ProcessPool pool_;
  // Filled when the pool throws at a start, emptied by take_failures.
  std::vector<std::string> start_failures_;
};

}  // namespace varkon::platform
