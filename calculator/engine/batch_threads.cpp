#include "calculator/engine/batch_threads.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "calculator/engine/alone_threads.h"
#include "calculator/engine/batch_scheduler.h"

namespace varkon {

int threads_used(int asked, long series) {
  const long lanes = batch_lanes();
  return int(std::clamp<long>((series + lanes - 1) / lanes, 1, std::max(1, asked)));
}

// ==== Memory ====================================================================================

namespace {

constexpr std::size_t kMB = std::size_t(1) << 20;

// What a thread allocates besides its engine: the units and normalisation of the batch under way,
// its small allocations and the part of its stack it touches.
constexpr std::size_t kThreadOwn = 4 * kMB;

// A thread's stack, mapped whole when the thread starts: data as the kernel counts it, though
// memory only where touched.
std::size_t thread_stack() {
  std::size_t stack = 8 * kMB;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) == 0) {
    std::size_t size = 0;
    if (pthread_attr_getstacksize(&attr, &size) == 0 && size > 0) stack = size;
    pthread_attr_destroy(&attr);
  }
  return stack;
}

// The malloc arena glibc reserves for a thread that allocates (64 MB on 64-bit systems): address
// space only, until it is used.
constexpr std::size_t kThreadArena = 64 * kMB;

// A number of bytes, as a file of /proc or /sys writes it; nothing for "max" or what is unreadable.
std::optional<std::uint64_t> read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::uint64_t value = 0;
  if (!(in >> value)) return std::nullopt;
  return value;
}

// A field of /proc/meminfo or /proc/self/status ("MemAvailable:  123 kB"), in bytes.
std::optional<std::uint64_t> kb_field(const char* file, const std::string& name) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, name.size() + 1, name + ":") != 0) continue;
    std::istringstream fields(line.substr(name.size() + 1));
    std::uint64_t kb = 0;
    if (fields >> kb) return kb * 1024;
    return std::nullopt;
  }
  return std::nullopt;
}

// Where the process's cgroup lies in a mounted cgroup hierarchy, the mount point first: the
// folders from the mount point down to the process's own. `v1_controller` empty: the unified (v2)
// hierarchy; else the v1 hierarchy of that controller. Nothing when there is no such mount.
std::vector<std::filesystem::path> cgroup_folders(const std::string& v1_controller) {
  // The process's path in that hierarchy: "0::/a/b" for v2, "4:memory:/a/b" for v1.
  std::optional<std::string> path;
  {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
      const auto first = line.find(':');
      const auto second = line.find(':', first + 1);
      if (first == std::string::npos || second == std::string::npos) continue;
      const std::string controllers = line.substr(first + 1, second - first - 1);
      bool matches = v1_controller.empty() ? line.compare(0, 3, "0::") == 0 : false;
      std::istringstream list(controllers);
      for (std::string c; !v1_controller.empty() && std::getline(list, c, ',');) {
        matches = matches || c == v1_controller;
      }
      if (matches) path = line.substr(second + 1);
    }
  }
  if (!path) return {};
  // The mount: "id parent dev root mountpoint options [optional...] - type source superoptions".
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, dev, root, mount_point, options, field;
    fields >> id >> parent >> dev >> root >> mount_point >> options;
    while (fields >> field && field != "-") {
    }
    std::string type, source, super_options;
    fields >> type >> source >> super_options;
    const bool wanted =
        v1_controller.empty()
            ? type == "cgroup2"
            : type == "cgroup" &&
                  ("," + super_options + ",").find("," + v1_controller + ",") != std::string::npos;
    if (!wanted) continue;
    // Inside a cgroup namespace the mount's root is the process's own cgroup or above it; a
    // path outside the mount's root leaves only the mount point to read.
    std::vector<std::filesystem::path> folders{mount_point};
    if (root == "/") root.clear();
    if (path->compare(0, root.size(), root) == 0) {
      std::filesystem::path folder = mount_point;
      for (const auto& part : std::filesystem::path(path->substr(root.size())).relative_path()) {
        folder /= part;
        folders.push_back(folder);
      }
    }
    return folders;
  }
  return {};
}

// The least room a cgroup hierarchy's memory limits leave along the process's path, and the
// limit file that gives it.
struct Room {
  std::uint64_t bytes = 0;
  std::string what;
};

// A field of a cgroup's memory.stat ("inactive_file 123"), in bytes.
std::optional<std::uint64_t> stat_field(const std::filesystem::path& file,
                                        const std::string& name) {
  std::ifstream in(file);
  std::string key;
  std::uint64_t value = 0;
  while (in >> key >> value) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// The usage counts the page cache of files read, which the kernel gives back before it refuses
// memory: the part of it not in use lately (`inactive`, a field of memory.stat) is room too.
std::optional<Room> cgroup_room(const std::string& v1_controller, const char* limit_file,
                                const char* usage_file, const char* inactive,
                                const std::string& what) {
  std::optional<Room> least;
  for (const auto& folder : cgroup_folders(v1_controller)) {
    const auto limit = read_bytes(folder / limit_file);
    // v1 writes "no limit" as the largest page-aligned number.
    if (!limit || *limit >= (std::uint64_t(1) << 60)) continue;
    std::uint64_t used = read_bytes(folder / usage_file).value_or(0);
    used -= std::min(used, stat_field(folder / "memory.stat", inactive).value_or(0));
    const std::uint64_t room = *limit > used ? *limit - used : 0;
    if (!least || room < least->bytes) least = Room{room, what};
  }
  return least;
}

// The room a resource limit leaves over what the process uses already (its VmSize or VmData).
std::optional<Room> rlimit_room(int resource, const char* status_field, const std::string& what) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const std::uint64_t used = kb_field("/proc/self/status", status_field).value_or(0);
  return Room{limit.rlim_cur > used ? std::uint64_t(limit.rlim_cur) - used : 0, what};
}

