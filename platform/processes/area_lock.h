#pragma once
// A run's claim on its worker area: an exclusive lock on a file beside the area, held while the
// object lives and dropped by the system when the holder dies, so two runs never share (and
// clear) one area, and a crashed run never blocks the next.

#include <filesystem>
#include <string>

namespace varkon::platform {

class AreaLock {
 public:
  // What a lock claims, as a refusal names it: "The worker area beside \"...\"" and the
  // way out, "or give this run another worker folder", unless said otherwise.
  struct Claimed {
    std::string what;
    std::string otherwise;
  };

  // Takes the lock on `lock_file`, writing `holder` (who and what runs) into it. Throws
  // std::runtime_error naming what it claims and the run that holds it already. With
  // `remove_at_end`, the lock file goes when the lock is dropped (a run killed leaves it, and
  // the next run takes it over).
  AreaLock(const std::filesystem::path& lock_file, const std::string& holder,
           const Claimed& claimed = {}, bool remove_at_end = false);
  ~AreaLock();
  AreaLock(const AreaLock&) = delete;
  AreaLock& operator=(const AreaLock&) = delete;

 private:
  std::filesystem::path file_;
  bool remove_at_end_ = false;
  int fd_ = -1;
};

}  // namespace varkon::platform
