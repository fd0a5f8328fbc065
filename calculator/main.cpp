// Varkon: the calculator program. Without arguments it is the window; a worker folder with
// AUTO=YES in its init file runs its DATA folder and closes, with or without a display.
//   Varkon [--no-pause] [--threads T] [--open FILE]

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "calculator/Unit1.h"
#include "common/cli_options.h"
#include "platform/display.h"
#include "platform/form.h"

namespace {

constexpr const char* kUsage =
    "Usage: Varkon [--no-pause] [--threads T] [--open FILE]\n"
    "The Varkon calculator window. Headless (no display), a folder whose Init.txt says AUTO=YES\n"
    "computes every series file of its DATA folder and ends.\n"
    "  --no-pause    no fixed pauses between the steps and runs (results are the same)\n"
    "  --threads T   threads for training, 1..10 (default: one per processor)\n"
    "  --open FILE   the file \"Open file\" takes instead of asking\n";

// A calculator started by a Launcher ends when the Launcher is gone, killed or not: nobody
// would read its results.
void end_with_the_launcher() {
  const char* parent = std::getenv("VARKON_PARENT_PID");
  if (parent == nullptr) return;
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (std::to_string(getppid()) != parent) std::exit(1);  // gone before we could tell
}

// Ends the event loop when the window it watches is closed, shown or not.
class QuitOnClose : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) QCoreApplication::quit();
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

int main(int argc, char** argv) {
  end_with_the_launcher();
  varkon::TForm1::Options options;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
      } else if (a == "--no-pause") {
        options.pacing = varkon::platform::Pacing::no_pause();
      } else if (a == "--threads" && i + 1 < argc) {
        options.threads = varkon::parse_int_option(a, argv[++i], 1, 10);
      } else if (a == "--open" && i + 1 < argc) {
        options.open_file_answer = QString::fromLocal8Bit(argv[++i]);
      } else {
        throw varkon::UsageError("unknown option " + a + " (try --help)");
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Varkon: %s\n", e.what());
    return 2;
  }
  varkon::platform::choose_platform_for_display();
  int qt_argc = 1;
  varkon::platform::install_log_filter();
  QApplication app(qt_argc, argv);
  // The name, not a display name: on X11 Qt appends a display name to every window title, and
  // the title must read exactly "Varkon calculator 1.0.0.4".
  QApplication::setApplicationName("Varkon calculator");
  varkon::TForm1 form(options);
  // Without a display nobody can click: a calculator that is not told to run by itself would
  // wait for ever.
  if (varkon::platform::headless() && !form.automatic()) {
    std::fprintf(stderr,
                 "Varkon: no display, and line 3 of %s/Init.txt is not exactly AUTO=YES: "
                 "nothing would run without a window\n",
                 form.Exe_dir.c_str());
    return 2;
  }
  // Headless, nobody can see the window: painting it at every label change would cost a worker
  // about a tenth of its processor time. It is not shown then (its controls still hold every
  // text), so closing it does not end the program by itself.
  QuitOnClose quit_on_close;
  if (varkon::platform::headless()) {
    form.installEventFilter(&quit_on_close);
  } else {
    form.show();
  }
  const int status = app.exec();
  return form.batch_failed ? 1 : status;
}
