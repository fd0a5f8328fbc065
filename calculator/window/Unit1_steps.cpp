// The nine steps of the calculation, START and STOP. Every step disables its button, pauses,
// works and enables its button again; START clicks the steps in order.

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <memory>

#include "calculator/engine/entropy.h"
#include "calculator/window/Unit1.h"
#include "common/init_file.h"
#include "platform/window/events.h"

namespace varkon {

template <typename Work>
void TForm1::step_frame(QPushButton* button, Work&& work) {
  ButtonDisabled disabled(button);
  pause_ms(options_.pacing.step_pause_ms);
  work();
}

namespace {

// Steps 5, 7 and 8 need the digits and a complete T-pattern.
void require_datasets(const Engine& engine, const char* step) {
  if (engine.datasets_pending()) {
    throw StepRefused(std::string(step) +
                      " needs the MNIST-10 digits and the T-pattern: run Step 2 first.");
  }
  if (!engine.datasets().t_pattern_complete()) {
    throw StepRefused(std::string(step) +
                      " needs a complete T-pattern of 784 pixels in T_pattern/T-pattern-3.VM.");
  }
}

}  // namespace

void TForm1::Button_Step_1Click() {
  if (Preview_lines < 5) {
    show_message("Please load data!");
    return;
  }
  ButtonDisabled disabled(Button_Step_1);
  Button_column_showClick();
  pause_ms(options_.pacing.step_pause_ms);
}

void TForm1::Button_Step_2Click() {
  if (!engine.datasets_pending()) return;  // loaded once per program run
  step_frame(Button_Step_2, [&] {
    const std::string mnist_dir = mnist_dir_from_line(init_line_text(5), Exe_dir);
    const bool found = engine.load_datasets(
        mnist_dir, Exe_dir / kTPatternRelativePath, [&](const std::string& status, int percent) {
          Label_load_status->setText(to_qt(status));
          if (status == "Training Data" || status == "Training Label") {
            ProgressBar1->setValue(percent);
          }
          platform::process_pending_events();
        });
    if (!found) show_message(kNoTPatternMessage);
  });
}

void TForm1::Button_Step_3Click() {
  step_frame(Button_Step_3, [&] { engine.initialize_weights(); });
}

void TForm1::Button_Step_4Click() {
  step_frame(Button_Step_4, [&] {
    if (engine.state().N_xn < kMinSeriesLength) {
      throw StepRefused("Step 4 needs a series: load one with Step 1 or \"Show\" first.");
    }
    engine.fill_reservoir(selected_method());
  });
}

void TForm1::Button_Step_5Click() {
  step_frame(Button_Step_5, [&] {
    require_datasets(engine, "Step 5");
    engine.compute_normalisation();
  });
}

void TForm1::Button_Step_6Click() {
  step_frame(Button_Step_6, [&] {
    engine.state().Epochs = epochs_from_text(from_qt(Edit_epoch->text()));
    Edit_epoch->setText(QString::number(engine.state().Epochs));
    platform::process_pending_events();
  });
}

TrainingHooks TForm1::training_hooks() {
  TrainingHooks hooks;
  hooks.epoch_started = [this](int epoch) {
    last_epoch_ = epoch;
    Label_epoch->setText(QString("Current epoch =%1").arg(epoch));
    platform::process_pending_events();
  };
  hooks.second_passed = [this] {
    Label_Time->setText(elapsed_text(Time_start));
    platform::process_pending_events();
  };
  hooks.stop_requested = [this] { return Stop_flag; };
  return hooks;
}

void TForm1::Button_Step_7Click() {
  step_frame(Button_Step_7, [&] {
    require_datasets(engine, "Step 7");
    if (engine.state().Epochs < 1) {
      throw StepRefused("Step 7 needs the number of training epochs: run Step 6 first.");
    }
    engine.train(training_hooks());
  });
}

void TForm1::Button_Step_8Click() {
  step_frame(Button_Step_8, [&] {
    require_datasets(engine, "Step 8");
    engine.test();
  });
}

void TForm1::Button_Step_9Click() {
  step_frame(Button_Step_9, [&] {
    if (!Stop_flag) {
      Edit_Varkon->setText(to_qt(Engine::varkon_text(engine.state().Accuracy, decimal_separator)));
    }
  });
}

void TForm1::Button_startClick() {
  if (Preview_lines < 5) {
    show_message("Please load data!");
    return;
  }
  run_start();
}

// START: Steps 1 and 2 by their handlers, Steps 3 to 8 as one entropy computation whose steps
// the buttons follow, Step 9 and the result line.
std::optional<double> TForm1::run_start() {
  ButtonDisabled disabled(Button_start);
  Time_start = std::chrono::steady_clock::now();
  Label_Time->setText(elapsed_text(Time_start));
  platform::process_pending_events();
  Stop_flag = false;
  Edit_Varkon->clear();
  Edit_Varkon->setPlaceholderText({});
  last_epoch_ = 0;
  Button_Step_1Click();
  Button_Step_2Click();
  NetworkState& st = engine.state();
  if (st.N_xn < kMinSeriesLength) {
    throw StepRefused("Step 4 needs a series: load one with Step 1 or \"Show\" first.");
  }
  require_datasets(engine, "Step 5");

  QPushButton* const buttons[] = {nullptr,       nullptr,       nullptr,
                                  Button_Step_3, Button_Step_4, Button_Step_5,
                                  Button_Step_6, Button_Step_7, Button_Step_8};
  std::vector<std::unique_ptr<ButtonDisabled>> running(9);
  int epochs = 0;
  EntropyHooks hooks;
  hooks.step_started = [&](int step) {
    running[std::size_t(step)] = std::make_unique<ButtonDisabled>(buttons[step]);
    pause_ms(options_.pacing.step_pause_ms);
    if (step == 6) {
      Edit_epoch->setText(QString::number(epochs));
      platform::process_pending_events();
    }
  };
  hooks.step_done = [&](int step) { running[std::size_t(step)].reset(); };
  hooks.training = training_hooks();
  epochs = epochs_from_text(from_qt(Edit_epoch->text()));
  const auto values = compute_entropy(engine, std::span(st.Arr_xn).subspan(1, std::size_t(st.N_xn)),
                                      selected_method(), {epochs}, hooks);
  Button_Step_9Click();
  if (!Stop_flag) {
    add_memo_line(Memo_Result, from_qt(Edit_column->text() + '\t' + Edit_Varkon->text() + '\t' +
                                       Edit_epoch->text() + '\t' + Edit_N->text() + '\t' +
                                       Label_file_name->text()));
  }
  if (Stop_flag) show_stopped();
  Label_Time->setText(elapsed_text(Time_start));
  platform::process_pending_events();
  return Stop_flag ? std::nullopt : values[0];
}

// The field stays empty, as every reader of its text expects of a stopped run; the grey text
// in it keeps the last value of an earlier run from being looked for there.
void TForm1::show_stopped() {
  Edit_Varkon->clear();
  Edit_Varkon->setPlaceholderText(last_epoch_ > 0
                                      ? QString("stopped at epoch %1: no value").arg(last_epoch_)
                                      : QString("stopped before the training: no value"));
}

void TForm1::Button11Click() {
  Stop_flag = true;
  Stop_all_flag = true;
}

void TForm1::Button10Click() {
  Button11Click();
}

// The work runs inside a handler, which the closed window does not end: without the stop the
// program would go on computing, unseen, until the work was done, and only then end.
void TForm1::closeEvent(QCloseEvent* event) {
  Button11Click();
  Form::closeEvent(event);
}

}  // namespace varkon
