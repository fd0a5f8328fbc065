/*
 * Hands the worker folders to Slurm as one job array and learns how the tasks went from the files
 * they leave in their folders. Starting writes the folder list and the script, submits them and
 * records the job id in the area. Each later call of running may ask the queue again; once no task
 * is left there, the statuses are collected and the record is removed. Cancelling ends an open
 * job, and end_earlier_run does so for one whose id an earlier run left behind.
 */
#include "platform/processes/slurm_worker_launcher.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/text_lines.h"
#include "platform/processes/command.h"

namespace varkon::platform {

namespace {

// Strips the end only; leading blanks stay.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// Slurm accounting may be switched off on a cluster: each task leaves its status, its
// calculator's errors and its processor time in its folder. A task whose folder now belongs to
// another run (one started late, for a Launcher that died) leaves it alone.
constexpr const char* kJobScript = R"sh(#!/bin/sh
# Written by the Launcher: array task k computes the worker folder on line k of the list.
folder="$(sed -n "${SLURM_ARRAY_TASK_ID}p" "$1")"
cd "$folder" || exit 1
[ "$(cat run_id.txt 2>/dev/null)" = "$4" ] || exit 0
unset VARKON_PARENT_PID
./"$2" $3 --threads "${SLURM_CPUS_PER_TASK:-1}" 2>calculator_errors.txt
status=$?
times >slurm_times.txt.part && mv slurm_times.txt.part slurm_times.txt
echo "$status" >slurm_status.txt.part && mv slurm_status.txt.part slurm_status.txt
exit "$status"
)sh";

// Takes at most 4096 bytes. A file that cannot be opened and an empty one both give empty text,
// which the callers read as nothing left there.
std::string read_small_file(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  std::string text(4096, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), f));
  std::fclose(f);
  return text;
}

// The last lines of a task's errors, for the message that names the task.
std::string last_lines(const std::filesystem::path& path, int count) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size == 0) return {};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  // Only the last 2000 bytes are read, however long the errors grew.
  const long keep = long(std::min<std::uintmax_t>(size, 2000));
  std::fseek(f, -keep, SEEK_END);
  std::string text(std::size_t(keep), '\0');
  text.resize(std::fread(text.data(), 1, text.size(), f));
  std::fclose(f);
  text = trimmed(text);
  std::size_t start = text.size();
  // Each pass steps back over one line break. For "a\nb\nc\nd" and a count of 3, start goes 7, 5,
  // 3, 1, and the text after position 1 is "b\nc\nd". With too few breaks it becomes npos and the
  // whole text is returned.
  for (int n = 0; n < count && start != std::string::npos && start > 0; ++n) {
    start = text.rfind('\n', start - 1);
  }
  return start == std::string::npos ? text : text.substr(start + 1);
}

}  // namespace

SlurmWorkerLauncher::SlurmWorkerLauncher(std::string sbatch_options, double poll_seconds)
    : poll_(poll_seconds) {
  // Split at white space alone: quotes do not hold an option together.
  std::istringstream words(sbatch_options);
  for (std::string w; words >> w;) options_.push_back(w);
}

SlurmWorkerLauncher::~SlurmWorkerLauncher() {
  // A job still open does not outlive its launcher.
  if (!ended_) cancel();
}

