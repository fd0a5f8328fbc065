/*
 * Submits the worker folders as one Slurm job array with sbatch, counts its tasks with squeue and
 * ends it with scancel. start() writes the folder list and the job script into the folders'
 * parent, then keeps the job id the later calls need. running() moves the state on: once the queue
 * shows no task, it sets ended_ and reads the status files, which fill the failures that
 * take_failures() hands out. A caller therefore has to keep calling running() to learn how the
 * tasks ended.
 */
#include "platform/slurm_executor.h"

#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/text_lines.h"
#include "platform/command.h"

namespace varkon::platform {

namespace {

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// Slurm accounting may be switched off on a cluster: each task leaves its status in its folder.
constexpr const char* kJobScript = R"sh(#!/bin/sh
# Written by the Launcher: array task k computes the worker folder on line k of the list.
folder="$(sed -n "${SLURM_ARRAY_TASK_ID}p" "$1")"
cd "$folder" || exit 1
unset VARKON_PARENT_PID
./"$2" $3 --threads "${SLURM_CPUS_PER_TASK:-1}"
status=$?
echo "$status" > slurm_status.txt.part && mv slurm_status.txt.part slurm_status.txt
exit "$status"
)sh";

}  // namespace

SlurmExecutor::SlurmExecutor(std::string sbatch_options, double poll_seconds)
    : poll_(poll_seconds) {
  std::istringstream words(sbatch_options);
  for (std::string w; words >> w;) options_.push_back(w);
}

SlurmExecutor::~SlurmExecutor() {
  if (!ended_) cancel();
}

void SlurmExecutor::start(const std::vector<std::filesystem::path>& folders,
                          const WorkerLaunch& launch) {
  if (folders.empty()) return;
  folders_ = folders;
  failures_.clear();
  const std::filesystem::path area = folders.front().parent_path();
  std::string list;
  for (const auto& f : folders) list += std::filesystem::absolute(f).string() + "\n";
  const auto list_file = std::filesystem::absolute(area / "slurm_folders.txt");
  const auto script = std::filesystem::absolute(area / "slurm_job.sh");
  write_file_atomically(list_file, list);
  write_file_atomically(script, kJobScript);
  std::filesystem::permissions(script, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add);

  std::vector<std::string> argv = {"sbatch", "--parsable",
                                   "--array=1-" + std::to_string(folders.size()),
                                   "--job-name=varkon", "--output=/dev/null"};
  // The site's options must precede the script path, because sbatch passes everything after it to
  // the script.
  argv.insert(argv.end(), options_.begin(), options_.end());
  // These become $1, $2 and $3 of the script; $3 stands unquoted there, so an empty one vanishes
  // instead of reaching the calculator as an empty argument.
  argv.insert(argv.end(), {script.string(), list_file.string(), launch.program,
                           launch.without_pauses ? "--no-pause" : ""});
  const CommandResult submitted = run_command(argv);
  if (submitted.status != 0) {
    throw std::runtime_error("Slurm did not take the job: " + trimmed(submitted.errors.empty()
                                                                          ? submitted.output
                                                                          : submitted.errors));
  }
  job_id_ = trimmed(submitted.output);
  // "42;cluster" becomes "42"; without a semicolon find() gives npos and the whole id is kept.
  job_id_ = job_id_.substr(0, job_id_.find(';'));  // "id;cluster" on federated sites
  // Reached only after sbatch succeeded, so a refused submission throws before this call marks a
  // job as live.
  ended_ = false;
  last_count_ = int(folders.size());
  last_poll_ = std::chrono::steady_clock::now();
}

// One line per task of the array still queued or running.
CommandResult SlurmExecutor::ask_queue() const {
  return run_command({"squeue", "-h", "-r", "-j", job_id_, "-o", "%i"});
}

int SlurmExecutor::running() {
  if (ended_) return 0;
  const auto now = std::chrono::steady_clock::now();
  // Between polls the last count is returned without running squeue; start() sets last_poll_, so
  // the first query also waits a full interval.
  if (now - last_poll_ < poll_) return last_count_;
  last_poll_ = now;
  const CommandResult queue = ask_queue();
  if (queue.status != 0) {
    // A job Slurm has forgotten has ended; any other answer is asked again at the next poll.
    if (queue.errors.find("Invalid job id") == std::string::npos) return last_count_;
    last_count_ = 0;
  } else {
    int count = 0;
    std::istringstream lines(queue.output);
    for (std::string line; std::getline(lines, line);) count += !trimmed(line).empty();
    last_count_ = count;
  }
  // Later calls return at the top once ended_ is set, so the statuses are collected only once per
  // job.
  if (last_count_ == 0) {
    ended_ = true;
    collect_statuses();
  }
  return last_count_;
}

// A task that left no status was cancelled or killed by Slurm (time limit, node failure, out
// of memory) before its calculator ended.
void SlurmExecutor::collect_statuses() {
  for (std::size_t k = 0; k < folders_.size(); ++k) {
    const auto file = folders_[k] / kTaskStatusFile;
    std::FILE* f = std::fopen(file.c_str(), "rb");
    const std::string task = "Slurm task " + std::to_string(k + 1) + " of job " + job_id_ + " (\"" +
                             folders_[k].string() + "\"): ";
    if (f == nullptr) {
      failures_.push_back(task +
                          "ended without a status: cancelled, or killed by Slurm (time limit, "
                          "node failure, out of memory)");
      continue;
    }
    // Stays -1 when the file holds no number, and is then reported as exit status -1.
    int status = -1;
    const int read = std::fscanf(f, "%d", &status);
    std::fclose(f);
    if (read != 1 || status != 0) {
      failures_.push_back(task + "exit status " + std::to_string(status));
    }
  }
}

std::vector<std::string> SlurmExecutor::take_failures() {
  std::vector<std::string> out;
  out.swap(failures_);
  return out;
}

void SlurmExecutor::cancel() {
  if (ended_ || job_id_.empty()) return;
  run_command({"scancel", job_id_});
  // Nothing of ours stays queued: wait (a little) until Slurm has let the tasks go.
  for (int i = 0; i < 100; ++i) {
    // At most 100 rounds with 100 ms pauses, so about 10 seconds plus squeue's own time.
    const CommandResult queue = ask_queue();
    if (queue.status != 0 || trimmed(queue.output).empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Set without collect_statuses(), so cancelled tasks are not reported as failures.
  ended_ = true;
  last_count_ = 0;
}

}  // namespace varkon::platform
