// GoogleTest main for tests that drive windows: an offscreen application, as on a server, run
// in a folder of its own, since the Launcher keeps "Last_files.txt" in the current folder and a
// test must never leave files in the source tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::string folder = (std::filesystem::temp_directory_path() / "varkon_window_test_XXXXXX");
  if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) {
    std::perror("cannot make a working folder for the window tests");
    return 1;
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return status;
}