void SlurmWorkerLauncher::start(const std::vector<std::filesystem::path>& folders,
                                const WorkerLaunch& launch) {
  if (folders.empty()) return;
  folders_ = folders;
  failures_.clear();
  // A folder computed again must not show what its task left the time before.
  for (const auto& f : folders) {
    std::error_code ec;
    for (const char* name : {kTaskStatusFile, kTaskErrorsFile, kTaskTimesFile}) {
      std::filesystem::remove(f / name, ec);
    }
  }
  const std::filesystem::path area = folders.front().parent_path();
  std::string list;
  // Line k is the folder of array task k, which the script picks by its task number;
  // collect_statuses counts the same way over folders_.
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
  argv.insert(argv.end(), options_.begin(), options_.end());
  // These reach the script as $1 to $4. The empty string holds the third place so that the run id
  // stays $4; the script leaves $3 unquoted, so an empty one adds no argument to the calculator.
  argv.insert(argv.end(), {script.string(), list_file.string(), launch.program,
                           launch.without_pauses ? "--no-pause" : "", launch.run_id});
  const CommandResult submitted = run_command(argv);
  if (submitted.status != 0) {
    throw std::runtime_error("Slurm did not take the job: " + trimmed(submitted.errors.empty()
                                                                          ? submitted.output
                                                                          : submitted.errors));
  }
  job_id_ = trimmed(submitted.output);
  // "1234;alpha" becomes "1234"; without a semicolon find gives npos and the id stays whole.
  job_id_ = job_id_.substr(0, job_id_.find(';'));  // "id;cluster" on federated sites
  // Recorded where the next run on this area looks, should this Launcher die with the array
  // still queued.
  job_file_ = area / kJobFile;
  write_file_atomically(job_file_, job_id_ + "\n");
  ended_ = false;
  // Until the first poll is due, running answers with the number of folders.
  last_count_ = int(folders.size());
  last_poll_ = std::chrono::steady_clock::now();
  status_ = "Slurm job " + job_id_ + " submitted: " + std::to_string(folders.size()) + " task" +
            (folders.size() == 1 ? "" : "s");
}

// One line per task of the array still queued or running: its id, state and reason.
CommandResult SlurmWorkerLauncher::ask_queue() const {
  // -h drops the heading and -r spreads the array out, so that running can count lines as tasks.
  return run_command({"squeue", "-h", "-r", "-j", job_id_, "-o", "%i %T %r"});
}

// Pending reasons that waiting does not cure. The whole text must match; running cancels the job
// on one of them.
bool reason_never_clears(const std::string& reason) {
  static const char* const kNever[] = {
      "PartitionConfig",          "PartitionNodeLimit", "PartitionTimeLimit", "BadConstraints",
      "AccountNotAllowed",        "InvalidAccount",     "InvalidQOS",         "QOSNotAllowed",
      "DependencyNeverSatisfied", "JobHeldAdmin"};
  for (const char* never : kNever) {
    if (reason == never) return true;
  }
  return false;
}

int SlurmWorkerLauncher::running() {
  if (ended_) return 0;
  const auto now = std::chrono::steady_clock::now();
  // Callers may ask as often as they like: squeue runs at most once per poll interval.
  if (now - last_poll_ < poll_) return last_count_;
  last_poll_ = now;
  const CommandResult queue = ask_queue();
  if (queue.status != 0) {
    // A job Slurm has forgotten has ended; any other answer is asked again at the next poll.
    if (queue.errors.find("Invalid job id") == std::string::npos) return last_count_;
    // Goes on to the same ending as an empty queue, so the statuses are still collected.
    last_count_ = 0;
  } else {
    int count = 0, running = 0, pending = 0;
    std::string pending_reason, never;
    std::istringstream lines(queue.output);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string id, state, reason;
      if (!(fields >> id >> state)) continue;
      // Takes the rest of the line, so a reason with spaces in it stays whole.
      std::getline(fields >> std::ws, reason);
      ++count;
      if (state == "PENDING") {
        ++pending;
        pending_reason = reason;
        if (reason_never_clears(reason)) never = reason;
      } else {
        // Any state but PENDING counts here, so a task that is just completing still keeps the job
        // open.
        ++running;
      }
    }
    last_count_ = count;
    status_ = "Slurm job " + job_id_ + ": " + std::to_string(running) + " running, " +
              std::to_string(pending) + " pending" +
              (pending > 0 && !pending_reason.empty() ? " (" + pending_reason + ")" : "");
    // One such task is enough to end the whole array. cancel marks the job ended, so the statuses
    // are not collected and this one message stands for all its folders.
    if (!never.empty()) {
      cancel();
      failures_.push_back("Slurm job " + job_id_ + " cannot start: its tasks wait for \"" + never +
                          "\", which does not clear by itself (the job asks for more " +
                          "than the partition gives, or what it names does not exist); the " +
                          "job was cancelled");
      return 0;
    }
  }
  if (last_count_ == 0) {
    // Later calls return at the top, so the statuses and processor times are taken once per job.
    ended_ = true;
    collect_statuses();
    forget_job();
  }
  return last_count_;
}

