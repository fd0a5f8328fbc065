// Launcher: 2D maps of the Varkon entropy of matrix files. Without arguments it is the window;
// with --folder it runs one batch headless-friendly and ends.

#include <pthread.h>
#include <signal.h>

#include <QApplication>
#include <QLineEdit>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "common/cli_options.h"
#include "common/decimal_separator.h"
#include "common/init_file.h"
#include "common/text_lines.h"
#include "launcher/Unit1.h"
#include "launcher/calculation.h"
#include "launcher/executors.h"
#include "launcher/file_list.h"
#include "platform/display.h"
#include "platform/form.h"

namespace {

using namespace varkon;

constexpr const char* kUsage =
    "Usage: Launcher [executor options]    the window\n"
    "       Launcher --folder DIR [options] one batch: the maps of the matrix files of DIR\n"
    "\n"
    "  --folder DIR          the data folder, as \"Open DATA folder \" would choose it\n"
    "  --file N              start with matrix file N of the folder's list (default 1)\n"
    "  --all                 go on through the rest of the list (\"ALL+1\")\n"
    "  --kernel T            CIR_R (default), SQCi_R, SQRo_R or SQCo_R\n"
    "  --S n  --R n  --DL n  step, kernel radius and offset (defaults 6, 5, 1)\n"
    "  --Nth n               calculators run side by side, at most 30 (default 30)\n"
    "  --method 1..6         reservoir filling method (default: the template's, else 1)\n"
    "  --ep1 n  --ep2 n      epochs of the two runs (default: the template's)\n"
    "  --mnist LINE          the init file's MNIST line, e.g. Path= or Path=/data/mnist/\n"
    "  --remove-mean         subtract the matrix mean first\n"
    "  --remove-constant C   subtract the constant C first\n"
    "Executor options, for the window too:\n"
    "  --no-pause            no fixed waits; the calculators run without pauses too\n"
    "  --executor E          where the positions are computed: local (default), calculator\n"
    "                        processes in worker folders; slurm, the worker folders as one\n"
    "                        Slurm job array (Nth up to 1000); threads, in this process\n"
    "  --sbatch \"OPTIONS\"    with slurm: the site's sbatch options, e.g. \"--partition=short\n"
    "                        --time=00:30:00 --cpus-per-task=4\"\n"
    "  --work-dir DIR        the worker area (ALL_DATA) under DIR, a folder every node sees\n"
    "  --threads T           with --executor threads: positions side by side (default: one\n"
    "                        per processor)\n"
    "An option that cannot apply to the executor chosen (--threads, --sbatch, --work-dir) is\n"
    "refused.\n"
    "  --help                this text\n"
    "\n"
    "Progress goes to standard error, the paths of the saved files to standard output. The exit\n"
    "status is 0 when the last run has ended, 1 when a run failed, 2 for a bad command line.\n";

struct BatchOptions {
  std::optional<std::string> folder;
  std::optional<int> file;
  bool all = false;
  std::optional<KernelType> kernel;
  std::optional<std::string> S, R, DL, Nth, ep1, ep2, mnist, constant;
  std::optional<int> method;
  bool remove_mean = false;
  bool no_pause = false;
  ExecutorChoice executor;
};

BatchOptions parse(int argc, char** argv) {
  BatchOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError(a + " needs a value");
      return argv[++i];
    };
    auto number = [&](int low, int high) {
      return std::to_string(parse_int_option(a, value(), low, high));
    };
    if (a == "--folder") {
      o.folder = value();
    } else if (a == "--file") {
      o.file = parse_int_option(a, value(), 1, 1000000);
    } else if (a == "--all") {
      o.all = true;
    } else if (a == "--kernel") {
      const std::string v = value();
      o.kernel = kernel_type_from_name(v);
      if (!o.kernel) throw UsageError("--kernel must be CIR_R, SQCi_R, SQRo_R or SQCo_R");
    } else if (a == "--S") {
      o.S = number(1, 1000);
    } else if (a == "--R") {
      o.R = number(1, kMaxCircleRadius);
    } else if (a == "--DL") {
      o.DL = number(-1000, 1000);
    } else if (a == "--Nth") {
      o.Nth = number(1, kMaxWorkerFolders);
    } else if (a == "--method") {
      o.method = parse_int_option(a, value(), 1, 6);
    } else if (a == "--ep1") {
      o.ep1 = number(1, 1000000);
    } else if (a == "--ep2") {
      o.ep2 = number(1, 1000000);
    } else if (a == "--mnist") {
      o.mnist = value();
    } else if (a == "--remove-mean") {
      o.remove_mean = true;
    } else if (a == "--remove-constant") {
      o.constant = value();
    } else if (a == "--no-pause") {
      o.no_pause = true;
      o.executor.without_pauses = true;
    } else if (a == "--executor") {
      o.executor.kind = value();
    } else if (a == "--sbatch") {
      o.executor.sbatch = value();
    } else if (a == "--work-dir") {
      o.executor.work_dir = value();
      if (o.executor.work_dir.empty()) throw UsageError("--work-dir needs a folder");
    } else if (a == "--threads") {
      o.executor.threads = parse_int_option(a, value(), 1, 256);
    } else {
      throw UsageError("unknown option " + a + " (try --help)");
    }
  }
  if (!o.folder && (o.file || o.all || o.kernel || o.S || o.R || o.DL || o.Nth || o.method ||
                    o.ep1 || o.ep2 || o.mnist || o.constant || o.remove_mean)) {
    throw UsageError("the batch options need --folder");
  }
  if (const std::string refusal = executor_choice_refusal(o.executor); !refusal.empty()) {
    throw UsageError(refusal);
  }
  return o;
}

