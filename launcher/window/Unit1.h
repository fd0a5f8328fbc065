#pragma once
// The Launcher's window, TForm1. Its controls are the settings of a 2D entropy calculation; the
// handlers sequence the algorithms of launcher/ and the worker pool of platform/. Files:
//   Unit1.cpp         the window, its layout, start-up and shared helpers
//   Unit1_data.cpp    the data folder, the matrix file, Estimating values and Generating files
//   Unit1_driver.cpp  Calculate, the worker pool buttons and the two timers
//   Unit1_results.cpp Read Result, the maps, their pictures and files
// A handler called from code runs at once, whether its button is enabled or not.

#include <QString>
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/maps/grey_image.h"
#include "launcher/maps/matrix_file.h"
#include "launcher/maps/positions.h"
#include "launcher/run/calculation.h"
#include "launcher/run/series_executor.h"
#include "map/kernel.h"
#include "platform/window/form.h"
#include "platform/window/pacing.h"
#include "platform/window/qt_text.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;

namespace varkon::launcher {

using platform::from_qt;
using platform::memo_lines;
using platform::set_memo_lines;
using platform::to_qt;

// A box that shows a picture drawn for its size, centred on it: drawn again whenever the box
// is resized, so the maps grow with the window. Without a picture it shows its buffer as it is
// (black at the opening, as a cleared map).
class PaintBox : public QWidget {
 public:
  using Painter = std::function<RgbImage(int width, int height)>;
  PaintBox(RgbImage* image, int side, int smallest_side);
  // The picture of the box from now on: drawn at once; empty: a black buffer of the box's size.
  void set_picture(Painter painter);
  // The side the box asks for; it may be given less while the window shrinks.
  void set_side(int side);
  QSize sizeHint() const override { return {side_, side_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void draw();
  RgbImage* image_;
  Painter painter_;
  int side_;
};

class TForm1 : public platform::Form {
 public:
  struct Options {
    std::filesystem::path exe_dir;  // the Launcher's folder; empty: its own folder
    platform::Pacing pacing;
    std::optional<QString> folder_answer;   // what the folder dialog answers, if anything
    std::optional<char> decimal_separator;  // instead of the user's locale
    // A fresh executor for each run; empty: calculator processes on this machine, in worker
    // folders under exe_dir.
    std::function<std::unique_ptr<SeriesExecutor>()> executor;
    // Where that executor makes its worker area "ALL_DATA" (for "Clear ALL_DATA folder");
    // empty: exe_dir.
    std::filesystem::path work_dir;
    int retries = 0;  // times positions whose workers failed are computed again
    // Opens a folder for the user; empty: the desktop's file manager.
    std::function<void(const std::filesystem::path&)> open_folder;
    // What the window is told when it is closed during a run: true closes it (ending the run,
    // its results kept for a resume); empty: a question box asks.
    std::function<bool()> close_during_run;
  };

  explicit TForm1(Options options);
  TForm1() : TForm1(Options{}) {}
  ~TForm1() override;

  // ---- Handlers ------------------------------------------------------------------------------
  void FormCreate();
  void Button6Click();   // "Open DATA folder "
  void Button11Click();  // "Open last folder"
  void Button7Click();   // "Open file N="
  void Estimating_valuesClick();
  void Button1Click();   // "Generating files"
  void Button2Click();   // "Clone"
  void Button3Click();   // "Run_ALL"
  void Button8Click();   // "Process"
  void Button4Click();   // "Read Result"
  void Button10Click();  // "Clear ALL_DATA folder"
  void Button9Click();   // "Calculate"
  void StopClick();      // "Stop"
  void SavedFolderClick();
  void Timer1Timer();
  void Timer2Timer();
  void Edit19Change();

  // ---- Controls ------------------------------------------------------------------------------
  QTabWidget* PageControl1;
  QWidget* TabSheet1;
  QWidget* TabSheet2;
  QWidget* TabSheet4;
  // Pictures.
  PaintBox* PaintBox1;
  PaintBox* PaintBox2;
  PaintBox* PaintBox3;
  PaintBox* PaintBox4;
  PaintBox* PaintBox5;
  QLabel* Label14;  // Val_min
  QLabel* Label15;  // Val_max
  QLabel* Label43;  // "Varkon2D(" Ep1 ")"
  QLabel* Label48;  // "Varkon2D(" Ep2 ")"
  QLabel* Label44;  // "Learning Inertia"
  QLabel* Label45;  // "-Learning Inertia"
  QLabel* Label16;
  QLabel* Label17;
  QLabel* Label18;
  QLabel* Label19;
  QLabel* Label20;
  QLabel* Label21;
  QLabel* Label22;
  QLabel* Label23;
  QLabel* Label12;  // "Time="
  // Data.
  QPushButton* Button6;
  QPushButton* Button11;
  QLabel* Label7;         // "Files="
  QLabel* Label8;         // the open matrix file
  QPlainTextEdit* Memo3;  // the file list
  QPushButton* Button7;
  QLineEdit* Edit4;
  QCheckBox* CheckBox7;
  QCheckBox* CheckBox11;
  QLineEdit* Edit12;
  QLineEdit* Edit11;
  // Parameters.
  QGroupBox* Panel3;
  QLineEdit* Edit1;  // S
  QLineEdit* Edit6;  // R
  QLineEdit* Edit9;  // DL
  QLineEdit* Edit3;  // Nth
  QRadioButton* CIR_R;
  QRadioButton* SQCi_R;
  QRadioButton* SQRo_R;
  QRadioButton* SQCo_R;
  QRadioButton* W1M_1;
  QRadioButton* W1M_2;
  QRadioButton* W1M_3;
  QRadioButton* W1M_4;
  QRadioButton* W1M_5;
  QRadioButton* W1M_6;
  QLineEdit* Edit17;     // Ep1
  QLineEdit* Edit18;     // Ep2
  QLineEdit* Edit19;     // MNIST_10 line
  QCheckBox* CheckBox1;  // ALL+1
  // Resume: the next Calculate keeps what a run that did not finish computed (offered by the
  // error that ends such a run); it unticks itself once used.
  QCheckBox* CheckBox_resume;
  // The calculators of the runs on this machine without windows (headless, several series at
  // once): kept as line 6 of the template's init file, which calculators do not read.
  QCheckBox* CheckBox_windowless;
  QPushButton* Button9;  // Calculate
  // Stop: ends the run's calculators or threads; what they computed stays for a resume.
  QPushButton* Button_stop;
  QLabel* Label1;  // "N_Files="
  QLabel* Label27;
  QLabel* Label29;
  QLabel* Label28;  // "Int_count="
  QLabel* Label27_caption;
  QLabel* Label29_caption;
  // What the run under way or ended last says: what a resume kept, the positions finished and
  // the time left, and why a run ended without its maps.
  QPlainTextEdit* Run_status;
  // The service page.
  QLabel* Saved_files;               // under the maps: the files the last run saved
  QPushButton* Button_saved_folder;  // opens their folder
  QPushButton* Button2;
  QPushButton* Button1;
  QPushButton* Button3;
  QPushButton* Button8;
  QPushButton* Button4;
  QPushButton* Button10;
  QPushButton* Estimating_values;
  QLabel* Label9;         // the running-calculator count
  QPlainTextEdit* Memo5;  // the init-file copy
  QPlainTextEdit* Memo2;  // the result list
  // About.
  QPlainTextEdit* Memo14;
  QTimer* Timer1;
  QTimer* Timer2;

  // ---- State ---------------------------------------------------------------------------------
  std::filesystem::path Exe_dir;
  std::unique_ptr<MatrixStore> store;
  std::vector<std::string> init_copy;     // the template's init file, shown in Memo5
  std::array<RgbImage, 6> image_buffers;  // [1..5], one per paint box
  std::unique_ptr<Calculation> run;       // the calculation under way or ended last
  char decimal_separator = '.';

  // The files the window's runs saved, and how the last run ended.
  std::vector<std::string> saved_files;
  bool run_failed = false;
  bool busy() const;  // a run is being prepared, waited for or finished

  // ---- Showing what others computed (the headless batch's snapshot uses these too) ----------
  void show_file_list(const std::vector<std::string>& list);
  void show_settings(const CalculationSettings& settings, const std::string& mnist_line);
  void show_matrix(const MatrixStore& matrix);
  void show_plan(const Estimate& plan, int int_count);
  void show_results(const Calculation& calculation);
  RgbImage snapshot();  // the window's client area
  // The window showing `calculation`, a run of matrix file `file_number` of `list`, as a picture:
  // the "Form" snapshot of a run computed without it (the headless batch's).
  RgbImage snapshot_of(const Calculation& calculation, const std::vector<std::string>& list,
                       int file_number);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void build_layout();
  // The maps' sides for the page's size: 400 and 170 at the opening size, in proportion to a
  // larger window, and as large as fits a smaller one.
  void fit_pictures();
  // What opening another file or folder leaves of the last run: nothing of it on screen.
  void clear_last_run();
  void show_saved_files();
  void connect_handlers();
  void lock_parameters(bool locked);
  void end_run_with_error(const std::string& text);
  void finish_run();
  // The pictures and legends of the maps as at the opening: a run's maps never stand beside
  // another file's.
  void clear_maps();
  // Run_status: the notes of the run (resumed, retried), then `last`.
  void show_run_status(const std::string& last);
  void show_progress();
  std::string init_copy_line(int index) const;
  void set_init_copy_line(int index, const std::string& text);
  KernelType selected_kernel() const;
  int selected_method() const;
  CalculationSettings settings_from_controls() const;
  int max_workers() const;
  std::filesystem::path template_folder() const;
  std::unique_ptr<SeriesExecutor> make_executor() const;
  bool matrix_open() const;

  Options options_;
  int max_workers_ = kMaxWorkers;  // the executor's limit on Nth
  bool preparing_ = false;
  bool finishing_ = false;
  bool estimating_ = false;
  std::vector<std::string> run_notes_;     // what the run said of itself besides its progress
  std::vector<QWidget*> picture_columns_;  // each picture with its title and legend
};

// The 25 lines of the About page.
std::vector<QString> about_lines();

}  // namespace varkon::launcher
