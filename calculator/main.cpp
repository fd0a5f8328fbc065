// Varkon: the calculator program. With a display it is the window; a worker folder with
// AUTO=YES in its init file runs its DATA folder and closes. Without a display a worker runs the
// same batch with no window at all: nothing of the window toolkit is started.
//   Varkon [--no-pause] [--threads T] [--lanes K] [--open FILE]

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "calculator/engine/batch_engine.h"
#include "calculator/engine/reference_data.h"
#include "calculator/window/Unit1.h"
#include "calculator/worker/worker_batch.h"
#include "common/cli_options.h"
#include "common/decimal_separator.h"
#include "common/init_file.h"
#include "common/processors.h"
#include "common/text_lines.h"
#include "platform/window/form.h"
#include "platform/window/pacing.h"

namespace {

constexpr const char* kUsage =
    "Usage: Varkon [--no-pause] [--threads T] [--lanes K] [--open FILE]\n"
    "The Varkon calculator window. Headless (no display), a folder whose Init.txt says AUTO=YES\n"
    "computes every series file of its DATA folder and ends: with status 0, or 1 when a file\n"
    "got no result file (each such file is named). With a window it does the same one series\n"
    "at a time, telling what goes wrong on its status line, never in a box that waits; closing\n"
    "the window stops a computation, as STOP does.\n"
    "  --no-pause    no fixed pauses between the steps and runs (results are the same)\n"
    "  --threads T   threads for training, 1..10 (default: one per processor); headless, the\n"
    "                series computed side by side on as many threads\n"
    "  --lanes K     series a headless worker computes at once on each thread: 1 (one at a\n"
    "                time), 4 or 8 (default: 8 with AVX-512, else 4, and one at a time on one\n"
    "                thread when fewer than 4 are left); values do not depend on it\n"
    "  --open FILE   the file \"Open file\" takes instead of asking\n";

struct Options {
  varkon::platform::Pacing pacing;
  int threads = 0;
  int lanes = 0;  // 0: batch_lanes(), one at a time for fewer than 4 series
  std::optional<std::string> open_file;
};

// A calculator started by a Launcher ends when the Launcher is gone, killed or not: nobody
// would read its results.
void end_with_the_launcher() {
  const char* parent = std::getenv("VARKON_PARENT_PID");
  if (parent == nullptr) return;
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (std::to_string(getppid()) != parent) std::exit(1);  // gone before we could tell
}

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

// Whether windows can be shown, decided before anything of the window toolkit exists: a display
// named in the environment, and no window-less platform asked for (a Launcher without a display
// asks for "offscreen", and its calculators inherit that).
bool display_available() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr) {
    const std::string name = std::string(platform).substr(0, std::strcspn(platform, ":"));
    if (name == "offscreen" || name == "minimal") return false;
  }
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

