// Launcher: 2D maps of the Varkon entropy of matrix files. Without arguments it is the window;
// with --folder it runs one batch headless-friendly and ends.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "calculator/cli_options.h"
#include "launcher/Unit1.h"
#include "launcher/series_generation.h"
#include "platform/display.h"

namespace {

using namespace varkon;

constexpr const char* kUsage =
    "Usage: Launcher                       the window\n"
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
    "  --no-pause            no fixed waits; the calculators run without pauses too\n"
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
      o.Nth = number(1, kMaxWorkers);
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
    } else {
      throw UsageError("unknown option " + a + " (try --help)");
    }
  }
  if (!o.folder && (o.file || o.all || o.kernel || o.S || o.R || o.DL || o.Nth || o.method ||
                    o.ep1 || o.ep2 || o.mnist || o.constant || o.remove_mean)) {
    throw UsageError("the batch options need --folder");
  }
  return o;
}

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

void apply(const BatchOptions& o, launcher::TForm1& form) {
  if (o.kernel) {
    QRadioButton* kernels[] = {form.CIR_R, form.SQCi_R, form.SQRo_R, form.SQCo_R};
    kernels[static_cast<int>(*o.kernel)]->setChecked(true);
  }
  if (o.method) {
    QRadioButton* methods[] = {form.W1M_1, form.W1M_2, form.W1M_3,
                               form.W1M_4, form.W1M_5, form.W1M_6};
    methods[*o.method - 1]->setChecked(true);
  }
  if (o.S) form.Edit1->setText(q(*o.S));
  if (o.R) form.Edit6->setText(q(*o.R));
  if (o.DL) form.Edit9->setText(q(*o.DL));
  if (o.Nth) form.Edit3->setText(q(*o.Nth));
  if (o.ep1) form.Edit17->setText(q(*o.ep1));
  if (o.ep2) form.Edit18->setText(q(*o.ep2));
  if (o.mnist) form.Edit19->setText(q(*o.mnist));
  form.CheckBox7->setChecked(o.remove_mean);
  if (o.constant) {
    form.CheckBox11->setChecked(true);
    form.Edit12->setText(q(*o.constant));
  }
  form.CheckBox1->setChecked(o.all);
}

// Positions whose result files have appeared, over all worker folders.
long results_so_far(const std::filesystem::path& exe_dir) {
  long count = 0;
  std::error_code ec;
  for (const auto& worker : std::filesystem::directory_iterator(exe_dir / "ALL_DATA", ec)) {
    for (const auto& f : std::filesystem::directory_iterator(worker.path() / "DATA_RESULT", ec)) {
      count += f.path().filename().string().ends_with("_Data_Result.txt");
    }
  }
  return count;
}

int run_batch(const BatchOptions& o, launcher::TForm1& form, QApplication& app) {
  apply(o, form);
  form.on_saved = [](const std::string& path) {
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
  };
  form.on_run_done = [&] {
    const auto& t = form.times;
    std::fprintf(stderr,
                 "%s: %ld positions in %.2f s (%.3f s each): clone %.2f s, generate %.2f s, "
                 "start %.2f s, compute %.2f s (the calculators' processor time %.2f s), "
                 "finish %.2f s\n",
                 form.store->path.filename().c_str(), form.estimate.N_Files, t.wall,
                 t.wall / double(form.estimate.N_Files), t.clone, t.generate, t.start, t.compute,
                 t.worker_cpu, t.finish);
  };
  form.run_guarded([&] { form.Button6Click(); });
  if (o.file) {
    form.Edit4->setText(QString::number(*o.file));
    form.run_guarded([&] { form.Button7Click(); });
  }
  if (form.store->path.empty()) {
    std::fprintf(stderr, "Launcher: no matrix file could be opened in \"%s\"\n", o.folder->c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  form.run_guarded([&] { form.Button9Click(); });

  QTimer progress;
  QObject::connect(&progress, &QTimer::timeout, [&] {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "%s: %ld of %ld positions finished, %.0f s\n",
                 form.store->path.filename().c_str(), results_so_far(form.Exe_dir),
                 form.estimate.N_Files, seconds);
  });
  progress.start(1000);
  QTimer done;
  QObject::connect(&done, &QTimer::timeout, [&] {
    if (!form.busy()) app.quit();
  });
  done.start(50);
  app.exec();
  return form.run_failed ? 1 : 0;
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
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& m) {
    if (m.contains("propagateSizeHints") || m.contains("does not support raise") ||
        m.startsWith("QStandardPaths:")) {
      return;
    }
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, m).toLocal8Bit().constData());
  });
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  // The name, not a display name, which Qt would append to the window title on X11.
  QApplication::setApplicationName("Launcher");
  launcher::TForm1::Options window;
  if (options.no_pause) {
    window.pacing = platform::Pacing::no_pause();
    window.workers_without_pauses = true;
  }
  if (options.folder) window.folder_answer = QString::fromStdString(*options.folder);
  launcher::TForm1 form(window);
  form.show();
  if (options.folder) return run_batch(options, form, app);
  return app.exec();
}
