// Batch operation: "START of all columns", "Open All Files" and the automatic start.

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <ctime>

#include "calculator/Unit1.h"
#include "common/init_file.h"
#include "common/result_line.h"
#include "common/result_names.h"
#include "common/text_lines.h"
#include "platform/display.h"
#include "platform/events.h"

namespace varkon {

void TForm1::save_result_files() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  write_lines(Exe_dir / "Results" / last_result_file_name(local), memo_lines(Memo_Result));
  write_lines(Exe_dir / "DATA_RESULT" / result_file_name(from_qt(Label11->text())),
              memo_lines(Memo4));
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
  Batch_start = std::chrono::steady_clock::now();
  Label_Time_all->setText(elapsed_text(Batch_start));
  platform::process_pending_events();

  // One START with the epochs of an init line: the value as its text shows it (four decimals),
  // or nothing when it was stopped before its value.
  auto run = [&](int init_index) -> std::optional<std::pair<std::string, double>> {
    Edit_epoch->setText(to_qt(init_line_text(init_index)));
    platform::process_pending_events();
    const std::optional<double> accuracy = run_start();
    platform::process_pending_events();
    if (!accuracy) return std::nullopt;
    const std::string text = Engine::varkon_text(*accuracy, decimal_separator);
    pause_ms(options_.pacing.column_wait_ms);
    return std::make_pair(text, *strict_decimal(text, decimal_separator));
  };

  for (int c = 1;; ++c) {
    Edit_column->setText(QString::number(c));
    platform::process_pending_events();
    // A run stopped before its value ends the column loop: no half line is written.
    const auto first = run(0);
    if (!first) break;
    const auto second = run(1);
    if (!second) break;
    add_memo_line(Memo4, make_result_line(first->first, second->first, first->second,
                                          second->second, decimal_separator));
    Label_Time_all->setText(elapsed_text(Batch_start));
    platform::process_pending_events();
    // ">=": a first line without columns counts 0 of them; its column 1 is then the only one.
    if (Stop_flag || c >= Number_of_columns) break;
  }
  save_result_files();
  Stop_flag = false;
}

// One series file of DATA: its result file, or the placeholder for a "TURBO" file.
void TForm1::compute_data_file(const std::string& name) {
  Memo4->clear();
  Memo_Result->clear();
  Preview_lines = 0;
  load_series_file(Exe_dir / "DATA" / name);
  const bool turbo = !Data_lines.empty() && Data_lines[0] == "TURBO";
  if (Preview_lines < 3) {
    if (turbo) {
      write_lines(Exe_dir / "DATA_RESULT" / result_file_name(name), memo_lines(Memo6));
    } else {
      show_message("File is not correct");
    }
  }
  // Files too short for a series get no result file rather than a made-up one.
  if (!turbo && Preview_lines >= 5) {
    Button_column_showClick();
    Button_start_allClick();
  } else if (!turbo && Preview_lines >= 3) {
    show_message("Please load data!");
  }
}

void TForm1::Open_ALL_file_buttonClick() {
  Stop_all_flag = false;
  const std::vector<std::string> names = memo_lines(Memo5);
  {
    ButtonDisabled disabled(Open_ALL_file_button);
    if (names.empty()) {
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
      for (const std::string& name : names) {
        // One file that fails (values too large for the network, a file that cannot be read)
        // gets no result file; its error is told and the batch goes on with the next file,
        // ending with a failure status.
        try {
          compute_data_file(name);
        } catch (const std::exception& error) {
          if (!automatic_) throw;
          show_error("\"" + name + "\": " + error.what());
          batch_failed = true;
        }
        if (Stop_all_flag) break;
      }
    } catch (const std::exception& error) {
      // A worker must end whatever happens, or whoever started it waits for ever.
      if (!automatic_) throw;
      show_error(error.what());
      batch_failed = true;
    }
  }
  closed = true;
  close();
}

void TForm1::Timer1Timer() {
  Timer1->stop();
  Open_ALL_file_buttonClick();
}

}  // namespace varkon
