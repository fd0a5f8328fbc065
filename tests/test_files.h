#pragma once
// What the tests of files share: a folder of a test's own, and the check that a reader refuses a
// file naming it and the reason.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace varkon {

// An empty folder under the system's temporary one: `suite` keeps one test program's folders
// apart from another's, the process id one run's from another's (ctest runs each case of a
// program as a process of its own, side by side), `name` one test's.
inline std::filesystem::path fresh_test_dir(const std::string& suite, const std::string& name) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / (suite + "_" + std::to_string(getpid())) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Expects `read()` to throw std::runtime_error whose message quotes `path` and holds `part`.
template <typename Read>
void expect_refusal(Read read, const std::filesystem::path& path, const std::string& part) {
  try {
    read();
    ADD_FAILURE() << path << " was read";
  } catch (const std::runtime_error& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("\"" + path.string() + "\""), std::string::npos) << message;
    EXPECT_NE(message.find(part), std::string::npos) << path << ": " << message;
  }
}

}  // namespace varkon
