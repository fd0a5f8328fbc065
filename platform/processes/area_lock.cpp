#include "platform/processes/area_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace varkon::platform {

AreaLock::AreaLock(const std::filesystem::path& lock_file, const std::string& holder) {
  fd_ = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    throw std::runtime_error("Cannot open the lock file \"" + lock_file.string() +
                             "\": " + std::strerror(errno));
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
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
    throw std::runtime_error("The worker area beside \"" + lock_file.string() + "\" is in use by " +
                             other +
                             ": wait until it ends, or give this run another worker folder");
  }
  const std::string text = holder + "\n";
  if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, text.data(), text.size(), 0) < 0) {
    // The lock holds all the same; only the description of the holder is missing.
  }
}

AreaLock::~AreaLock() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the lock
}

}  // namespace varkon::platform
