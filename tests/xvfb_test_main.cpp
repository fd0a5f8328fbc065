// GoogleTest main for tests that need a real X server, as a person at the desk has: it starts
// Xvfb on a free display of its own (the server picks the number and tells it through
// -displayfd), runs the tests on it as X11 windows, and ends the server. Where Xvfb is not
// installed every test is skipped, saying so. Like the offscreen window tests, it runs in a
// working folder of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Where Xvfb is on PATH; empty when it is not installed.
std::string find_xvfb() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::filesystem::path candidate =
        std::filesystem::path(dirs.substr(start, end - start)) / "Xvfb";
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return {};
}

// A running Xvfb: its process and display number.
struct XServer {
  pid_t pid = 0;
  std::string display;  // ":N"
  std::string failure;  // why there is none
};

XServer start_xvfb(const std::string& program) {
  XServer server;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    server.failure = "no pipe for Xvfb's display number";
    return server;
  }
  server.pid = fork();
  if (server.pid == 0) {
    // Ends with the tests, even when they crash.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(pipe_fds[0]);
    // Its notes on fonts and keymaps are nobody's business here.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    const std::string fd = std::to_string(pipe_fds[1]);
    // VARKON_XVFB_SCREEN sets another screen ("1024x768x24"), for pictures of the windows.
    const char* screen = std::getenv("VARKON_XVFB_SCREEN");
    execl(program.c_str(), program.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
          screen != nullptr ? screen : "1280x1024x24", "-nolisten", "tcp",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[1]);
  if (server.pid < 0) {
    close(pipe_fds[0]);
    server.failure = "Xvfb could not be started: " + std::string(std::strerror(errno));
    server.pid = 0;
    return server;
  }
  // The number comes once the server takes connections.
  std::string number;
  char c = 0;
  while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipe_fds[0]);
  if (number.empty()) {
    server.failure = "Xvfb ended without naming its display";
    return server;
  }
  server.display = ":" + number;
  return server;
}

void stop_xvfb(XServer& server) {
  if (server.pid <= 0) return;
  kill(server.pid, SIGTERM);
  int status = 0;
  while (waitpid(server.pid, &status, 0) < 0 && errno == EINTR) {
  }
  server.pid = 0;
}

// Every test skipped, with the reason, when there is no X server to run them on.
class NeedsXServer : public ::testing::Environment {
 public:
  explicit NeedsXServer(std::string skip_reason) : skip_reason_(std::move(skip_reason)) {}
  void SetUp() override {
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
  }

 private:
  std::string skip_reason_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no server.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  XServer server;
  std::string skip_reason;
  const std::string xvfb = find_xvfb();
  if (xvfb.empty()) {
    skip_reason =
        "Xvfb is not installed (Debian's package xvfb, which scripts/setup.sh installs): the "
        "tests on a real X server are skipped";
  } else {
    server = start_xvfb(xvfb);
    skip_reason = server.failure;
  }
  ::testing::AddGlobalTestEnvironment(new NeedsXServer(skip_reason));
  if (!skip_reason.empty()) return RUN_ALL_TESTS();
  setenv("DISPLAY", server.display.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  unsetenv("WAYLAND_DISPLAY");
  std::string folder = (std::filesystem::temp_directory_path() / "varkon_xvfb_test_XXXXXX");
  if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) {
    std::perror("cannot make a working folder for the tests");
    stop_xvfb(server);
    return 1;
  }
  int status = 0;
  {
    QApplication app(argc, argv);
    status = RUN_ALL_TESTS();
  }
  stop_xvfb(server);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return status;
}
