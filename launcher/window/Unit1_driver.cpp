// The calculation driver: "Calculate", the worker pool buttons and the two timers. The run
// itself is a Calculation (launcher/run/calculation.h); these handlers order its steps, show its
// progress and keep nothing of it in the controls.

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include "calculator/engine/engine.h"
#include "common/reading_notes.h"
#include "common/whole_number.h"
#include "launcher/run/run_progress.h"
#include "launcher/run/worker_folders.h"
#include "launcher/window/Unit1.h"
#include "platform/processes/worker_pool.h"
#include "platform/window/events.h"

namespace varkon::launcher {

int TForm1::max_workers() const {
  return max_workers_;
}

CalculationSettings TForm1::settings_from_controls() const {
  CalculationSettings s;
  s.kernel = selected_kernel();
  s.S_text = from_qt(Edit1->text());
  s.R_text = from_qt(Edit6->text());
  s.DL_text = from_qt(Edit9->text());
  s.Nth_text = from_qt(Edit3->text());
  s.method = selected_method();
  // Read as a calculator reads its init file's epoch lines; a count beyond the limit is refused.
  s.ep1 = epochs_from_text(from_qt(Edit17->text()));
  s.ep2 = epochs_from_text(from_qt(Edit18->text()));
  s.remove_mean = CheckBox7->isChecked();
  s.remove_constant = CheckBox11->isChecked();
  s.mean_text = from_qt(Edit11->text());
  s.constant_text = from_qt(Edit12->text());
  s.separator = decimal_separator;
  return s;
}

void TForm1::Button9Click() {
  if (!matrix_open()) {
    show_message("Open a matrix file first: \"Open DATA folder \" or \"Open last folder\".");
    return;
  }
  Button9->setEnabled(false);
  lock_parameters(true);
  preparing_ = true;
  clear_last_run();
  run.reset();  // the last run's claim on the worker area goes with it
  show_run_status("");
  try {
    Estimating_valuesClick();
    CalculationHooks hooks;
    hooks.kernel_progress = [this](int percent) {
      Label28->setText(QString("Int_count=... building the kernel, %1%").arg(percent));
      platform::process_pending_events();
    };
    hooks.series_written = [](long n) {
      if (n % 64 == 1) platform::process_pending_events();
    };
    hooks.saved = [this](const std::string& path) { saved_files.push_back(path); };
    // What the headless batch prints of a resume and a retry, the window shows above the
    // progress.
    hooks.started = [this](const Calculation& c) {
      if (c.kept() > 0) run_notes_.push_back(resumed_text(c.kept(), c.estimate().N_Files));
      if (const std::string note = c.resume_note(); !note.empty()) run_notes_.push_back(note);
    };
    hooks.retrying = [this](const std::string& why, int attempt, int most) {
      run_notes_.push_back(retry_text(why, attempt, most));
    };
    hooks.snapshot = [this](const Calculation& c) {
      show_results(c);
      return snapshot();
    };
    const CalculationSettings settings = settings_from_controls();
    // An epoch field that does not plainly say a count computes with what it is read as: said
    // above the progress, as the run's other notes are.
    const struct {
      const QLineEdit* edit;
      const char* name;
      int used;
    } epoch_fields[] = {{Edit17, "Ep1", settings.ep1}, {Edit18, "Ep2", settings.ep2}};
    for (const auto& field : epoch_fields) {
      const std::string text = from_qt(field.edit->text());
      if (plain_whole_number(text) != field.used) {
        run_notes_.push_back(std::string(field.name) + "=" + quoted_excerpt(text) + " is read as " +
                             std::to_string(field.used) + (field.used == 1 ? " epoch" : " epochs"));
      }
    }
    run =
        std::make_unique<Calculation>(*store, settings, init_copy, Exe_dir, make_executor(), hooks);
    run->set_retries(options_.retries);
    run->set_resume(CheckBox_resume->isChecked());
    CheckBox_resume->setChecked(false);
    run->plan();
    init_copy = run->init_lines();
    set_memo_lines(Memo5, init_copy);
    Button2Click();
    platform::pause_ms(options_.pacing.launcher_wait_ms);
    Button1Click();
    platform::pause_ms(options_.pacing.launcher_wait_ms);
    Button3Click();
    Label12->setText(to_qt("Time= (calculators: " + run->executor_name() + ")"));
    show_progress();
    platform::pause_ms(options_.pacing.launcher_wait_ms);
    Timer1->start();
    Timer2->start();
    Button_stop->setEnabled(true);
    preparing_ = false;
  } catch (const std::exception& error) {
    end_run_with_error(error.what());
  }
}

// Clears what an interrupted run left in ALL_DATA, then makes worker folders 1..Nth, each a
// complete copy of the template.
void TForm1::Button2Click() {
  if (!run) return;
  platform::ButtonDisabled disabled(Button2);
  run->clone();
}

void TForm1::Button1Click() {
  if (!run) return;
  platform::ButtonDisabled disabled(Button1);
  run->generate();
  Label28->setText(QString("Int_count=%1").arg(run->kernel().Int_count()));
}

void TForm1::Button3Click() {
  if (run) run->start();
}

void TForm1::Button8Click() {
  Label9->setText(QString::number(run ? run->running() : 0));
}

void TForm1::Button4Click() {
  if (!run) return;
  if (run->read_results()) set_memo_lines(Memo2, run->result_list());
}

// Refused while a run holds the worker area, this window's own included.
void TForm1::Button10Click() {
  platform::ButtonDisabled disabled(Button10);
  clear_worker_area(options_.work_dir.empty() ? Exe_dir : options_.work_dir);
}

void TForm1::Timer1Timer() {
  Button8Click();
}

// Acts once the run's own count of running calculators is 0; until then, shows its progress.
void TForm1::Timer2Timer() {
  if (!run) return;
  if (run->last_running() != 0) {
    show_progress();
    return;
  }
  Timer1->stop();
  Timer2->stop();
  finishing_ = true;
  try {
    if (!run->read_results()) {
      // Positions without a result are being computed again: wait for them as before.
      finishing_ = false;
      show_progress();
      Timer1->start();
      Timer2->start();
      return;
    }
    set_memo_lines(Memo2, run->result_list());
    show_progress();  // every position finished, as the snapshot shows it
    Button_stop->setEnabled(false);
    run->save_outputs();
    show_saved_files();
  } catch (const std::exception& error) {
    end_run_with_error(error.what());
    return;
  }
  Label9->setText("-1");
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

void TForm1::StopClick() {
  if (!run || !run->started() || !Timer2->isActive()) return;
  Timer1->stop();
  Timer2->stop();
  Button_stop->setEnabled(false);
  run->cancel();
  Label9->setText("-1");
  const long done = run->results_so_far();
  run_notes_.push_back(stopped_text(done, run->estimate().N_Files));
  show_run_status("");
  lock_parameters(false);
  Button9->setEnabled(true);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (!busy()) {
    event->accept();
    return;
  }
  const bool close =
      options_.close_during_run
          ? options_.close_during_run()
          : QMessageBox::question(this, "Launcher",
                                  "A run is under way. Close the window and end its "
                                  "calculators? What they computed is kept: \"Resume the last "
                                  "run\" finishes it.") == QMessageBox::Yes;
  if (!close) {
    event->ignore();
    return;
  }
  Timer1->stop();
  Timer2->stop();
  if (run) run->cancel();
  event->accept();
}

void TForm1::end_run_with_error(const std::string& text) {
  Timer1->stop();
  Timer2->stop();
  Button_stop->setEnabled(false);
  if (run) run->cancel();
  preparing_ = false;
  finishing_ = false;
  Label9->setText("-1");
  run_failed = true;
  // What the workers computed stays in the worker area: the next Calculate may keep it. A
  // run that computed nothing has nothing to keep: what would help is said instead.
  const bool resumable = run && run->started();
  const std::string told =
      !resumable ? text : text + "\n\n" + after_failed_run(run->results_so_far(), text);
  // The run has ended before anybody reads why: in the window, where it stays, and in a box
  // that holds nothing up (the run may have been left alone for hours).
  show_run_status(told);
  lock_parameters(false);
  Button9->setEnabled(true);
  show_error_notice(told);
}

// The batch's progress line, with the executor's word on its workers (a cluster's queue).
void TForm1::show_progress() {
  if (!run || !run->started()) return;
  const std::string status = run->executor_status();
  show_run_status(run->progress() + (status.empty() ? "" : "\n" + status));
}

void TForm1::show_run_status(const std::string& last) {
  std::string text;
  for (const std::string& note : run_notes_) text += note + "\n";
  text += last;
  // A number stays on the line of its unit ("82 s", "3 min") however narrow the column.
  QString shown = to_qt(text);
  static const QRegularExpression number_and_unit("(\\d) (s|min|h)\\b");
  shown.replace(number_and_unit, QString("\\1") + QChar(0x00A0) + "\\2");
  Run_status->setPlainText(shown);
}

}  // namespace varkon::launcher