void wait_ms(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The worker without a window: the batch of its folder, told on standard error. Nobody can click
// here, so a folder that is not told to run by itself ends at once with status 2.
int run_headless(const Options& options) {
  using namespace varkon;
  // The window toolkit takes the user's locale for the C library too; so does the headless
  // worker, and both write their numbers alike.
  std::setlocale(LC_ALL, "");
  const std::filesystem::path exe_dir = executable_dir();
  std::vector<std::string> init;
  try {
    init = read_init_file(exe_dir / kInitFileName);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Error: %s\n", error.what());
  }
  if (init.size() <= 2 || !is_auto_line(init[2])) {
    std::fprintf(stderr,
                 "Varkon: no display, and line 3 of %s/Init.txt is not exactly AUTO=YES: "
                 "nothing would run without a window\n",
                 exe_dir.c_str());
    return 2;
  }
  WorkerBatch batch;
  batch.folder = exe_dir;
  batch.init_lines = init;
  if (init.size() > 3 && method_from_line(init[3]) != 0) batch.method = method_from_line(init[3]);
  batch.files = list_data_files(exe_dir);
  batch.separator = user_decimal_separator();
  if (batch.files.empty()) {
    std::fprintf(stderr, "Varkon: the DATA folder holds no series file: nothing to compute\n");
    return 0;
  }
  wait_ms(options.pacing.auto_start_ms);

  // The reference data is loaded once, when the first file needs it; a failed load is tried
  // again for the next file, which then names the same problem.
  Reference reference;
  auto loaded = [&]() -> const Reference& {
    if (!reference) {
      reference = load_reference(exe_dir, init_line(init, 5));
      if (!reference->prepared_note.empty()) {
        std::fprintf(stderr, "Varkon: %s\n", reference->prepared_note.c_str());
      }
    }
    return reference;
  };
  std::unique_ptr<Engine> engine;
  auto engine_source = [&]() -> Engine& {
    if (!engine) engine = std::make_unique<Engine>(loaded(), options.threads);
    return *engine;
  };
  // The engine of the few series a batch engine is not worth making for: on one thread, as
  // each batch engine computes on one (training threads would cost more processor time than
  // they save for so little).
  std::unique_ptr<Engine> few_engine;
  auto few_engine_source = [&]() -> Engine& {
    if (!few_engine) few_engine = std::make_unique<Engine>(loaded(), 1);
    return *few_engine;
  };
  // One batch engine for each thread, made when a group of columns first needs it: a worker
  // with few series holds one.
  std::vector<std::unique_ptr<BatchEngine>> lane_engines;
  auto lane_engine_source = [&](int index) -> BatchEngine& {
    if (std::size_t(index) >= lane_engines.size()) lane_engines.resize(std::size_t(index) + 1);
    auto& made = lane_engines[std::size_t(index)];
    if (!made) made = std::make_unique<BatchEngine>(loaded(), options.lanes);
    return *made;
  };
  const platform::Pacing& pacing = options.pacing;
  BatchHooks hooks;
  hooks.column_started = [&](int, int, const ColumnReading&) { wait_ms(pacing.step_pause_ms); };
  hooks.entropy.step_started = [&](int) { wait_ms(pacing.step_pause_ms); };
  hooks.value_done = [&](const RunRecord&) {
    wait_ms(pacing.step_pause_ms);
    wait_ms(pacing.column_wait_ms);
  };
  hooks.message = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
  hooks.file_refused = [](const std::string& name, const std::string& reason) {
    std::fprintf(stderr, "\"%s\": %s\n", name.c_str(), reason.c_str());
  };
  hooks.file_failed = [](const std::string& name, std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Error: \"%s\": %s\n", name.c_str(), e.what());
    }
  };
  // As many engines side by side as the engine of one series would use training threads.
  const int threads = options.threads > 0 ? options.threads : varkon::calculator_threads();
  // Without --lanes the width follows the number of series: a worker of one series computes it
  // on the engine of one series, not in a batch of eight.
  const BatchOutcome outcome =
      options.lanes == 1 ? run_worker_batch(batch, engine_source, hooks)
      : options.lanes == 0
          ? run_worker_batch_in_lanes(batch, lane_engine_source, threads, hooks, few_engine_source)
          : run_worker_batch_in_lanes(batch, lane_engine_source, threads, hooks);
  const std::string summary = without_result_summary(outcome, batch.files.size());
  if (summary.empty()) return 0;
  std::fprintf(stderr, "Varkon: %s\n", summary.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Past the file-size limit a write then fails and is cleaned up as on a full disk, instead of
  // the signal ending the program and leaving a hidden partial file behind.
  signal(SIGXFSZ, SIG_IGN);
  end_with_the_launcher();
  Options options;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
      } else if (a == "--no-pause") {
        options.pacing = varkon::platform::Pacing::no_pause();
      } else if (a == "--threads" && i + 1 < argc) {
        options.threads = varkon::parse_int_option(a, argv[++i], 1, varkon::kMaxCalculatorThreads);
      } else if (a == "--lanes" && i + 1 < argc) {
        const std::string value = argv[++i];
        options.lanes = varkon::parse_int_option(a, value, 1, 8);
        if (options.lanes != 1 && options.lanes != 4 && options.lanes != 8) {
          throw varkon::UsageError("--lanes must be 1, 4 or 8, not " + value);
        }
      } else if (a == "--open" && i + 1 < argc) {
        options.open_file = argv[++i];
      } else {
        throw varkon::UsageError("unknown option " + a + " (try --help)");
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Varkon: %s\n", e.what());
    return 2;
  }
  if (!display_available()) {
    try {
      return run_headless(options);
    } catch (const std::exception& error) {
      // A worker must end whatever happens, or whoever started it waits for ever.
      std::fprintf(stderr, "Error: %s\n", error.what());
      return 1;
    }
  }

  varkon::TForm1::Options form_options;
  form_options.pacing = options.pacing;
  form_options.threads = options.threads;
  if (options.open_file) form_options.open_file_answer = QString::fromLocal8Bit(*options.open_file);
  int qt_argc = 1;
  varkon::platform::install_log_filter();
  QApplication app(qt_argc, argv);
  // The name, not a display name: on X11 Qt appends a display name to every window title, and
  // the title must read exactly "Varkon calculator 1.0.0.4".
  QApplication::setApplicationName("Varkon calculator");
  varkon::TForm1 form(form_options);
  form.show();
  const int status = app.exec();
  if (!form.batch_summary.empty()) std::fprintf(stderr, "Varkon: %s\n", form.batch_summary.c_str());
  return form.batch_failed ? 1 : status;
}
