#pragma once
// The calculator's window, TForm1. Its controls are the settings: every handler reads them at
// the moment of use and calls the engine. The handlers are spread over a few files by concern:
//   Unit1.cpp         the window, its layout, start-up (FormCreate) and shared helpers
//   Unit1_steps.cpp   the nine steps, START and STOP
//   Unit1_series.cpp  "Open file", "Show" and the copy buttons
//   Unit1_batch.cpp   "START of all columns", "Open All Files" and the automatic start: the
//                     plain batch of worker_batch.h, with hooks that fill the controls
// A handler called from code runs at once, whether its button is enabled or not.

#include <QString>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "calculator/engine/engine.h"
#include "calculator/worker/worker_batch.h"
#include "platform/window/form.h"
#include "platform/window/pacing.h"
#include "platform/window/qt_text.h"

class QAbstractButton;
class QCloseEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;

namespace varkon {

// A step that cannot run yet (no series, no datasets, no epoch count): the run ends with a
// message saying what to do first.
struct StepRefused : platform::Refusal {
  using platform::Refusal::Refusal;
};

class TForm1 : public platform::Form {
 public:
  struct Options {
    std::filesystem::path exe_dir;  // the calculator folder; empty: the program's own folder
    platform::Pacing pacing;
    int threads = 0;                          // training threads; 0: one per processor
    std::optional<QString> open_file_answer;  // what the file dialog answers, if anything
    std::optional<char> decimal_separator;    // instead of the user's locale
  };

  explicit TForm1(Options options);
  TForm1() : TForm1(Options{}) {}

  // ---- Handlers ------------------------------------------------------------------------------
  void FormCreate();
  void Button_Step_1Click();
  void Button_Step_2Click();
  void Button_Step_3Click();
  void Button_Step_4Click();
  void Button_Step_5Click();
  void Button_Step_6Click();
  void Button_Step_7Click();
  void Button_Step_8Click();
  void Button_Step_9Click();
  void Button_startClick();
  void Button11Click();  // STOP of the algorithm panel
  void Button10Click();  // STOP of the result panel
  void Button8Click();   // copy Edit_Varkon
  void Open_file_buttonClick();
  void Button_column_showClick();
  void Button_copy_xnClick();
  void Button_start_allClick();
  void Button_copy_resultClick();
  void Open_ALL_file_buttonClick();
  void Timer1Timer();

  // ---- Controls ------------------------------------------------------------------------------
  QTabWidget* PageControl1;
  // The algorithm panel.
  QGroupBox* Panel2;
  QPushButton* Button_Step_1;
  QPushButton* Button_Step_2;
  QPushButton* Button_Step_3;
  QPushButton* Button_Step_4;
  QPushButton* Button_Step_5;
  QPushButton* Button_Step_6;
  QPushButton* Button_Step_7;
  QPushButton* Button_Step_8;
  QPushButton* Button_Step_9;
  QLineEdit* Edit_epoch;
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  QRadioButton* RadioButton3;
  QRadioButton* RadioButton4;
  QRadioButton* RadioButton5;
  QRadioButton* RadioButton6;
  QLabel* Label2_N;
  QLabel* Label_load_status;
  QProgressBar* ProgressBar1;
  QLabel* Label_epoch;
  QLabel* Label1;
  QLineEdit* Edit_Varkon;
  QLabel* Label_Time;
  QPushButton* Button_start;
  QPushButton* Button11;
  QPushButton* Button8;
  // The series panel.
  QPushButton* Open_file_button;
  QPlainTextEdit* Memo_user_data;
  QLabel* Label_file_name;
  QLabel* Label11;
  QLabel* Label_total_lines;
  QLabel* Label_number_of_columns;
  QLabel* Label74;
  QLineEdit* Edit_column;
  QPushButton* Button_column_show;
  QLabel* Label_N;
  QLineEdit* Edit_N;
  QLabel* Label5;
  QLabel* Label12;
  QLabel* Label8;
  QLabel* Label9;
  QPlainTextEdit* Memo_xn;
  QPushButton* Button_copy_xn;
  // The result panel.
  QPushButton* Button_start_all;
  QPushButton* Button10;
  QLabel* Label_Time_all;
  QLabel* Label4;
  QLabel* Label7;
  QPlainTextEdit* Memo_Result;
  QPushButton* Button_copy_result;
  // The "Init" tab.
  QLabel* Label6;
  QPlainTextEdit* Memo3;
  QLabel* Label10;
  QPlainTextEdit* Memo4;
  QPlainTextEdit* Memo5;
  QLabel* Label13;
  QPlainTextEdit* Memo6;
  QPushButton* Open_ALL_file_button;
  QTimer* Timer1;

  // ---- State ---------------------------------------------------------------------------------
  Engine engine;  // the network state, the datasets and the steps' work
  std::filesystem::path Exe_dir;
  std::filesystem::path Data_file;      // the series file loaded
  std::vector<std::string> Data_lines;  // its first 19625 lines
  long Total_lines = 0;                 // all of its lines
  bool Data_utf8_mark = false;          // a UTF-8 byte-order mark was left out of line 1
  int Preview_lines = 0;
  int Number_of_columns = 0;
  int Column_index = 1;
  bool Stop_flag = false;
  bool Stop_all_flag = false;
  std::chrono::steady_clock::time_point Time_start;
  std::chrono::steady_clock::time_point Batch_start;
  char decimal_separator = '.';

  // "Open All Files" left a file without a result file, or ended with an error.
  bool batch_failed = false;
  std::string batch_summary;  // which files got no result file; empty when all did
  bool automatic() const { return automatic_; }  // line 3 of the init file is AUTO=YES
  bool closed = false;

 protected:
  // Closing the window stops the work under way, as STOP does.
  void closeEvent(QCloseEvent* event) override;

 private:
  void build_layout();
  void connect_handlers();
  void pause_ms(int ms);
  QString elapsed_text(std::chrono::steady_clock::time_point since) const;
  std::vector<std::string> init_lines() const;
  const std::string init_line_text(int index) const;
  int selected_method() const;
  void select_method(int method);
  void load_series_file(const std::filesystem::path& path);
  void show_series_file(const SeriesFile& file);
  // The engine with its datasets, loaded by Step 2 on first use.
  Engine& engine_for_batch();
  // What a batch run from the window shows and how it pauses; `stop` says when it should end.
  BatchHooks batch_hooks(std::function<bool()> stop);
  template <typename Work>
  void step_frame(QPushButton* button, Work&& work);
  TrainingHooks training_hooks();
  // START's work once a series is loaded; the Accuracy, or nothing when it was stopped.
  std::optional<double> run_start();
  // A run stopped before its value: the empty value field says so, with the epoch it reached.
  void show_stopped();
  // The files of a "START of all columns": its result file and record of runs when every column
  // was computed; stopped before the last, only the record, saying why and where it went.
  void save_all_columns(const ColumnResults& results);
  // The controls that start work; while one works the others are disabled and their clicks
  // ignored (STOP and the copy buttons stay free).
  std::vector<QAbstractButton*> work_buttons() const;
  void set_busy(bool on);

  Options options_;
  bool automatic_ = false;
  bool busy_ = false;
  std::string last_warning_;  // the last warning about cells that are no numbers
  int last_epoch_ = 0;        // the epoch the training under way or ended last had begun
};

using platform::add_memo_line;
using platform::ButtonDisabled;
using platform::from_qt;
using platform::memo_lines;
using platform::set_memo_lines;
using platform::to_qt;

}  // namespace varkon