// One matrix file opened as "Open file N=" opens it; nothing when it is no matrix (told why).
bool open_matrix(MatrixStore& store, const std::string& path, const BatchOptions& o) {
  const Preprocessing preprocessing{o.remove_mean, o.constant.has_value(),
                                    o.constant.value_or("0")};
  try {
    const OpenResult result = open_matrix_file(store, path, preprocessing);
    if (result.outcome == OpenOutcome::Opened && !result.message.empty()) {
      std::fprintf(stderr, "Launcher: warning: %s\n", result.message.c_str());
    }
    if (result.outcome == OpenOutcome::Opened) return true;
    std::fprintf(stderr, "Launcher: %s\n", result.message.c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Launcher: %s\n", error.what());
  }
  return false;
}

// The settings of a batch: the options, and for what they leave open the template's init file
// as the window would show it.
CalculationSettings batch_settings(const BatchOptions& o, const std::vector<std::string>& init,
                                   const MatrixStore& store, char separator) {
  auto line = [&](std::size_t i) { return i < init.size() ? init[i] : std::string(); };
  CalculationSettings s;
  s.kernel = o.kernel.value_or(KernelType::CIR_R);
  s.S_text = o.S.value_or("6");
  s.R_text = o.R.value_or("5");
  s.DL_text = o.DL.value_or("1");
  s.Nth_text = o.Nth.value_or("30");
  s.method = o.method.value_or(std::max(1, method_from_line(line(3))));
  s.ep1 = o.ep1.value_or(line(0));
  s.ep2 = o.ep2.value_or(line(1));
  s.remove_mean = o.remove_mean;
  s.remove_constant = o.constant.has_value();
  s.mean_text = mean_label(store.Val_mean, separator);
  s.constant_text = o.constant.value_or("0");
  s.separator = separator;
  return s;
}

// The signals that stop a batch: held back while it runs and taken by stop_signal_taken.
sigset_t stop_signals() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  return stops;
}

// The number of the stop signal that came, or 0.
int stop_signal_taken() {
  const sigset_t stops = stop_signals();
  const timespec now{0, 0};
  const int signal = sigtimedwait(&stops, nullptr, &now);
  return signal > 0 ? signal : 0;
}

