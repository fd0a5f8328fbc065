// The wall time of one run of the Launcher's window on a 48 x 48 matrix at S 6, R 5 (81
// positions), Ep1 4, Ep2 1, method 1, Nth 30, with its calculators in windows, without windows
// ("No calculator windows") and on threads, ROUNDS times each, in turn. The fixed pauses are
// kept unless --no-pause is given. Needs an X server: run it on one of its own,
//   scripts/with_xvfb.sh build/bench/bench_calculator_windows DIST [--rounds R] [--no-pause]
// Prints, for each run, the wall time from Calculate to the saved maps, the calculator windows
// seen on the display at the most at once, and whether the maps equal those of the first run.

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/text_lines.h"
#include "launcher/run/executors.h"
#include "launcher/run/thread_executor.h"
#include "launcher/window/Unit1.h"
#include "tests/x_server_windows.h"

namespace {

using namespace varkon;
namespace fs = std::filesystem;

// A Launcher folder of its own under `work`: the template of `dist` (its MNIST files linked).
void make_launcher_folder(const fs::path& dist, const fs::path& work) {
  const fs::path tmpl = work / "Varkon_for_copy";
  fs::create_directories(tmpl);
  for (const auto& entry : fs::directory_iterator(dist / "Varkon_for_copy")) {
    const fs::path to = tmpl / entry.path().filename();
    if (entry.path().filename() == "MNIST_10") {
      fs::create_directory_symlink(fs::canonical(entry.path()), to);
    } else {
      fs::copy(entry.path(), to, fs::copy_options::recursive);
    }
  }
  write_lines(tmpl / "Init.txt", {"4", "1", "AUTO=YES", "METHOD=1", "N=19625", "Path="});
  fs::create_directories(work / "data");
  std::vector<std::string> lines;
  for (int i = 1; i <= 48; ++i) {
    std::string line;
    for (int j = 1; j <= 48; ++j)
      line += (j > 1 ? " " : "") + std::to_string((i * 37 + j * 101) % 256);
    lines.push_back(line);
  }
  write_lines(work / "data" / "m.txt", lines);
}

struct Run {
  double seconds = 0;
  int most_windows = 0;
  long positions = 0;
  std::string maps;  // the map files' bytes, for the comparison
  std::string error;
};

Run run_once(const fs::path& work, const std::string& way, bool no_pause) {
  for (const auto& entry : fs::directory_iterator(work / "data")) {
    if (entry.path().filename() != "m.txt") fs::remove(entry.path());
  }
  launcher::TForm1::Options o;
  o.exe_dir = work;
  o.folder_answer = QString::fromStdString((work / "data").string());
  o.decimal_separator = '.';
  if (no_pause) o.pacing = platform::Pacing::no_pause();
  ExecutorChoice choice;
  choice.kind = way == "threads" ? "threads" : "local";
  choice.without_pauses = no_pause;
  auto reference = std::make_shared<ReferenceCache>(work / "Varkon_for_copy");
  o.executor = [choice, work, reference] {
    return make_executor(choice, work,
                         [reference](const SeriesTask& t) { return (*reference)(t); });
  };
  launcher::TForm1 form(o);
  BoxClicker clicker;  // "Selected folder = ..." waits for a click, as it would for a person
  form.show();
  form.Button6Click();
  form.CIR_R->setChecked(true);
  form.Edit1->setText("6");
  form.Edit6->setText("5");
  form.Edit9->setText("1");
  form.Edit3->setText("30");
  form.Edit17->setText("4");
  form.Edit18->setText("1");
  form.W1M_1->setChecked(true);
  form.CheckBox_windowless->setChecked(way == "no windows");
  Run run;
  const auto start = std::chrono::steady_clock::now();
  auto last_look = start;
  form.Button9Click();
  while (form.busy()) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (std::chrono::steady_clock::now() - last_look > std::chrono::milliseconds(200)) {
      last_look = std::chrono::steady_clock::now();
      run.most_windows = std::max(run.most_windows, calculator_windows_on_the_server());
    }
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!form.errors_shown.empty()) run.error = form.errors_shown[0];
  if (form.run) run.positions = form.run->estimate().N_Files;
  for (const auto& entry : fs::directory_iterator(work / "data")) {
    const std::string name = entry.path().filename().string();
    if (name != "m.txt" && name.ends_with(".txt"))
      run.maps += name + "\n" + read_file_bytes(entry.path());
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("Usage: bench_calculator_windows DIST [--rounds R] [--no-pause]\n", stderr);
    return 2;
  }
  const fs::path dist = argv[1];
  int rounds = 1;
  bool no_pause = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
    if (a == "--no-pause") no_pause = true;
  }
  if (std::getenv("DISPLAY") == nullptr) {
    std::fputs("bench_calculator_windows: no DISPLAY (run it through scripts/with_xvfb.sh)\n",
               stderr);
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  QApplication::setApplicationName("Launcher");
  const fs::path work =
      fs::temp_directory_path() / ("bench_calculator_windows_" + std::to_string(getpid()));
  fs::remove_all(work);
  make_launcher_folder(dist, work);
  std::printf("Launcher window, 48 x 48 matrix, S 6, R 5, Ep1 4, Ep2 1, method 1, Nth 30, %s\n",
              no_pause ? "--no-pause" : "the fixed pauses");
  std::string first_maps;
  for (int round = 1; round <= rounds; ++round) {
    for (const char* way : {"windows", "no windows", "threads"}) {
      const Run run = run_once(work, way, no_pause);
      if (!run.error.empty()) {
        std::printf("%-11s failed: %s\n", way, run.error.c_str());
        continue;
      }
      if (first_maps.empty()) first_maps = run.maps;
      std::printf("%-11s %ld positions in %6.2f s, calculator windows seen at once: %d, maps %s\n",
                  way, run.positions, run.seconds, run.most_windows,
                  run.maps == first_maps ? "the same" : "DIFFERENT");
      std::fflush(stdout);
    }
  }
  fs::remove_all(work);
  return 0;
}
