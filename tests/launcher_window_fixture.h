#pragma once
// What the Launcher's window tests share: a Launcher folder of their own with the real
// calculator or a stand-in, the options of a window run in it, a small run, and waiting for a
// run to end.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/text_lines.h"
#include "launcher/run/worker_folders.h"
#include "launcher/window/Unit1.h"
#include "platform/processes/local_worker_launcher.h"

namespace varkon::launcher {

namespace fs = std::filesystem;

inline const fs::path kDist = VARKON_DIST_DIR;

// A Launcher folder of its own: the template (the real calculator, or a stand-in program) and
// a data folder with matrix files.
struct LauncherFolder {
  fs::path dir;
  fs::path data;
  explicit LauncherFolder(const std::string& name, const std::string& stand_in = "") {
    dir = fs::temp_directory_path() / "varkon_launcher_window" / name;
    fs::remove_all(dir);
    data = dir / "data";
    const fs::path tmpl = dir / "Varkon_for_copy";
    for (const char* sub : {"DATA", "DATA_RESULT", "Results", "MNIST_10", "T_pattern"}) {
      fs::create_directories(tmpl / sub);
    }
    fs::create_directories(data);
    for (const auto& e : fs::directory_iterator(kDist / "Varkon_for_copy" / "MNIST_10")) {
      fs::create_symlink(fs::canonical(e.path()), tmpl / "MNIST_10" / e.path().filename());
    }
    fs::copy_file(kDist / "Varkon_for_copy" / "T_pattern" / "T-pattern-3.VM",
                  tmpl / "T_pattern" / "T-pattern-3.VM");
    if (stand_in.empty()) {
      fs::copy_file(kDist / "Varkon_for_copy" / "Varkon", tmpl / "Varkon");
    } else {
      write_lines(tmpl / "Varkon", {"#!/bin/sh", stand_in});
      fs::permissions(tmpl / "Varkon", fs::perms::owner_all);
    }
    write_lines(tmpl / "Init.txt", {"4", "1", "AUTO=YES", "METHOD=1", "N=19625", "Path="});
  }
  void matrix(const std::string& name, int size) {
    std::vector<std::string> lines;
    for (int i = 1; i <= size; ++i) {
      std::string line;
      for (int j = 1; j <= size; ++j)
        line += (j > 1 ? " " : "") + std::to_string((i * 7 + j * 3) % 11);
      lines.push_back(line);
    }
    write_lines(data / name, lines);
  }
};

inline TForm1::Options options_for(const LauncherFolder& f) {
  TForm1::Options o;
  o.exe_dir = f.dir;
  o.pacing = platform::Pacing::no_pause();
  const fs::path dir = f.dir;
  o.executor = [dir] {
    return std::make_unique<WorkerFolderExecutor>(std::make_unique<platform::LocalWorkerLauncher>(),
                                                  dir, fs::path(), true);
  };
  o.folder_answer = QString::fromStdString(f.data.string());
  o.decimal_separator = '.';
  return o;
}

inline void set_small_run(TForm1& form) {
  form.CIR_R->setChecked(true);
  form.Edit6->setText("1");
  form.Edit1->setText("6");
  form.Edit3->setText("2");
  form.Edit17->setText("1");
  form.Edit18->setText("1");
}

// Lets the timers run until the run has ended (or a minute has passed).
inline void wait_for_the_run(TForm1& form) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (form.busy() && std::chrono::steady_clock::now() < deadline) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(form.busy()) << "the run did not end";
}

inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace varkon::launcher