std::string megabytes(std::uint64_t bytes) {
  return std::to_string((bytes + kMB / 2) / kMB) + " MB";
}

}  // namespace

int threads_within_memory(int asked, std::string* why, int engines_ready) {
  asked = std::max(1, asked);
  engines_ready = std::clamp(engines_ready, 0, asked);
  const std::uint64_t engine = BatchEngine::working_bytes();
  // How many threads fit in `room` when each needs `own` besides an engine it may have to make.
  auto fitting = [&](std::uint64_t room, std::uint64_t own) {
    // What the rest of the process goes on allocating meanwhile (results, the caller's own
    // work) and the error of these figures.
    const std::uint64_t margin = std::max<std::uint64_t>(64 * kMB, room / 16);
    const std::uint64_t usable = room > margin ? room - margin : 0;
    const std::uint64_t ready_cost = own * std::uint64_t(engines_ready);
    if (usable < ready_cost) return int(usable / own);
    return int(std::min<std::uint64_t>(
        std::uint64_t(asked),
        std::uint64_t(engines_ready) + (usable - ready_cost) / (own + engine)));
  };
  int most = asked;
  std::string reason;
  auto limit_by = [&](const std::optional<Room>& room, std::uint64_t own) {
    if (!room) return;
    const int fit = fitting(room->bytes, own);
    if (fit >= most) return;
    most = fit;
    reason = "each thread needs " + megabytes(engine + own) + " (" + megabytes(engine) +
             " for its batch engine) and " + room->what + " leaves " + megabytes(room->bytes);
  };
  const auto available = kb_field("/proc/meminfo", "MemAvailable");
  limit_by(available ? std::optional<Room>(Room{*available, "the memory available (MemAvailable)"})
                     : std::nullopt,
           kThreadOwn);
  limit_by(cgroup_room("", "memory.max", "memory.current", "inactive_file",
                       "the memory limit of the process's cgroup (memory.max)"),
           kThreadOwn);
  limit_by(
      cgroup_room("memory", "memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file",
                  "the memory limit of the process's cgroup (memory.limit_in_bytes)"),
      kThreadOwn);
  limit_by(rlimit_room(RLIMIT_AS, "VmSize", "the address-space limit (RLIMIT_AS, ulimit -v)"),
           kThreadOwn + thread_stack() + kThreadArena);
  limit_by(rlimit_room(RLIMIT_DATA, "VmData", "the data limit (RLIMIT_DATA, ulimit -d)"),
           kThreadOwn + thread_stack());
  if (most < asked && why != nullptr) *why = reason;
  return most;
}

int threads_for(int asked, long series) {
  if (sooner_alone(series, asked)) return int(std::clamp<long>(series, 1, std::max(1, asked)));
  return threads_used(asked, series);
}

void wait_for_threads(BatchScheduler& scheduler, const BatchThreads& how) {
  std::exception_ptr waited;
  try {
    if (how.wait) how.wait([&] { return scheduler.running() == 0; }, [&] { scheduler.stop(); });
  } catch (...) {
    // No thread may outlive what it computes into, whatever ended the wait.
    scheduler.stop();
    waited = std::current_exception();
  }
  scheduler.join();
  if (waited) std::rethrow_exception(waited);
  if (const std::exception_ptr error = scheduler.error()) std::rethrow_exception(error);
}

std::vector<BatchEntropy> compute_entropy_on_threads(
    const Reference& reference, std::span<const std::span<const double>> series, int method,
    const std::vector<int>& epochs, const BatchThreads& how) {
  if (sooner_alone(long(series.size()), how.threads)) {
    return compute_entropy_alone_on_threads(reference, series, method, epochs, how);
  }
  const std::size_t lanes = std::size_t(batch_lanes());
  std::vector<BatchEntropy> results(series.size());
  const int count = series.empty() ? 0 : threads_used(how.threads, long(series.size()));
  std::vector<std::unique_ptr<BatchEngine>> engines(std::size_t(std::max(count, 1)));
  BatchScheduler scheduler;  // after what its threads use: they end before it goes
  BatchWork work;
  work.batches = long((series.size() + lanes - 1) / lanes);
  work.thread_started = [&](int thread) {
    engines[std::size_t(thread)] =
        how.take_engine ? how.take_engine() : std::make_unique<BatchEngine>(reference);
  };
  EntropyHooks hooks;
  hooks.training.epoch_started = how.epoch_started;
  hooks.training.stop_requested = [&] { return scheduler.stopping(); };
  work.compute = [&](int thread, long batch) {
    const std::size_t first = std::size_t(batch) * lanes;
    const std::size_t size = std::min(lanes, series.size() - first);
    auto got = compute_entropy_batch(*engines[std::size_t(thread)], series.subspan(first, size),
                                     method, epochs, hooks);
    std::move(got.begin(), got.end(), results.begin() + std::ptrdiff_t(first));
    if (how.batch_done) how.batch_done(size);
    return true;
  };
  work.thread_done = [&](int thread) {
    if (how.give_back) how.give_back(std::move(engines[std::size_t(thread)]));
  };
  scheduler.start(count, std::move(work));
  wait_for_threads(scheduler, how);
  return results;
}

}  // namespace varkon
