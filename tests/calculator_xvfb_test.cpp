// The calculator's window on a real X server, where a message box is a real window that waits
// for a click.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "calculator/window/Unit1.h"
#include "common/text_lines.h"
#include "tests/series_lines.h"
#include "tests/x_server_windows.h"

namespace varkon {
namespace {

namespace fs = std::filesystem;

const fs::path kDistCalculator = VARKON_CALCULATOR_DIR;

// A worker folder of its own: AUTO=YES, the MNIST files of dist/ through "Path=".
fs::path worker_folder(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / "varkon_xvfb_calculator" / name;
  fs::remove_all(dir);
  for (const char* sub : {"DATA", "DATA_RESULT", "Results", "T_pattern"}) {
    fs::create_directories(dir / sub);
  }
  fs::copy_file(kDistCalculator / "T_pattern" / "T-pattern-3.VM",
                dir / "T_pattern" / "T-pattern-3.VM");
  write_lines(dir / "Init.txt", {"1", "1", "AUTO=YES", "METHOD=5", "N=19625",
                                 "Path=" + (kDistCalculator / "MNIST_10").string() + "/"});
  return dir;
}

// A worker meets a series too large for the network: it says so on its status line and goes
// on to its next file and its end, with no box waiting for a click. A box that did open is
// counted and closed, so that a failure ends the test instead of hanging it.
TEST(CalculatorOnX, AWorkerTellsItsErrorsWithoutWaitingForAClick) {
  const fs::path dir = worker_folder("too_large");
  std::vector<std::string> huge;
  for (int i = 0; i < 300; ++i) huge.push_back(i % 2 ? "1.7E308" : "-1.7E308");
  write_lines(dir / "DATA" / "1_Data.txt", huge);
  write_lines(dir / "DATA" / "2_Data.txt", series_lines(300, 1));
  TForm1::Options o;
  o.exe_dir = dir;
  o.pacing = platform::Pacing::no_pause();
  TForm1 form(o);
  form.show();
  int boxes = 0;
  QTimer watchdog;
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
        ++boxes;
        box->done(0);
      }
    }
  });
  watchdog.start(200);
  form.Timer1Timer();
  EXPECT_EQ(boxes, 0);
  EXPECT_TRUE(form.closed);
  EXPECT_TRUE(form.batch_failed);
  ASSERT_EQ(form.errors_shown.size(), 1u);
  EXPECT_NE(form.errors_shown[0].find("too large"), std::string::npos) << form.errors_shown[0];
  EXPECT_NE(form.statusBar()->currentMessage().toStdString().find("1_Data.txt"), std::string::npos)
      << form.statusBar()->currentMessage().toStdString();
  EXPECT_TRUE(fs::exists(dir / "DATA_RESULT" / "2_Data_Result.txt"));
}

// By hand, on a desktop: a file that is not correct says which and why in its box and clears
// what the file before left; a STOP during "START of all columns" says in its box that no
// result file was written, and the value field says the run was stopped.
TEST(CalculatorOnX, AFileThatIsNotCorrectAndAStoppedRunSaySoInTheirBoxes) {
  const fs::path dir = worker_folder("by_hand");
  write_lines(dir / "Init.txt", {"2", "2", "AUTO=NO", "METHOD=5", "N=19625",
                                 "Path=" + (kDistCalculator / "MNIST_10").string() + "/"});
  const fs::path file = dir / "series.txt";
  write_lines(file, series_lines(1000, 3));
  TForm1::Options o;
  o.exe_dir = dir;
  o.pacing = platform::Pacing::no_pause();
  o.open_file_answer = QString::fromStdString(file.string());
  TForm1 form(o);
  form.show();
  BoxClicker clicker;
  form.Open_file_buttonClick();
  ASSERT_EQ(form.Label_number_of_columns->text(), "Number of columns=3");
  write_lines(file, {});
  form.Open_file_buttonClick();
  ASSERT_EQ(clicker.texts.size(), 1u);
  EXPECT_EQ(clicker.texts[0], "File is not correct: \"" + file.string() +
                                  "\" is empty; a series file has at least 3 lines (5 to compute)");
  EXPECT_EQ(form.Label_number_of_columns->text(), "Number of columns=0");
  EXPECT_EQ(form.Label2_N->text(), "N=0");

  write_lines(file, series_lines(1000, 3));
  form.Open_file_buttonClick();
  std::function<void()> stop_when_training = [&] {
    if (form.Label_epoch->text() == "Current epoch =1") {
      form.Button10->click();
    } else {
      QTimer::singleShot(0, &form, stop_when_training);
    }
  };
  QTimer::singleShot(0, &form, stop_when_training);
  form.Button_start_all->click();
  ASSERT_EQ(clicker.texts.size(), 2u);
  EXPECT_EQ(clicker.texts[1].rfind("\"series.txt\": Stopped after 0 of 3 columns", 0), 0u)
      << clicker.texts[1];
  EXPECT_TRUE(fs::is_empty(dir / "DATA_RESULT"));
  EXPECT_TRUE(form.Edit_Varkon->text().isEmpty());
  EXPECT_EQ(form.Edit_Varkon->placeholderText(), "stopped at epoch 1: no value");
}

// At the opening size every label of the window shows its text whole (one that wraps its
// lines, the file name, has the room its lines need).
TEST(CalculatorOnX, TheLabelsShowWholeAtTheOpeningSize) {
  const fs::path dir = worker_folder("labels");
  write_lines(dir / "Init.txt", {"1", "1", "AUTO=NO", "METHOD=5", "N=19625", "Path="});
  TForm1::Options o;
  o.exe_dir = dir;
  TForm1 form(o);
  form.show();
  QApplication::processEvents();
  for (QLabel* l : form.findChildren<QLabel*>()) {
    if (!l->isVisible() || l->wordWrap() || qobject_cast<QMessageBox*>(l->window())) continue;
    EXPECT_GE(l->contentsRect().width(), QFontMetrics(l->font()).horizontalAdvance(l->text()))
        << "\"" << l->text().toStdString() << "\"";
  }
}

}  // namespace
}  // namespace varkon
