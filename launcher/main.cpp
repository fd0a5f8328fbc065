// Launcher: 2D maps of the Varkon entropy of matrix files. Without arguments it is the window;
// with --folder it runs one batch headless, display or not, and ends.

#include <pthread.h>
#include <signal.h>

#include <QApplication>
#include <QLineEdit>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "calculator/engine/engine.h"
#include "common/cli_options.h"
#include "common/decimal_separator.h"
#include "common/init_file.h"
#include "common/parse_real.h"
#include "common/text_lines.h"
#include "launcher/maps/file_list.h"
#include "launcher/maps/matrix_input.h"
#include "launcher/run/calculation.h"
#include "launcher/run/executors.h"
#include "launcher/run/run_progress.h"
#include "launcher/run/thread_executor.h"
#include "launcher/window/Unit1.h"
#include "platform/processes/worker_pool.h"
#include "platform/window/display.h"
#include "platform/window/form.h"

namespace {

using namespace varkon;

constexpr const char* kUsage =
    "Usage: Launcher [--executor local|slurm|threads] [--threads T] [--sbatch \"OPTIONS\"]\n"
    "                [--work-dir DIR] [--no-pause] [--retries N]\n"
    "       Launcher --folder DIR [--file N] [--all] [--images]\n"
    "                [--kernel CIR_R|SQCi_R|SQRo_R|SQCo_R] [--S n] [--R n] [--DL n] [--Nth n]\n"
    "                [--method 1..6] [--ep1 n] [--ep2 n] [--mnist LINE] [--remove-mean]\n"
    "                [--remove-constant C] [--no-pause] [--executor local|slurm|threads]\n"
    "                [--threads T] [--sbatch \"OPTIONS\"] [--work-dir DIR] [--resume]\n"
    "                [--retries N]\n"
    "       Launcher --help\n"
    "\n"
    "The first opens the window; it needs a display. The second runs one batch, the maps of the\n"
    "matrix files (.txt; with --images pictures and .npy files too) of DIR and its subfolders,\n"
    "and ends; it opens no window, display or not, and its calculators run headless.\n"
    "\n"
    "  --folder DIR          the data folder, as \"Open DATA folder \" would choose it\n"
    "  --file N              start with matrix file N of the folder's list (default 1); a\n"
    "                        number beyond the list is refused\n"
    "  --all                 go on through the rest of the list (\"ALL+1\")\n"
    "  --images              list the pictures (PNG, TIFF, JPEG, BMP) and NumPy .npy files (2-D)\n"
    "                        of DIR too, each where its name falls; a greyscale picture is taken\n"
    "                        as stored, a colour one as its luminance (told). Each must fit in\n"
    "                        1000 x 1000 values and 100000 positions: varkon map and Python's\n"
    "                        varkon.map2d take any size\n"
    "  --kernel T            CIR_R (default), SQCi_R, SQRo_R or SQCo_R\n"
    "  --S n  --R n  --DL n  step, kernel radius and offset (defaults 6, 5, 1)\n"
    "  --Nth n               calculators run side by side: 1 to 30, up to 1000 with --executor\n"
    "                        slurm (default: one per processor; the window's is 30); a matrix\n"
    "                        with fewer positions than Nth runs one per position, and the\n"
    "                        batch says so\n"
    "  --method 1..6         reservoir filling method (default: the template's, else 1)\n"
    "  --ep1 n  --ep2 n      epochs of the two runs (default: the template's)\n"
    "  --mnist LINE          the init file's MNIST line, e.g. Path= or Path=/data/mnist/\n"
    "  --remove-mean         subtract the matrix mean first\n"
    "  --remove-constant C   subtract the constant C, a number, first\n"
    "  --resume              keep the results of the run recorded in the worker area (it must\n"
    "                        have the same plan: the matrix, every setting) and compute only\n"
    "                        the positions without one; with --all, the batch starts at the\n"
    "                        recorded file, wherever it stands in the list (in the window:\n"
    "                        \"Resume the last run\")\n"
    "The settings not given come from the template's Init.txt (Varkon_for_copy/Init.txt), which\n"
    "keeps the last run's; the batch prints every setting it uses, and where it came from,\n"
    "before it starts.\n"
    "Executor options, for the window too:\n"
    "  --retries N           compute positions whose worker failed again, up to N times\n"
    "                        (default 0), before the run fails\n"
    "  --no-pause            no fixed waits; the calculators run without pauses too\n"
    "  --executor E          where the positions are computed: local (default), calculator\n"
    "                        processes in worker folders; slurm, the worker folders as one\n"
    "                        Slurm job array (Nth up to 1000); threads, in this process\n"
    "  --sbatch \"OPTIONS\"    with slurm: the site's sbatch options, e.g. \"--partition=short\n"
    "                        --time=00:30:00 --cpus-per-task=4\"\n"
    "  --work-dir DIR        the worker area (ALL_DATA) under DIR, a folder every node sees\n"
    "  --threads T           with --executor threads: threads side by side (default: one\n"
    "                        per processor), each computing 8 positions at once in its\n"
    "                        vector lanes (4 without AVX-512), with about 15 MB a lane\n"
    "An option that cannot apply to the executor chosen (--threads, --sbatch, --work-dir) is\n"
    "refused.\n"
    "  --help                this text\n"
    "\n"
    "Progress goes to standard error, the paths of the saved files to standard output.\n"
    "\n"
    "Exit status: 0 when the last run has ended; 1 when a run failed or no matrix file could be\n"
    "opened; 2 for a bad command line, or no --folder without a display; 128 + the signal when\n"
    "SIGINT or SIGTERM stopped it.\n";

struct BatchOptions {
  std::optional<std::string> folder;
  std::optional<int> file;
  bool all = false;
  bool images = false;  // pictures and .npy files are listed too
  std::optional<KernelType> kernel;
  std::optional<std::string> S, R, DL, Nth, mnist, constant;
  std::optional<int> method, ep1, ep2;
  bool remove_mean = false;
  bool no_pause = false;
  bool resume = false;
  int retries = 0;
  ExecutorChoice executor;
};

// The local pool and the threads executor run at most kMaxWorkers side by side; a cluster takes
// more. A value beyond is refused rather than quietly cut down.
int nth_option(const std::string& text, const ExecutorChoice& choice) {
  const std::string& executor = choice.kind;
  const int limit = max_workers(choice);
  try {
    return parse_int_option("--Nth", text, 1, limit);
  } catch (const UsageError&) {
    throw UsageError("--Nth needs a whole number from 1 to " + std::to_string(limit) +
                     " with --executor " + executor +
                     (executor == "slurm" ? "" : " (up to 1000 with --executor slurm)") +
                     ", not \"" + text + "\"");
  }
}

// The constant is subtracted from every cell: a text that is no number would otherwise be
// read as 0 and change nothing, without a word.
std::string constant_option(const std::string& text) {
  if (ParseRealClassified(text).kind != RealText::Number) {
    throw UsageError("--remove-constant needs a number, not \"" + text + "\"");
  }
  return text;
}

// Headless, one calculator per processor: more only share the processors, each holding its own
// copy of the reference data (the window keeps its page's 30).
int default_nth(const ExecutorChoice& choice) {
  return std::clamp(platform::processors(), 1, max_workers(choice));
}

BatchOptions parse(int argc, char** argv) {
  BatchOptions o;
  std::optional<std::string> nth_text;  // checked once the executor is known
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
    } else if (a == "--images") {
      o.images = true;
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
      nth_text = value();
    } else if (a == "--method") {
      o.method = parse_int_option(a, value(), 1, 6);
    } else if (a == "--ep1") {
      o.ep1 = parse_int_option(a, value(), 1, kMaxEpochs);
    } else if (a == "--ep2") {
      o.ep2 = parse_int_option(a, value(), 1, kMaxEpochs);
    } else if (a == "--mnist") {
      o.mnist = value();
    } else if (a == "--remove-mean") {
      o.remove_mean = true;
    } else if (a == "--remove-constant") {
      o.constant = constant_option(value());
    } else if (a == "--no-pause") {
      o.no_pause = true;
      o.executor.without_pauses = true;
    } else if (a == "--resume") {
      o.resume = true;
    } else if (a == "--retries") {
      o.retries = parse_int_option(a, value(), 0, 100);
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
      throw UsageError(
          "unknown option " + a +
          did_you_mean(
              a, {"--folder",   "--file",    "--all",     "--images",      "--kernel",
                  "--S",        "--R",       "--DL",      "--Nth",         "--method",
                  "--ep1",      "--ep2",     "--mnist",   "--remove-mean", "--remove-constant",
                  "--no-pause", "--resume",  "--retries", "--executor",    "--sbatch",
                  "--work-dir", "--threads", "--help"}) +
          " (try --help)");
    }
  }
  if (!o.folder &&
      (o.file || o.all || o.images || o.kernel || o.S || o.R || o.DL || nth_text || o.method ||
       o.ep1 || o.ep2 || o.mnist || o.constant || o.remove_mean || o.resume)) {
    throw UsageError("the batch options need --folder");
  }
  if (const std::string refusal = executor_choice_refusal(o.executor); !refusal.empty()) {
    throw UsageError(refusal);
  }
  if (nth_text) o.Nth = std::to_string(nth_option(*nth_text, o.executor));
  return o;
}