// The batch: the folder's matrix files from file N on (all of them with --all), each a
// Calculation run to its end. No window exists until a run wants its "Form" snapshot.
int run_batch(const BatchOptions& o) {
  const sigset_t stops = stop_signals();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  const std::filesystem::path exe_dir = executable_dir();
  const char separator = user_decimal_separator();
  const platform::Pacing pacing = o.no_pause ? platform::Pacing::no_pause() : platform::Pacing{};
  std::vector<std::string> init;
  try {
    init = read_lines(exe_dir / "Varkon_for_copy" / kInitFileName);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Launcher: %s\n", error.what());
    return 1;
  }
  if (o.mnist && init.size() > 5) init[5] = *o.mnist;

  std::vector<std::string> list;
  Find_txt_files(std::filesystem::path(*o.folder), ".txt", list);
  try {
    write_lines(kLastFilesName, list);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Launcher: %s\n", error.what());
  }
  const int count = static_cast<int>(list.size());
  int n = normalise_file_number(o.file.value_or(1), count);

  auto store = std::make_unique<MatrixStore>();
  ReferenceCache reference(exe_dir / "Varkon_for_copy");
  std::unique_ptr<launcher::TForm1> form;  // made for the first snapshot
  bool failed = false;
  bool opened_any = false;
  int stopped_by = 0;
  for (; n <= count; ++n) {
    if (!open_matrix(*store, list[std::size_t(n - 1)], o)) {
      if (!o.all) break;
      continue;
    }
    opened_any = true;
    CalculationHooks hooks;
    hooks.cancelled = [&] {
      if (stopped_by == 0) stopped_by = stop_signal_taken();
      return stopped_by != 0;
    };
    hooks.series_written = [&](long) {
      if (hooks.cancelled()) throw CalculationFailed("The calculation was cancelled");
    };
    hooks.saved = [](const std::string& path) {
      std::printf("%s\n", path.c_str());
      std::fflush(stdout);
    };
    hooks.snapshot = [&](const Calculation& c) {
      if (!form) {
        launcher::TForm1::Options window;
        window.pacing = pacing;
        window.decimal_separator = separator;
        form = std::make_unique<launcher::TForm1>(window);
        form->show();
      }
      form->show_settings(c.settings(), c.init_lines().size() > 5 ? c.init_lines()[5] : "");
      form->show_file_list(list);
      form->Edit4->setText(QString::number(n));
      form->show_matrix(c.store());
      form->show_plan(c.estimate(), c.kernel().Int_count());
      form->show_results(c);
      return form->snapshot();
    };
    const CalculationSettings settings = batch_settings(o, init, *store, separator);
    Calculation run(*store, settings, init, exe_dir,
                    make_executor(o.executor, exe_dir, std::ref(reference)), hooks);
    const std::string name = store->path.filename().string();
    auto last_shown = std::chrono::steady_clock::now();
    const auto started = last_shown;
    try {
      run.run_to_end(pacing.launcher_wait_ms, pacing.finish_interval_ms, [&](const Calculation& c) {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_shown < std::chrono::seconds(1)) return;
        last_shown = now;
        std::fprintf(stderr, "%s: %ld of %ld positions finished, %.0f s\n", name.c_str(),
                     c.results_so_far(), c.estimate().N_Files,
                     std::chrono::duration<double>(now - started).count());
      });
      const RunTimes& t = run.times();
      std::fprintf(stderr,
                   "%s: %ld positions in %.2f s (%.3f s each): clone %.2f s, generate %.2f s, "
                   "start %.2f s, compute %.2f s (the calculators' processor time %.2f s), "
                   "finish %.2f s; executor %s\n",
                   name.c_str(), run.estimate().N_Files, t.wall,
                   t.wall / double(run.estimate().N_Files), t.clone, t.generate, t.start, t.compute,
                   t.worker_cpu, t.finish, run.executor_name().c_str());
    } catch (const std::exception& error) {
      std::fprintf(stderr, "Launcher: %s\n", error.what());
      failed = true;
    }
    init = run.init_lines();
    if (stopped_by != 0) {
      std::fprintf(stderr, "Launcher: stopped by signal %d; the calculators were ended\n",
                   stopped_by);
      return 128 + stopped_by;
    }
    if (!o.all) break;
  }
  if (!opened_any) {
    std::fprintf(stderr, "Launcher: no matrix file could be opened in \"%s\"\n", o.folder->c_str());
    return 1;
  }
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  BatchOptions options;
  try {
    for (int i = 1; i < argc; ++i) {
      if (std::string(argv[i]) == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
      }
    }
    options = parse(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Launcher: %s\n", e.what());
    return 2;
  }
  platform::choose_platform_for_display();
  platform::install_log_filter();
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  if (options.folder) QApplication::setQuitOnLastWindowClosed(false);
  // The name, not a display name, which Qt would append to the window title on X11.
  QApplication::setApplicationName("Launcher");
  if (options.folder) return run_batch(options);
  launcher::TForm1::Options window;
  const std::filesystem::path exe_dir = executable_dir();
  auto reference = std::make_shared<ReferenceCache>(exe_dir / "Varkon_for_copy");
  const ExecutorChoice choice = options.executor;
  window.executor = [choice, exe_dir, reference] {
    return make_executor(choice, exe_dir,
                         [reference](const SeriesTask& t) { return (*reference)(t); });
  };
  window.work_dir = choice.work_dir;
  if (options.no_pause) window.pacing = platform::Pacing::no_pause();
  launcher::TForm1 form(window);
  form.show();
  return app.exec();
}
