#include "platform/processes/worker_pool.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/text_lines.h"

extern char** environ;

namespace varkon::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, const std::error_code& ec) {
  throw std::runtime_error(what + " \"" + path.string() + "\": " + ec.message());
}

void link_or_copy(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_hard_link(from, to, ec);
  if (!ec) return;
  copy_file_contents(from, to);
}

void copy_tree(const fs::path& from, const fs::path& to, const std::string& program,
               bool read_only_data, const std::vector<std::string>& fresh = {}) {
  std::error_code ec;
  fs::create_directory(to, ec);
  if (ec) fail("Cannot create the folder", to, ec);
  for (const std::string& name : fresh) {
    fs::create_directory(to / name, ec);
    if (ec) fail("Cannot create the folder", to / name, ec);
  }
  for (const auto& entry : fs::directory_iterator(from, ec)) {
    const fs::path target = to / entry.path().filename();
    if (std::find(fresh.begin(), fresh.end(), entry.path().filename().string()) != fresh.end()) {
      continue;
    }
    if (entry.is_symlink(ec)) {
      fs::copy_symlink(entry.path(), target, ec);
      if (ec) fail("Cannot copy the link", entry.path(), ec);
    } else if (entry.is_directory(ec)) {
      copy_tree(entry.path(), target, program,
                read_only_data || entry.path().filename() == "MNIST_10");
    } else if (read_only_data || entry.path().filename() == program) {
      link_or_copy(entry.path(), target);
    } else {
      // Byte by byte rather than the standard library's copy, which calls a full disk an
      // input/output error.
      copy_file_contents(entry.path(), target);
    }
  }
  if (ec) fail("Cannot read the folder", from, ec);
}

}  // namespace

int worker_threads(int workers, int processors) {
  return std::clamp(processors / std::max(1, workers), 1, kMaxCalculatorThreads);
}

void copy_folder_tree(const fs::path& from, const fs::path& to, const std::string& program,
                      const std::vector<std::string>& fresh) {
  std::error_code ec;
  if (!fs::is_directory(from, ec)) {
    throw std::runtime_error("The folder \"" + from.string() + "\" does not exist");
  }
  if (fs::exists(fs::symlink_status(to, ec))) {
    throw std::runtime_error("\"" + to.string() + "\" exists already");
  }
  // Copied under another name and renamed once whole: a copy killed half way (the program
  // cut short, without its permissions) is never taken for a worker folder by a later resume.
  // What such a copy left is made anew.
  fs::path part = to;
  part += ".part";
  fs::remove_all(part, ec);
  if (ec) fail("Cannot delete", part, ec);
  try {
    copy_tree(from, part, program, false, fresh);
  } catch (...) {
    fs::remove_all(part, ec);
    throw;
  }
  fs::rename(part, to, ec);
  if (ec) fail("Cannot rename the copied folder to", to, ec);
}

void clear_folder(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);  // removes links themselves, never what they point to
  if (ec) fail("Cannot delete", folder, ec);
  fs::create_directories(folder, ec);
  if (ec) fail("Cannot create the folder", folder, ec);
}

void ProcessPool::start(const fs::path& program, const std::vector<std::string>& arguments,
                        const fs::path& folder, const std::vector<std::string>& extra) {
  std::vector<std::string> args = {program.string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // Each calculator leads a process group of its own, so ending it ends whatever it started,
  // and a Ctrl-C meant for this program's terminal does not reach it unasked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Signals this program holds back (the headless Launcher waits for SIGINT and SIGTERM) are
  // the calculator's to receive as usual.
  sigset_t none;
  sigemptyset(&none);
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &stops);
  // The calculator ends itself should this program die without ending it.
  std::vector<std::string> replaced = extra;
  replaced.push_back("VARKON_PARENT_PID=" + std::to_string(getpid()));
  const auto is_replaced = [&](const char* entry) {
    return std::any_of(replaced.begin(), replaced.end(), [&](const std::string& r) {
      const std::size_t name = r.find('=') + 1;  // the name with its "="
      return std::strncmp(entry, r.c_str(), name) == 0;
    });
  };
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!is_replaced(*e)) environment.emplace_back(*e);
  }
  environment.insert(environment.end(), replaced.begin(), replaced.end());
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int error =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    throw std::runtime_error("Cannot start \"" + program.string() + "\": " + std::strerror(error));
  }
  running_.push_back({pid, program.string()});
}

int ProcessPool::running() {
  for (auto it = running_.begin(); it != running_.end();) {
    int status = 0;
    rusage usage{};
    const pid_t done = wait4(it->pid, &status, WNOHANG, &usage);
    if (done == 0 || (done < 0 && errno == EINTR)) {
      ++it;
      continue;
    }
    if (done == it->pid) {
      cpu_seconds_ += double(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6 +
                      double(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6;
      if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        failures_.push_back(it->program + ": exit status " + std::to_string(WEXITSTATUS(status)));
      } else if (WIFSIGNALED(status)) {
        failures_.push_back(it->program + ": ended by signal " + std::to_string(WTERMSIG(status)));
      }
    }
    it = running_.erase(it);  // ended, or not ours to wait for any more
  }
  return static_cast<int>(running_.size());
}

void ProcessPool::terminate_all() {
  for (const Child& child : running_) kill(-child.pid, SIGTERM);
  for (const Child& child : running_) {
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  running_.clear();
}

std::vector<std::string> ProcessPool::take_failures() {
  std::vector<std::string> out;
  out.swap(failures_);
  return out;
}

}  // namespace varkon::platform
