#include "platform/processes/area_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace varkon::platform {

namespace {

// Whether the open file `fd` is still the one named `path`: a holder that removes its lock file
// on leaving may have done so between our open and our lock.
bool still_named(int fd, const std::filesystem::path& path) {
  struct stat opened {
  }, named{};
  return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

AreaLock::AreaLock(const std::filesystem::path& lock_file, const std::string& holder,
                   const Claimed& claimed, bool remove_when_released)
    : file_(lock_file), remove_(remove_when_released) {
  for (;;) {
    fd_ = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      throw std::runtime_error("Cannot open the lock file \"" + lock_file.string() +
                               "\": " + std::strerror(errno));
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      if (!remove_ || still_named(fd_, lock_file)) break;
      ::close(fd_);  // a file its holder removed: the next open makes a new one
      continue;
    }
    const int error = errno;
    char text[512] = {};
    const ssize_t got = ::pread(fd_, text, sizeof text - 1, 0);
    ::close(fd_);
    fd_ = -1;
    if (error != EWOULDBLOCK) {
      throw std::runtime_error("Cannot lock \"" + lock_file.string() +
                               "\": " + std::strerror(error));
    }
    std::string other = got > 0 ? std::string(text, std::size_t(got)) : "another run";
    while (!other.empty() && (other.back() == '\n' || other.back() == '\r')) other.pop_back();
    const std::string what = claimed.what.empty()
                                 ? "The worker area beside \"" + lock_file.string() + "\""
                                 : claimed.what;
    const std::string otherwise =
        claimed.otherwise.empty() ? "or give this run another worker folder" : claimed.otherwise;
    throw LockHeld(what + " is in use by " + other + ": wait until it ends, " + otherwise, other);
  }
  const std::string text = holder + "\n";
  if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, text.data(), text.size(), 0) < 0) {
    // The lock holds all the same; only the description of the holder is missing.
  }
}

AreaLock::~AreaLock() {
  if (fd_ < 0) return;
  // Removed while still held: whoever opened it meanwhile sees it gone and starts again.
  if (remove_) ::unlink(file_.c_str());
  ::close(fd_);  // closing drops the lock
}

}  // namespace varkon::platform
