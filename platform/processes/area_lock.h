#pragma once
// A run's claim on its worker area: an exclusive lock on a file beside the area, held while the
// object lives and dropped by the system when the holder dies, so two runs never share (and
// clear) one area, and a crashed run never blocks the next.

#include <filesystem>
#include <string>

namespace varkon::platform {

class AreaLock {
 public:
  // Takes the lock on `lock_file`, writing `holder` (who and what runs) into it. Throws
  // std::runtime_error naming the run that holds it already.
  AreaLock(const std::filesystem::path& lock_file, const std::string& holder);
  ~AreaLock();
  AreaLock(const AreaLock&) = delete;
  AreaLock& operator=(const AreaLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace varkon::platform