// Adds up the second line of the shell's times output, the user and system time of its children:
// "1m2.5s 0m0.5s" gives 62.5 + 0.5 = 63 seconds. atof stops at the closing "s". A missing line or
// a field without "m" gives 0.
double children_seconds(const std::string& times_output) {
  std::istringstream lines(times_output);
  std::string line;
  std::getline(lines, line);  // the shell's own
  if (!std::getline(lines, line)) return 0.0;
  double total = 0.0;
  std::istringstream fields(line);
  for (std::string field; fields >> field;) {
    const auto m = field.find('m');
    if (m == std::string::npos) return 0.0;
    total += std::atof(field.substr(0, m).c_str()) * 60.0 + std::atof(field.c_str() + m + 1);
  }
  return total;
}

// A task that left no status was cancelled or killed by Slurm (time limit, node failure, out
// of memory) before its calculator ended.
void SlurmWorkerLauncher::collect_statuses() {
  for (std::size_t k = 0; k < folders_.size(); ++k) {
    const std::string task = "Slurm task " + std::to_string(k + 1) + " of job " + job_id_ + " (\"" +
                             folders_[k].string() + "\"): ";
    // Added before the status is looked at, so failed tasks count too; start does not reset the
    // sum.
    cpu_seconds_ += children_seconds(read_small_file(folders_[k] / kTaskTimesFile));
    const std::string status_text = read_small_file(folders_[k] / kTaskStatusFile);
    if (status_text.empty()) {
      failures_.push_back(task +
                          "ended without a status: cancelled, or killed by Slurm (time limit, "
                          "node failure, out of memory)");
      continue;
    }
    const int status = std::atoi(status_text.c_str());
    // atoi gives 0 for text that is no number, so the number is written back and compared: "abc"
    // fails although it reads as 0.
    if (trimmed(status_text) != std::to_string(status) || status != 0) {
      std::string failure = task + "exit status " + std::to_string(status);
      const std::string errors = last_lines(folders_[k] / kTaskErrorsFile, 3);
      if (!errors.empty()) failure += "; its calculator said:\n" + errors;
      failures_.push_back(failure);
    }
  }
}

std::vector<std::string> SlurmWorkerLauncher::take_failures() {
  std::vector<std::string> out;
  // Emptied by the swap, so a failure is handed over once.
  out.swap(failures_);
  return out;
}

namespace {

// Waits (a little) until Slurm has let the tasks of `job` go.
void wait_until_gone(const std::string& job) {
  // Up to 100 questions with a tenth of a second between them, about ten seconds plus the time
  // squeue takes. A squeue that fails also ends the wait.
  for (int i = 0; i < 100; ++i) {
    const CommandResult queue = run_command({"squeue", "-h", "-r", "-j", job, "-o", "%i"});
    if (queue.status != 0 || trimmed(queue.output).empty()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

void SlurmWorkerLauncher::cancel() {
  // Nothing to do without an open job, so a second call is harmless.
  if (ended_ || job_id_.empty()) return;
  run_command({"scancel", job_id_});
  // Nothing of ours stays queued.
  wait_until_gone(job_id_);
  ended_ = true;
  last_count_ = 0;
  forget_job();
}

void SlurmWorkerLauncher::forget_job() {
  std::error_code ec;
  // With an error code, a record already gone does not throw; the destructor comes through here
  // too.
  if (!job_file_.empty()) std::filesystem::remove(job_file_, ec);
}

void SlurmWorkerLauncher::end_earlier_run(const std::filesystem::path& area) {
  // The id that start recorded; no record or an empty one means there is nothing to end.
  const std::string job = trimmed(read_small_file(area / kJobFile));
  if (job.empty()) return;
  run_command({"scancel", job});
  wait_until_gone(job);
  std::error_code ec;
  // Removed last: should this run die during the wait, the next one still finds the id.
  std::filesystem::remove(area / kJobFile, ec);
}

}  // namespace varkon::platform
