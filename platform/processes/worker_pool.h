#pragma once
// The calculators a Launcher runs: worker folders copied from the template, one calculator
// process per folder, and the count of those still running.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/processors.h"

namespace varkon::platform {

// Copies the folder tree `from` to `to`, which must not exist yet. Files under a folder named
// "MNIST_10" and the file named `program` are only read by the calculators: they are hard-linked
// where the file system allows (one copy on disk for all workers) and copied otherwise.
// Symbolic links are copied as links. The top-level folders named in `fresh` are made anew and
// empty, whatever the template holds there (files, or a link to elsewhere). `to` appears only
// whole: the copy is made as `to` ".part" (what a copy killed half way left there is removed
// first) and renamed. Throws std::runtime_error naming the path on failure.
void copy_folder_tree(const std::filesystem::path& from, const std::filesystem::path& to,
                      const std::string& program, const std::vector<std::string>& fresh = {});

// Deletes `folder` with everything in it, never following a symbolic link out of it (a link is
// removed, not what it points to), and creates it again empty. Throws std::runtime_error naming
// what could not be removed or created.
void clear_folder(const std::filesystem::path& folder);

// Training threads for each of `workers` calculators side by side, so that workers x threads
// stays within `processors` (processors()): at least 1, at most kMaxCalculatorThreads.
int worker_threads(int workers, int processors);

// Processes started by this program, reaped as they end.
class ProcessPool {
 public:
  ProcessPool() = default;
  ~ProcessPool() { terminate_all(); }
  ProcessPool(const ProcessPool&) = delete;
  ProcessPool& operator=(const ProcessPool&) = delete;

  // Starts `program` with `arguments` in the working folder `folder`, in a process group of its
  // own, with VARKON_PARENT_PID naming this process (a calculator ends when it dies) and the
  // "NAME=value" entries of `environment` in place of this program's own. Throws
  // std::runtime_error when it cannot be started.
  void start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
             const std::filesystem::path& folder, const std::vector<std::string>& environment = {});

  // How many of the started processes are still running; those that ended (normally, with an
  // error status or by a crash) are reaped and no longer counted.
  int running();

  // Ends every process still running with its process group (SIGTERM, then waits for it);
  // they are not failures.
  void terminate_all();

  // Ended processes whose exit status was not 0, as "path: status" texts, since the last call.
  std::vector<std::string> take_failures();

  // Processor seconds (user and system) of the processes reaped so far.
  double cpu_seconds() const { return cpu_seconds_; }

 private:
  struct Child {
    pid_t pid;
    std::string program;
  };
  std::vector<Child> running_;
  std::vector<std::string> failures_;
  double cpu_seconds_ = 0.0;
};

}  // namespace varkon::platform
