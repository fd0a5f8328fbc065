// Launcher: 2D maps of the Varkon entropy of matrix files. Without arguments it is the window;
// with --folder it runs one batch headless, display or not, and ends.

#include <signal.h>

#include <QApplication>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/cli_options.h"
#include "common/version.h"
#include "launcher/batch/batch_options.h"
#include "launcher/batch/headless_batch.h"
#include "launcher/run/executors.h"
#include "launcher/window/Unit1.h"
#include "platform/processes/worker_pool.h"
#include "platform/window/display.h"
#include "platform/window/form.h"

using namespace varkon;

int main(int argc, char** argv) {
  // Past the file-size limit a write then fails and is cleaned up as on a full disk, instead of
  // the signal ending the program and leaving a hidden partial file behind.
  signal(SIGXFSZ, SIG_IGN);
  batch::BatchOptions options;
  try {
    for (int i = 1; i < argc; ++i) {
      if (std::string(argv[i]) == "--help") {
        std::fputs(batch::usage_text(), stdout);
        return 0;
      }
      if (std::string(argv[i]) == "--version") {
        std::printf("Launcher %s\n", kVersion);
        return 0;
      }
    }
    options = batch::parse(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Launcher: %s\n", e.what());
    return 2;
  }
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
  };
  const bool display = set("DISPLAY") || set("WAYLAND_DISPLAY");
  // A batch shows nothing, with a display or without: its snapshot is drawn off screen, and its
  // calculators, which inherit the choice, run as headless workers, several series at once in
  // their vector lanes, instead of windows that compute one series at a time.
  if (options.folder) {
    platform::choose_headless_platform();
  } else {
    platform::choose_platform_for_display();
  }
  platform::install_log_filter();
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  // The toolkit hands the C library the user's locale; the Launcher's numbers on standard error
  // keep their dots (a window's labels take the user's separator by other means).
  std::setlocale(LC_NUMERIC, "C");
  if (options.folder) QApplication::setQuitOnLastWindowClosed(false);
  // The name, not a display name, which Qt would append to the window title on X11.
  QApplication::setApplicationName("Launcher");
  if (options.folder) return batch::run_batch(options);
  // A window nobody can see would wait for clicks for ever.
  if (platform::headless()) {
    const std::string why = display
                                ? "the platform QT_QPA_PLATFORM chooses, " +
                                      QGuiApplication::platformName().toStdString() + ", shows none"
                                : "neither DISPLAY nor WAYLAND_DISPLAY is set";
    std::fprintf(stderr,
                 "Launcher: the window needs a display, and %s; for a batch without one, give "
                 "the folder of the matrix files (.txt): Launcher --folder DIR [options] "
                 "(Launcher --help lists them)\n",
                 why.c_str());
    return 2;
  }
  launcher::TForm1::Options window;
  const std::filesystem::path exe_dir = executable_dir();
  auto reference = std::make_shared<ReferenceCache>(exe_dir / "Varkon_for_copy");
  const ExecutorChoice choice = options.executor;
  window.executor = [choice, exe_dir, reference] {
    return make_executor(choice, exe_dir,
                         [reference](const SeriesTask& t) { return (*reference)(t); });
  };
  window.work_dir = choice.work_dir;
  window.retries = options.retries;
  if (options.no_pause) window.pacing = platform::Pacing::no_pause();
  launcher::TForm1 form(window);
  form.show();
  return app.exec();
}
