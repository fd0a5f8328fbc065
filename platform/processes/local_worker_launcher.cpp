/*
 * Starts one calculator per worker folder through the process pool, all with the same arguments
 * and environment. A folder whose calculator cannot be started does not stop the others: its error
 * is kept and handed over together with the failures the pool reports.
 */
#include "platform/processes/local_worker_launcher.h"

#include <stdexcept>

namespace varkon::platform {

void LocalWorkerLauncher::start(const std::vector<std::filesystem::path>& folders,
                                const WorkerLaunch& launch) {
  std::vector<std::string> arguments = {"--threads", std::to_string(launch.threads)};
  if (launch.without_pauses) arguments.push_back("--no-pause");
  // A calculator shows its window only where the window toolkit has a display platform.
  std::vector<std::string> environment;
  if (!launch.windows) environment.push_back("QT_QPA_PLATFORM=offscreen");
  for (std::size_t k = 0; k < folders.size(); ++k) {
    try {
      pool_.start(folders[k] / launch.program, arguments, folders[k], environment);
    } catch (const std::exception& error) {
      // Counted from 1: the folder at index 0 is "Worker 1".
      start_failures_.push_back("Worker " + std::to_string(k + 1) + ": " + error.what());
    }
  }
}

std::vector<std::string> LocalWorkerLauncher::take_failures() {
  std::vector<std::string> out;
  // The swap empties the list, so a start failure is told once.
  out.swap(start_failures_);
  for (auto& failure : pool_.take_failures()) out.push_back("Worker " + failure);
  return out;
}

}  // namespace varkon::platform
