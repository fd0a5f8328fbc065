// Batch operation: "START of all columns", "Open All Files" and the automatic start. The work is
// the plain batch of worker_batch.h, the same a headless worker runs; the hooks here show it in
// the controls as it goes and keep the window's pauses.

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <array>
#include <cstdio>
#include <memory>

#include "calculator/window/Unit1.h"
#include "common/init_file.h"
#include "common/result_names.h"
#include "common/whole_number.h"
#include "platform/window/display.h"
#include "platform/window/events.h"

namespace varkon {

namespace {

// A series the batch refuses is told as the window's own refusals are: a message, not an error.
template <typename Work>
void with_window_refusals(Work&& work) {
  try {
    work();
  } catch (const SeriesRefused& refused) {
    throw StepRefused(refused.what());
  }
}

}  // namespace

Engine& TForm1::engine_for_batch() {
  Button_Step_2Click();
  if (engine.datasets_pending() || !engine.datasets().t_pattern_complete()) {
    throw StepRefused(
        "Step 5 needs a complete T-pattern of 784 pixels in T_pattern/T-pattern-3.VM.");
  }
  return engine;
}

BatchHooks TForm1::batch_hooks(std::function<bool()> stop) {
  BatchHooks hooks;
  hooks.file_started = [this](const std::string&, int, int) {
    Memo4->clear();
    Memo_Result->clear();
    Preview_lines = 0;
    Memo_user_data->clear();
    Data_lines.clear();
    Batch_start = std::chrono::steady_clock::now();
    Label_Time_all->setText(elapsed_text(Batch_start));
  };
  hooks.file_read = [this](const SeriesFile& file) { show_series_file(file); };
  // What START shows of a column (Step 1), then its pause.
  hooks.column_started = [this](int column, int n, const ColumnReading& reading) {
    Time_start = std::chrono::steady_clock::now();
    Label_Time->setText(elapsed_text(Time_start));
    Edit_Varkon->clear();
    Edit_column->setText(QString::number(column));
    Column_index = column;
    Edit_N->setText(QString::number(n));
    Label2_N->setText(QString("N=%1").arg(n));
    set_memo_lines(Memo_xn, reading.preview);
    platform::process_pending_events();
    pause_ms(options_.pacing.step_pause_ms);
  };
  // Each step's button is disabled while it works, after the step's pause, as a click does.
  auto running = std::make_shared<std::array<std::unique_ptr<ButtonDisabled>, 9>>();
  hooks.entropy.step_started = [this, running](int step) {
    QPushButton* const buttons[] = {nullptr,       nullptr,       nullptr,
                                    Button_Step_3, Button_Step_4, Button_Step_5,
                                    Button_Step_6, Button_Step_7, Button_Step_8};
    (*running)[std::size_t(step)] = std::make_unique<ButtonDisabled>(buttons[step]);
    pause_ms(options_.pacing.step_pause_ms);
  };
  hooks.entropy.step_done = [this, running](int step) {
    (*running)[std::size_t(step)].reset();
    if (step == 6) {
      Edit_epoch->setText(QString::number(engine.state().Epochs));
      platform::process_pending_events();
    }
  };
  hooks.entropy.training = training_hooks();
  // Step 9 shows the value; the column waits after each run.
  hooks.value_done = [this](const RunRecord& run) {
    pause_ms(options_.pacing.step_pause_ms);
    Edit_epoch->setText(QString::number(run.epochs));
    Edit_Varkon->setText(to_qt(run.value_text));
    add_memo_line(Memo_Result, run.line);
    Label_Time->setText(elapsed_text(Time_start));
    platform::process_pending_events();
    pause_ms(options_.pacing.column_wait_ms);
  };
  hooks.column_done = [this](const std::string& line) {
    add_memo_line(Memo4, line);
    Label_Time_all->setText(elapsed_text(Batch_start));
    platform::process_pending_events();
  };
  // What the reading made of a series file or of the init file is told once for each file: the
  // same text again for the same file is not shown twice in a row.
  hooks.message = [this](const std::string& text) {
    const std::string told = from_qt(Label_file_name->text()) + "|" + text;
    if (told == last_warning_) return;
    last_warning_ = told;
    show_message(text);
  };
  hooks.file_refused = [this](const std::string& name, const std::string& reason) {
    show_message("\"" + name + "\": " + reason);
  };
  hooks.file_failed = [this](const std::string& name, std::exception_ptr error) {
    // A worker must go on to its other files, or whoever started it would miss their results;
    // started by hand, the error ends the batch as any error ends a handler.
    if (!automatic_) with_window_refusals([&] { std::rethrow_exception(error); });
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      show_error("\"" + name + "\": " + e.what());
    }
  };
  hooks.stop_requested = std::move(stop);
  return hooks;
}

