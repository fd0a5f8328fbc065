// The memory this process may still take: /proc/meminfo, the cgroup's limits, the resource
// limits. Sections: reading /proc and /sys; the cgroup hierarchy; the rooms and their margin.

#include "common/memory_room.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

namespace varkon {

namespace {

constexpr std::uint64_t kMB = std::uint64_t(1) << 20;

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

}  // namespace

std::vector<MemoryRoom> memory_rooms() {
  std::vector<MemoryRoom> rooms;
  const auto add = [&](MemoryRoom::Kind kind, const std::optional<Room>& room) {
    if (room) rooms.push_back({kind, room->bytes, room->what});
  };
  const auto available = kb_field("/proc/meminfo", "MemAvailable");
  add(MemoryRoom::Kind::Available,
      available ? std::optional<Room>(Room{*available, "the memory available (MemAvailable)"})
                : std::nullopt);
  add(MemoryRoom::Kind::Cgroup,
      cgroup_room("", "memory.max", "memory.current", "inactive_file",
                  "the memory limit of the process's cgroup (memory.max)"));
  add(MemoryRoom::Kind::Cgroup,
      cgroup_room("memory", "memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file",
                  "the memory limit of the process's cgroup (memory.limit_in_bytes)"));
  add(MemoryRoom::Kind::AddressSpace,
      rlimit_room(RLIMIT_AS, "VmSize", "the address-space limit (RLIMIT_AS, ulimit -v)"));
  add(MemoryRoom::Kind::Data,
      rlimit_room(RLIMIT_DATA, "VmData", "the data limit (RLIMIT_DATA, ulimit -d)"));
  return rooms;
}

std::uint64_t usable_memory(std::uint64_t room) {
  const std::uint64_t margin = std::max<std::uint64_t>(64 * kMB, room / 16);
  return room > margin ? room - margin : 0;
}

std::string memory_refusal(std::uint64_t bytes, const std::string& doing) {
  const std::vector<MemoryRoom> rooms = memory_rooms();
  const MemoryRoom* tightest = nullptr;
  for (const MemoryRoom& room : rooms) {
    if (usable_memory(room.bytes) >= bytes) continue;
    if (tightest == nullptr || room.bytes < tightest->bytes) tightest = &room;
  }
  if (tightest == nullptr) return {};
  return doing + " needs " + memory_text(bytes) + " of memory and " + tightest->what + " leaves " +
         memory_text(tightest->bytes) + ", of which " +
         memory_text(usable_memory(tightest->bytes)) +
         " can be given to it (the rest is kept for the program's own work)";
}

std::uint64_t memory_usable_now() {
  std::uint64_t least = std::numeric_limits<std::uint64_t>::max();
  for (const MemoryRoom& room : memory_rooms()) least = std::min(least, usable_memory(room.bytes));
  return least;
}

std::string memory_text(std::uint64_t bytes) {
  constexpr std::uint64_t kGB = kMB << 10;
  if (bytes < 10 * kGB) return std::to_string((bytes + kMB / 2) / kMB) + " MB";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / double(kGB));
  return text;
}

}  // namespace varkon
