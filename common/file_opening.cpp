/*
 * Finds out whether a path opens for reading and words the reason when it does not. open_failure
 * takes an errno value such as open_error returns; for ELOOP and ENOENT it walks the symbolic
 * links itself, so its text shows them as they stand at that moment.
 */
#include "common/file_opening.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace varkon {

namespace fs = std::filesystem;

namespace {

// The links `path` leads through, itself first: up to the first that is no link, or to the
// first met again (a loop), at most a few dozen.
std::vector<fs::path> link_chain(const fs::path& path) {
  std::vector<fs::path> chain{path};
  for (int step = 0; step < 40; ++step) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(chain.back(), ec))) break;
    fs::path target = fs::read_symlink(chain.back(), ec);
    if (ec) break;
    // A relative target counts from the link's own folder, not from the working directory.
    if (target.is_relative()) target = chain.back().parent_path() / target;
    const fs::path next = target.lexically_normal();
    const bool again = std::find(chain.begin(), chain.end(), next) != chain.end();
    // Added before the loop stops, so that a -> b -> a is shown closed, with three entries.
    chain.push_back(next);
    if (again) break;
  }
  return chain;
}

std::string quoted(const fs::path& path) {
  return "\"" + path.string() + "\"";
}

}  // namespace

int open_error(const fs::path& path) {
  std::error_code ec;
  // Opening a folder read-only succeeds on Linux, so folders must be caught before the open.
  if (fs::is_directory(path, ec)) return EISDIR;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

std::string open_failure(const fs::path& path, int error) {
  if (error == EISDIR) return "it is a folder, not a file";
  if (error == ELOOP) {
    const std::vector<fs::path> chain = link_chain(path);
    std::string links;
    for (std::size_t k = 0; k < chain.size() && k < 6; ++k) {
      links += (k ? " -> " : "") + quoted(chain[k]);
    }
    if (chain.size() > 6) links += " -> ...";
    return "it is a loop of symbolic links (" + links + "), which leads to no file";
  }
  if (error == ENOENT) {
    const std::vector<fs::path> chain = link_chain(path);
    // A single entry means the path itself is no link, and the system's words serve.
    if (chain.size() > 1) {
      return "it is a symbolic link to " + quoted(chain.back()) + ", which does not exist";
    }
  }
  return std::strerror(error);
}

}  // namespace varkon
