#pragma once
// A run's claim on its worker area: an exclusive lock on a file beside the area, held while the
// object lives and dropped by the system when the holder dies, so two runs never share (and
// clear) one area, and a crashed run never blocks the next.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace varkon::platform {

// The lock is held by another run, which `holder` describes (as it wrote itself in).
struct LockHeld : std::runtime_error {
  LockHeld(const std::string& text, std::string holder)
      : std::runtime_error(text), holder(std::move(holder)) {}
  std::string holder;
};

class AreaLock {
 public:
  // What a lock claims, as a refusal names it: "The worker area beside \"...\"" and the
  // way out, "or give this run another worker folder", unless said otherwise.
  struct Claimed {
    std::string what;
    std::string otherwise;
  };

  // Takes the lock on `lock_file`, writing `holder` (who and what runs) into it. Throws
  // LockHeld naming what it claims and the run that holds it already, std::runtime_error when
  // the file cannot be made. With `remove_when_released` the file goes when the lock does (a
  // run killed leaves it, and the next run takes it over), and a run that opened it just before
  // takes a new one instead of a lock on the file removed.
  AreaLock(const std::filesystem::path& lock_file, const std::string& holder,
           const Claimed& claimed = {}, bool remove_when_released = false);
  ~AreaLock();
  AreaLock(const AreaLock&) = delete;
  AreaLock& operator=(const AreaLock&) = delete;

 private:
  std::filesystem::path file_;
  bool remove_ = false;
  int fd_ = -1;
};

}  // namespace varkon::platform