// One file of the list opened as "Open file N=" opens a matrix file (a picture or a .npy file as
// its values); nothing when it is no matrix (told why).
bool open_matrix(MatrixStore& store, const std::string& path, const BatchOptions& o) {
  const Preprocessing preprocessing{o.remove_mean, o.constant.has_value(),
                                    o.constant.value_or("0")};
  try {
    const OpenResult result = open_matrix_input(store, path, preprocessing);
    // How the file was read (commas found, a header skipped) is said first: it may explain
    // what follows.
    if (!result.layout.empty()) std::fprintf(stderr, "Launcher: %s\n", result.layout.c_str());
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
  s.Nth_text = o.Nth.value_or(std::to_string(default_nth(o.executor)));
  s.method = o.method.value_or(std::max(1, method_from_line(line(3))));
  // A template's line is read as every calculator reads it; what that changes the settings tell.
  s.ep1 = o.ep1 ? *o.ep1 : epochs_from_text(line(0));
  s.ep2 = o.ep2 ? *o.ep2 : epochs_from_text(line(1));
  s.remove_mean = o.remove_mean;
  s.remove_constant = o.constant.has_value();
  s.mean_text = mean_label(store.Val_mean, separator);
  s.constant_text = o.constant.value_or("0");
  s.separator = separator;
  return s;
}

// One setting of a run as the batch states it: its name, the value used, where it came from.
struct SettingRow {
  std::string name, value, source;
  bool operator==(const SettingRow&) const = default;
};

// What a run of this batch computes with, and where each value came from: an option, the
// Launcher's default, or the template's init file, which keeps whatever the last run used. A
// value the run changes (Nth and threads above the positions there are) says so here.
std::vector<SettingRow> setting_rows(const BatchOptions& o, const std::vector<std::string>& init,
                                     const CalculationSettings& s, const Estimate& e) {
  auto line = [&](std::size_t i) { return i < init.size() ? init[i] : std::string(); };
  const std::string from_template = "the template's Init.txt";
  auto given = [](bool option, const std::string& name) {
    return option ? "--" + name : std::string("default");
  };
  std::vector<SettingRow> rows;
  rows.push_back({"kernel", kernel_type_name(s.kernel), given(o.kernel.has_value(), "kernel")});
  rows.push_back({"S", s.S_text, given(o.S.has_value(), "S")});
  rows.push_back({"R", s.R_text, given(o.R.has_value(), "R")});
  rows.push_back({"DL", s.DL_text, given(o.DL.has_value(), "DL")});
  std::string nth_source =
      o.Nth ? "--Nth"
            : "default: one per processor (the window's 30 would run more calculators than "
              "there are processors to run them)";
  if (e.refusal.empty() && std::to_string(e.Nth) != s.Nth_text) {
    nth_source += " " + s.Nth_text + ", lowered: the matrix has only " + std::to_string(e.N_Files) +
                  " positions";
  }
  rows.push_back({"Nth", e.refusal.empty() ? std::to_string(e.Nth) : s.Nth_text, nth_source});
  rows.push_back({"method", std::to_string(s.method),
                  o.method ? "--method"
                  : method_from_line(line(3)) > 0
                      ? from_template
                      : "default (the template's Init.txt names none)"});
  auto epochs = [&](const std::string& name, const std::optional<int>& option, int value,
                    std::size_t index) {
    const std::string used = std::to_string(value);
    if (option) return SettingRow{name, used, "--" + std::string(name == "Ep1" ? "ep1" : "ep2")};
    std::string source = from_template;
    if (used != line(index))
      source += ", whose line " + std::to_string(index + 1) + " reads \"" + line(index) + "\"";
    return SettingRow{name, used, source};
  };
  rows.push_back(epochs("Ep1", o.ep1, s.ep1, 0));
  rows.push_back(epochs("Ep2", o.ep2, s.ep2, 1));
  const std::string n_line = line(4);
  rows.push_back({"N", n_line.empty() ? "19625" : n_text_from_line(n_line),
                  n_line.empty() ? "default" : from_template});
  if (o.mnist) {
    rows.push_back({"MNIST", *o.mnist, "--mnist"});
  } else {
    rows.push_back({"MNIST", line(5).empty() ? "Path=" : line(5),
                    line(5).empty() ? "default" : from_template});
  }
  rows.push_back({"preprocessing", preprocessing_text(s),
                  o.remove_mean || o.constant ? "--remove-mean, --remove-constant" : "default"});
  const bool executor_given = o.executor.kind != "local";
  rows.push_back({"executor", o.executor.kind, given(executor_given, "executor")});
  if (o.executor.kind == "threads") {
    const int asked = o.executor.threads > 0 ? o.executor.threads : platform::processors();
    std::string source = o.executor.threads > 0 ? "--threads" : "default: one per processor";
    int used = asked;
    if (e.refusal.empty() && threads_used(asked, e.N_Files) < asked) {
      used = threads_used(asked, e.N_Files);
      source += " " + std::to_string(asked) + ", lowered: " + threads_lowered_reason(e.N_Files);
    }
    std::string why;
    if (const int fit = threads_within_memory(used, &why); fit < used) {
      source += (used == asked ? " " + std::to_string(asked) + ", lowered" : std::string()) + ": " +
                std::to_string(fit) + " fit in memory, " + why;
      used = fit;
    }
    rows.push_back({"threads", std::to_string(used), source});
  } else {
    rows.push_back(
        {"work area",
         (o.executor.work_dir.empty() ? executable_dir() : o.executor.work_dir).string() +
             "/ALL_DATA",
         given(!o.executor.work_dir.empty(), "work-dir")});
  }
  if (o.executor.kind == "slurm") rows.push_back({"sbatch", o.executor.sbatch, "--sbatch"});
  rows.push_back(
      {"pauses", o.no_pause ? "none" : "the fixed waits", given(o.no_pause, "no-pause")});
  return rows;
}

void print_rows(const std::vector<SettingRow>& rows) {
  for (const auto& r : rows) {
    std::fprintf(stderr, "  %-14s %-10s  %s\n", r.name.c_str(), r.value.c_str(), r.source.c_str());
  }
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
  if (o.mnist) {
    if (init.size() < kInitFileLines) init.resize(kInitFileLines);
    init[5] = *o.mnist;
  }

  std::error_code ec;
  if (!std::filesystem::exists(*o.folder, ec)) {
    std::fprintf(stderr, "Launcher: the folder \"%s\" does not exist\n", o.folder->c_str());
    return 1;
  }
  if (!std::filesystem::is_directory(*o.folder, ec)) {
    std::fprintf(stderr,
                 "Launcher: \"%s\" is a file, not a folder: --folder takes the folder of the "
                 "matrix files (every .txt file in it and its subfolders is one)\n",
                 o.folder->c_str());
    return 1;
  }
  std::vector<std::string> list;
  find_matrix_files(std::filesystem::path(*o.folder), o.images, list);
  if (const std::string passed = other_data_files(*o.folder, o.images); !passed.empty()) {
    std::fprintf(stderr, "Launcher: %s\n", passed.c_str());
  }
  // Beside the worker area, never in the caller's folder, where a file of that name may be
  // anybody's.
  const std::filesystem::path work_base =
      o.executor.work_dir.empty() ? exe_dir : o.executor.work_dir;
  try {
    write_lines(work_base / kLastFilesName, list);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Launcher: %s\n", error.what());
  }
  const int count = static_cast<int>(list.size());
  const char* kinds = o.images ? ".txt, pictures and .npy" : ".txt";
  if (count == 0) {
    std::fprintf(stderr,
                 "Launcher: no matrix file could be opened in \"%s\": matrix files are the %s "
                 "files of the folder and its subfolders, and it holds none\n",
                 o.folder->c_str(), o.images ? ".txt files, pictures and .npy" : ".txt");
    return 1;
  }
  if (o.file.value_or(1) > count) {
    std::fprintf(stderr,
                 "Launcher: --file %d is beyond the list: \"%s\" holds %d matrix file%s (%s)\n",
                 *o.file, o.folder->c_str(), count, count == 1 ? "" : "s", kinds);
    return 2;
  }
  int n = o.file.value_or(1);
  if (o.resume && o.all) {
    // The batch was interrupted at the file its worker area recorded: the files before it have
    // their maps, and a run of any other file would discard that file's results.
    const std::string recorded = recorded_matrix(o.executor, exe_dir);
    int at = 0;
    for (int k = 1; k <= count && at == 0; ++k) {
      std::error_code ec;
      if (!recorded.empty() &&
          std::filesystem::equivalent(list[std::size_t(k - 1)], recorded, ec)) {
        at = k;
      }
    }
    if (at == 0) {
      std::fprintf(
          stderr, "Launcher: nothing to resume in the list of \"%s\": %s\n", o.folder->c_str(),
          recorded.empty()
              ? "the worker area records no run"
              : ("the worker area records the run of \"" + recorded + "\", which is not in it")
                    .c_str());
      return 1;
    }
    if (at != n) {
      std::fprintf(stderr, "Launcher: resuming at file %d of the list, \"%s\", the run recorded\n",
                   at, recorded.c_str());
    }
    n = at;
  }
  // The settings are stated as the template gave them, not as the runs before rewrote it.
  const std::vector<std::string> template_init = init;
  std::vector<SettingRow> stated;  // the settings printed before the first run

  auto store = std::make_unique<MatrixStore>();
  ReferenceCache reference(exe_dir / "Varkon_for_copy");
  std::unique_ptr<launcher::TForm1> form;  // made for the first snapshot
  bool failed = false;
  bool opened_any = false;
  bool resumed_one = false;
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
    std::string last_status;  // the executor's status as last told
    hooks.started = [&last_status, &o, &exe_dir](const Calculation& c) {
      // The template keeps the last run's settings whatever computed it: the worker folders'
      // executors write it as they clone it, the threads executor clones nothing.
      if (o.executor.kind == "threads") {
        try {
          write_lines(exe_dir / "Varkon_for_copy" / kInitFileName, c.init_lines());
        } catch (const std::exception& error) {
          std::fprintf(stderr, "Launcher: warning: %s\n", error.what());
        }
      }
      if (c.kept() > 0) {
        std::fprintf(stderr, "Launcher: %s\n",
                     resumed_text(c.kept(), c.estimate().N_Files).c_str());
      }
      if (const std::string note = c.resume_note(); !note.empty()) {
        std::fprintf(stderr, "Launcher: %s\n", note.c_str());
      }
      last_status = c.executor_status();
      if (!last_status.empty()) std::fprintf(stderr, "Launcher: %s\n", last_status.c_str());
    };
    hooks.retrying = [](const std::string& why, int attempt, int most) {
      std::fprintf(stderr, "Launcher: %s\n", retry_text(why, attempt, most).c_str());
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
    auto executor = make_executor(o.executor, exe_dir, std::ref(reference));
    const std::vector<SettingRow> rows =
        setting_rows(o, template_init, settings,
                     Estimating_values({settings.S_text, settings.R_text, settings.DL_text,
                                        settings.Nth_text, settings.kernel, store->Row_count,
                                        store->Col_count, executor->max_workers()}));
    if (stated.empty()) {
      std::fprintf(stderr,
                   "Launcher: the settings of this batch, and where each comes from (the "
                   "template's Init.txt, %s, keeps the last run's):\n",
                   (exe_dir / "Varkon_for_copy" / kInitFileName).c_str());
      print_rows(rows);
      stated = rows;
    } else {
      std::vector<SettingRow> changed;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i >= stated.size() || !(rows[i] == stated[i])) changed.push_back(rows[i]);
      }
      if (!changed.empty()) {
        std::fprintf(stderr, "Launcher: %s runs with:\n", store->path.filename().c_str());
        print_rows(changed);
      }
    }
    Calculation run(*store, settings, init, exe_dir, std::move(executor), hooks);
    // Only the run that was interrupted can be resumed: the first of the batch.
    const bool resuming = o.resume && !resumed_one;
    run.set_resume(resuming);
    resumed_one = true;
    run.set_retries(o.retries);
    const std::string name = store->path.filename().string();
    auto last_shown = std::chrono::steady_clock::now();
    try {
      run.run_to_end(pacing.launcher_wait_ms, pacing.finish_interval_ms, [&](const Calculation& c) {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_shown < std::chrono::seconds(1)) return;
        last_shown = now;
        // The executor's status when it says something new: a cluster's queue changes, a
        // threads executor's word on its memory does not.
        std::string status = c.executor_status();
        if (status == last_status) {
          status.clear();
        } else {
          last_status = status;
        }
        std::fprintf(stderr, "%s: %s%s%s\n", name.c_str(), c.progress().c_str(),
                     status.empty() ? "" : "; ", status.c_str());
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
      // A resume refused (another plan recorded) must not go on to the next file, whose fresh
      // run would discard the recorded results.
      if (resuming && !run.started()) {
        init = run.init_lines();
        break;
      }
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
    std::fprintf(stderr,
                 "Launcher: no matrix file could be opened in \"%s\": of its %s files, "
                 "those tried are named above with the reason\n",
                 o.folder->c_str(), o.images ? "matrix" : ".txt");
    return 1;
  }
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Past the file-size limit a write then fails and is cleaned up as on a full disk, instead of
  // the signal ending the program and leaving a hidden partial file behind.
  signal(SIGXFSZ, SIG_IGN);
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
  if (options.folder) return run_batch(options);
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