void TForm1::Button_start_allClick() {
  if (Preview_lines < 2) Open_file_buttonClick();
  if (Preview_lines < 2) {
    show_message("File not correct");
    return;
  }
  // A file of 2 to 4 lines loads no series: every START would refuse it and leave the previous
  // value in the entropy field, so nothing is computed and no result line written.
  if (Preview_lines < 5) {
    show_message("Please load data!");
    return;
  }
  Stop_flag = false;
  ButtonDisabled disabled(Button_start_all);
  // Each run's result file holds its own columns only: the lines of an earlier run, on this
  // file or another, would pass for columns of this series.
  Memo4->clear();
  Edit_Varkon->setPlaceholderText({});
  last_epoch_ = 0;
  Batch_start = std::chrono::steady_clock::now();
  Label_Time_all->setText(elapsed_text(Batch_start));
  platform::process_pending_events();

  ColumnSettings settings;
  settings.requested_n = leading_whole_number(from_qt(Edit_N->text()));
  settings.method = selected_method();
  settings.ep1 = epochs_from_text(init_line_text(0));
  settings.ep2 = epochs_from_text(init_line_text(1));
  settings.separator = decimal_separator;
  const SeriesFile file{Data_file, Data_lines, Total_lines, Number_of_columns, Data_utf8_mark, {}};
  const BatchHooks hooks = batch_hooks([this] { return Stop_flag; });
  // The epoch counts come from the init file as shown on the "Init" tab: an epoch line that is
  // not a plain count is told before it is used.
  const std::string epochs = epochs_warning(init_lines());
  if (!epochs.empty()) hooks.message("\"" + (Exe_dir / kInitFileName).string() + "\": " + epochs);
  ColumnResults results;
  with_window_refusals(
      [&] { results = compute_all_columns(engine_for_batch(), file, settings, hooks); });
  save_all_columns(results);
  Stop_flag = false;
}

// The record of runs keeps the single STARTs of the session too, as Memo_Result holds them.
void TForm1::save_all_columns(const ColumnResults& results) {
  const std::string name = from_qt(Label11->text());
  if (results.complete()) {
    save_result_files(Exe_dir, name, memo_lines(Memo4), memo_lines(Memo_Result));
    return;
  }
  const std::filesystem::path record = save_last_results(Exe_dir, memo_lines(Memo_Result));
  // Stopped between two columns, the field keeps the last value computed, which is one.
  if (Edit_Varkon->text().isEmpty()) show_stopped();
  std::string text = "\"" + name + "\": " + incomplete_reason(results);
  if (!record.empty()) text += "; the values computed are in \"" + record.string() + "\"";
  const std::filesystem::path earlier = Exe_dir / "DATA_RESULT" / result_file_name(name);
  std::error_code ec;
  if (std::filesystem::exists(earlier, ec)) {
    text += "; \"" + earlier.string() + "\" is an earlier run's, left as it was";
  }
  show_message(text);
}

void TForm1::Open_ALL_file_buttonClick() {
  Stop_all_flag = false;
  Stop_flag = false;
  WorkerBatch batch;
  batch.folder = Exe_dir;
  batch.init_lines = init_lines();
  batch.method = selected_method();
  batch.files = memo_lines(Memo5);
  batch.placeholder = memo_lines(Memo6);
  batch.separator = decimal_separator;
  {
    ButtonDisabled disabled(Open_ALL_file_button);
    if (batch.files.empty()) {
      // Nothing to do: with a window the program stays open. Headless nobody could ever give it
      // a file, so it says so and ends instead of waiting for ever.
      if (automatic_ && platform::headless()) {
        std::fprintf(stderr, "Varkon: the DATA folder holds no series file: nothing to compute\n");
        closed = true;
        close();
      }
      return;
    }
    try {
      const BatchOutcome outcome = run_worker_batch(
          batch, [this]() -> Engine& { return engine_for_batch(); },
          batch_hooks([this] { return Stop_flag || Stop_all_flag; }));
      batch_summary = without_result_summary(outcome, batch.files.size());
      if (!outcome.without_result.empty()) batch_failed = true;
    } catch (const std::exception& error) {
      // A worker must end whatever happens, or whoever started it waits for ever.
      if (!automatic_) throw;
      show_error(error.what());
      batch_failed = true;
    }
  }
  Stop_flag = false;
  closed = true;
  close();
}

void TForm1::Timer1Timer() {
  Timer1->stop();
  Open_ALL_file_buttonClick();
}

}  // namespace varkon
