#include "common/writable_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/text_lines.h"

namespace varkon {

std::string folder_refuses_files(const std::filesystem::path& folder) {
  const std::filesystem::path where = folder.empty() ? std::filesystem::path(".") : folder;
  std::string name = (where / ".varkon_write_test_XXXXXX").string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return "\"" + where.string() + "\": " + std::strerror(errno);
  const int write_error = write_all(fd, "x");
  ::close(fd);
  ::unlink(name.c_str());
  if (write_error != 0) return "\"" + where.string() + "\": " + std::strerror(write_error);
  return {};
}

}  // namespace varkon
