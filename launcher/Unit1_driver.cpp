// The calculation driver: "Calculate", the worker pool buttons and the two timers.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "common/text_lines.h"
#include "common/whole_number.h"
#include "launcher/Unit1.h"
#include "launcher/series_generation.h"
#include "platform/events.h"

namespace varkon::launcher {

namespace {
constexpr const char* kWorkerProgram = "Varkon";
}  // namespace

void TForm1::Button9Click() {
  if (!matrix_open()) {
    show_message("Open a matrix file first: \"Open DATA folder \" or \"Open last folder\".");
    return;
  }
  Button9->setEnabled(false);
  lock_parameters(true);
  preparing_ = true;
  try {
    start_time = std::chrono::steady_clock::now();
    preprocessing_suffix_text = preprocessing_suffix(CheckBox7->isChecked());
    set_init_copy_line(0, from_qt(Edit17->text()));
    set_init_copy_line(1, from_qt(Edit18->text()));
    set_init_copy_line(3, "METHOD=" + std::to_string(selected_method()));
    write_lines(template_folder() / "Init.txt", memo_lines(Memo5));
    Estimating_valuesClick();
    if (!estimate.refusal.empty()) throw std::runtime_error(estimate.refusal);
    times = RunTimes{};
    auto since = [](std::chrono::steady_clock::time_point t) {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    };
    auto phase = std::chrono::steady_clock::now();
    Button2Click();
    times.clone = since(phase);
    platform::pause_ms(options_.pacing.launcher_wait_ms);
    phase = std::chrono::steady_clock::now();
    Button1Click();
    times.generate = since(phase);
    platform::pause_ms(options_.pacing.launcher_wait_ms);
    phase = std::chrono::steady_clock::now();
    cpu_before_run_ = pool.cpu_seconds();
    started_workers_ = phase;
    Button3Click();
    times.start = since(phase);
    platform::pause_ms(options_.pacing.launcher_wait_ms);
    Timer1->start();
    Timer2->start();
    preparing_ = false;
  } catch (const std::exception& error) {
    end_run_with_error(error.what());
  }
}

// Clears what an interrupted run left in ALL_DATA, then makes worker folders 1..Nth, each a
// complete copy of the template.
void TForm1::Button2Click() {
  platform::ButtonDisabled disabled(Button2);
  platform::clear_folder(all_data_folder());
  for (int k = 1; k <= estimate.Nth; ++k) {
    platform::copy_folder_tree(template_folder(), worker_folder(Exe_dir, k), kWorkerProgram);
  }
}

void TForm1::Button3Click() {
  std::vector<std::string> arguments = {"--threads", std::to_string(platform::worker_threads(
                                                          estimate.Nth, platform::processors()))};
  if (options_.workers_without_pauses) arguments.push_back("--no-pause");
  start_failures_.clear();
  for (int k = 1; k <= estimate.Nth; ++k) {
    const auto folder = worker_folder(Exe_dir, k);
    try {
      pool.start(folder / kWorkerProgram, arguments, folder);
    } catch (const std::exception& error) {
      // A worker that does not start is never counted; its missing results end the run.
      start_failures_.push_back(error.what());
    }
  }
}

void TForm1::Button8Click() {
  Label9->setText(QString::number(pool.count_running()));
}

void TForm1::Button10Click() {
  platform::ButtonDisabled disabled(Button10);
  platform::clear_folder(all_data_folder());
}

void TForm1::Timer1Timer() {
  Button8Click();
}

void TForm1::Timer2Timer() {
  if (Label9->text() != "0") return;
  Timer1->stop();
  Timer2->stop();
  finishing_ = true;
  const auto finish_start = std::chrono::steady_clock::now();
  times.compute = std::chrono::duration<double>(finish_start - started_workers_).count();
  times.worker_cpu = pool.cpu_seconds() - cpu_before_run_;
  try {
    Button4Click();
  } catch (const std::exception& error) {
    // The worker folders stay for inspection; the next Calculate clears them.
    std::string text = error.what();
    for (const auto& failure : start_failures_) text += "\n" + failure;
    for (const auto& failure : pool.take_failures()) text += "\nWorker " + failure;
    end_run_with_error(text);
    return;
  }
  try {
    const std::string list_file = result_list_file_name(run_parameters());
    write_lines(list_file, memo_lines(Memo2));
    remember_saved(list_file);
    Button10Click();
    Label9->setText("-1");
    save_outputs();
  } catch (const std::exception& error) {
    end_run_with_error(error.what());
    return;
  }
  pool.take_failures();
  const auto now = std::chrono::steady_clock::now();
  times.finish = std::chrono::duration<double>(now - finish_start).count();
  times.wall = std::chrono::duration<double>(now - start_time).count();
  if (on_run_done) on_run_done();
  finish_run();
}

void TForm1::finish_run() {
  finishing_ = false;
  const auto list = memo_lines(Memo3);
  int n = leading_whole_number(from_qt(Edit4->text()));
  // "ALL+1": on with the next file of the list. A file that does not open as a matrix (too
  // short, too large, unreadable) is told about and passed over, so no run repeats the matrix
  // still in the store under another file's name.
  while (CheckBox1->isChecked() && n < static_cast<int>(list.size())) {
    ++n;
    Edit4->setText(QString::number(n));
    run_guarded([&] { Button7Click(); });
    if (store->path == std::filesystem::path(list[std::size_t(n - 1)])) {
      Button9Click();
      return;
    }
  }
  lock_parameters(false);
  Button9->setEnabled(true);
}

void TForm1::end_run_with_error(const std::string& text) {
  Timer1->stop();
  Timer2->stop();
  preparing_ = false;
  finishing_ = false;
  Label9->setText("-1");
  run_failed = true;
  show_error(text);
  lock_parameters(false);
  Button9->setEnabled(true);
}

}  // namespace varkon::launcher
