#pragma once
// How much more memory this process may take: what the machine has available and what the
// limits set on the process leave. The threads of a run are counted by it, and a file whose
// header promises more than it leaves is refused before anything is allocated for it.

#include <cstdint>
#include <string>
#include <vector>

namespace varkon {

// One limit on the memory this process may still take.
struct MemoryRoom {
  enum class Kind {
    Available,     // what the machine has available (MemAvailable of /proc/meminfo)
    Cgroup,        // the room left under the memory limit of the process's cgroup
    AddressSpace,  // the room left under RLIMIT_AS (ulimit -v): mapped, not only touched, counts
    Data,          // the room left under RLIMIT_DATA (ulimit -d)
  };
  Kind kind = Kind::Available;
  std::uint64_t bytes = 0;
  std::string what;  // e.g. "the memory available (MemAvailable)"
};

// Every limit in force now: MemAvailable, the cgroup's memory limit (v2 memory.max, v1
// memory.limit_in_bytes, the tightest along its path; the page cache it may drop counts as
// room), RLIMIT_AS and RLIMIT_DATA over what the process uses already. Those not set are left
// out. Reads /proc and /sys on every call: once per run or per file, not per value.
std::vector<MemoryRoom> memory_rooms();

// What of `room` bytes may be taken by one thing, less a margin for what the rest of the process
// goes on allocating meanwhile and for the error of these figures.
std::uint64_t usable_memory(std::uint64_t room);

// Why `bytes` more cannot be taken now for `doing`, e.g. ("reading it") "reading it needs
// 25.8 GB of memory and the memory available (MemAvailable) leaves 20.1 GB, of which 18.8 GB can
// be given to it (the rest is kept for the program's own work)"; empty when they fit under every
// limit (each less its margin).
std::string memory_refusal(std::uint64_t bytes, const std::string& doing);

// The least room of memory_rooms() less its margin: the most one thing may take now (the
// largest number when no limit is known).
std::uint64_t memory_usable_now();

// A number of bytes for a message: "420 MB" below 10 GB, "25.8 GB" from there on.
std::string memory_text(std::uint64_t bytes);

}  // namespace varkon
