#include "platform/processes/area_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace varkon::platform {

AreaLock::AreaLock(const std::filesystem::path& lock_file, const std::string& holder,
                   const Claimed& claimed, bool remove_at_end)
    : file_(lock_file), remove_at_end_(remove_at_end) {
  // A holder removes its lock file before it lets go: a lock taken on a file no longer at its
  // name (opened just before that) claims nothing, and is taken again on the file there now.
  for (;;) {
    fd_ = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      throw std::runtime_error("Cannot open the lock file \"" + lock_file.string() +
                               "\": " + std::strerror(errno));
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) break;
    struct stat held = {};
    struct stat named = {};
    if (::fstat(fd_, &held) == 0 && ::stat(lock_file.c_str(), &named) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
      const std::string text = holder + "\n";
      if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, text.data(), text.size(), 0) < 0) {
        // The lock holds all the same; only the description of the holder is missing.
      }
      return;
    }
    ::close(fd_);
  }
  const int error = errno;
  char text[512] = {};
  const ssize_t got = ::pread(fd_, text, sizeof text - 1, 0);
  ::close(fd_);
  fd_ = -1;
  if (error != EWOULDBLOCK) {
    throw std::runtime_error("Cannot lock \"" + lock_file.string() + "\": " + std::strerror(error));
  }
  std::string other = got > 0 ? std::string(text, std::size_t(got)) : "another run";
  while (!other.empty() && (other.back() == '\n' || other.back() == '\r')) other.pop_back();
  const std::string what =
      claimed.what.empty() ? "The worker area beside \"" + lock_file.string() + "\"" : claimed.what;
  const std::string otherwise =
      claimed.otherwise.empty() ? "or give this run another worker folder" : claimed.otherwise;
  throw std::runtime_error(what + " is in use by " + other + ": wait until it ends, " + otherwise);
}

AreaLock::~AreaLock() {
  if (fd_ < 0) return;
  // Removed while still held: nobody can take a lock on the name meanwhile and lose it.
  if (remove_at_end_) ::unlink(file_.c_str());
  ::close(fd_);  // closing drops the lock
}

}  // namespace varkon::platform
