#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "calculator/engine/entropy.h"
#include "calculator/engine/reference_data.h"
#include "calculator/window/Unit1.h"
#include "calculator/worker/worker_batch.h"
#include "common/result_line.h"
#include "common/result_line_parts.h"
#include "common/text_lines.h"
#include "platform/window/clipboard.h"
#include "tests/series_lines.h"

namespace varkon {
namespace {

namespace fs = std::filesystem;

const fs::path kDistCalculator = VARKON_CALCULATOR_DIR;

// A calculator folder of its own for each test: Init.txt, T_pattern/, DATA/, DATA_RESULT/,
// Results/, and the MNIST files through the "Path=" line.
class CalculatorFolder {
 public:
  explicit CalculatorFolder(const std::string& name, const std::string& auto_line = "AUTO=NO",
                            int ep1 = 1, int ep2 = 1)
      : dir_(fs::temp_directory_path() / "varkon_window_test" / name) {
    // The folder stays behind after a test, so results of an earlier run have to go before files
    // are counted. Names must differ between tests.
    fs::remove_all(dir_);
    for (const char* sub : {"DATA", "DATA_RESULT", "Results", "T_pattern"}) {
      fs::create_directories(dir_ / sub);
    }
    // A copy, so that a test can delete the pattern without touching the folder shared by the
    // others.
    fs::copy_file(kDistCalculator / "T_pattern" / "T-pattern-3.VM",
                  dir_ / "T_pattern" / "T-pattern-3.VM");
    // The MNIST files are not copied: the path leads to the shared folder, and its closing slash
    // is part of the value.
    write_init({std::to_string(ep1), std::to_string(ep2), auto_line, "METHOD=5", "N=19625",
                "Path=" + (kDistCalculator / "MNIST_10").string() + "/"});
  }
  const fs::path& dir() const { return dir_; }
  void write_init(const std::vector<std::string>& lines) { write_lines(dir_ / "Init.txt", lines); }
  // Returns the full path, ready to be used as the answer to the open-file dialog.
  fs::path write(const std::string& relative, const std::vector<std::string>& lines) {
    write_lines(dir_ / relative, lines);
    return dir_ / relative;
  }

 private:
  fs::path dir_;
};

// The options of a window in `folder`; with `file`, what its "Open file" dialog answers.
TForm1::Options options_for(const CalculatorFolder& folder, const fs::path& file = {}) {
  TForm1::Options o;
  o.exe_dir = folder.dir();
  o.pacing = platform::Pacing::no_pause();
  o.decimal_separator = '.';
  if (!file.empty()) o.open_file_answer = QString::fromStdString(file.string());
  return o;
}

std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // directory_iterator gives names in no fixed order, so they are sorted before being compared
  // with a list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CalculatorWindow, OpensWithItsCaptionsAndDefaults) {
  CalculatorFolder folder("defaults");
  TForm1 form(options_for(folder));
  EXPECT_EQ(form.windowTitle(), "Varkon calculator 1.0.0.4");
  ASSERT_EQ(form.PageControl1->count(), 4);
  EXPECT_EQ(form.PageControl1->tabText(0), "Varkon");
  EXPECT_EQ(form.PageControl1->tabText(3), "Init");
  EXPECT_EQ(form.Edit_epoch->text(), "100");
  EXPECT_TRUE(form.RadioButton5->isChecked());
  EXPECT_EQ(form.Label2_N->text(), "N=0");
  EXPECT_EQ(form.Label_load_status->text(), "---");
  // The first letter of this caption is not an ASCII C but a two-byte UTF-8 character, so the
  // bytes are compared. The escape \xA1 ends before the "o", which is not a hexadecimal digit.
  EXPECT_EQ(form.Button_copy_xn->text().toUtf8(), QByteArray("\xD0\xA1opy xn to clipboard"));
  EXPECT_EQ(form.Memo6->toPlainText(), "0 0  0");
  EXPECT_EQ(form.Label12->text(), "");
  EXPECT_FALSE(form.Timer1->isActive());
  EXPECT_EQ(form.Edit_N->text(), "19625");
}

// The window can be as small as a 1024 x 768 screen leaves with a window manager's frame, a
// series file shown and its column computed, and it opens no larger than the screen.
TEST(CalculatorWindow, FitsA1024By768Screen) {
  CalculatorFolder folder("fits");
  const fs::path file = folder.write("series.txt", series_lines(19625, 3));
  auto o = options_for(folder, file);
  TForm1 form(o);
  form.Open_file_buttonClick();
  form.Edit_epoch->setText("1");
  form.Button_startClick();
  ASSERT_FALSE(form.Edit_Varkon->text().isEmpty());
  EXPECT_LE(form.minimumSizeHint().width(), 1024 - 16);
  EXPECT_LE(form.minimumSizeHint().height(), 768 - 48);
  const QSize screen = form.screen()->availableGeometry().size();
  EXPECT_LE(form.width(), std::max(screen.width(), form.minimumSizeHint().width()));
  EXPECT_LE(form.height(), std::max(screen.height(), form.minimumSizeHint().height()));
}

// The init values reach the widgets with some tolerance: "N=N=777" still gives 777. The data list
// leaves out the .csv file and puts capitals before small letters, so C.TXT comes first.
TEST(CalculatorWindow, StartUpReadsTheInitFile) {
  CalculatorFolder folder("startup", "AUTO=YES");
  folder.write_init({"4", "1", "AUTO=YES", "METHOD=2", "N=N=777", "Path="});
  folder.write("DATA/b.txt", {"1"});
  folder.write("DATA/a.txt", {"1"});
  folder.write("DATA/notes.csv", {"1"});
  folder.write("DATA/C.TXT", {"1"});  // the extension in any letter case
  TForm1 form(options_for(folder));
  EXPECT_TRUE(form.RadioButton2->isChecked());
  EXPECT_EQ(form.Edit_N->text(), "777");
  EXPECT_EQ(memo_lines(form.Memo5), (std::vector<std::string>{"C.TXT", "a.txt", "b.txt"}));
  EXPECT_EQ(form.Label12->text(), "AUTO");
  EXPECT_TRUE(form.Timer1->isActive());
  // Stopped so that the automatic batch cannot start if events are handled during the rest of the
  // test.
  form.Timer1->stop();

  CalculatorFolder other("startup_other");
  // Two values that are not taken as they stand: AUTO=YES with a trailing space does not switch on
  // automatic mode, and METHOD=7 falls back to method 5.
  other.write_init({"4", "1", "AUTO=YES ", "METHOD=7", "N=100", "Path="});
  TForm1 manual(options_for(other));
  EXPECT_TRUE(manual.RadioButton5->isChecked());
  EXPECT_FALSE(manual.Timer1->isActive());
}

TEST(CalculatorWindow, StartGivesTheEngineValueAndAResultLine) {
  CalculatorFolder folder("start");
  const fs::path file = folder.write("series.txt", series_lines(3000, 2));
  auto o = options_for(folder, file);
  TForm1 form(o);
  form.Open_file_buttonClick();
  EXPECT_EQ(form.Label_total_lines->text(), "Total lines=3000");
  EXPECT_EQ(form.Label_number_of_columns->text(), "Number of columns=2");
  EXPECT_EQ(form.Edit_N->text(), "3000");  // 19625 from init line 4, bounded by the lines
  EXPECT_EQ(form.Memo_user_data->blockCount(), 10);
  EXPECT_EQ(form.Memo_xn->blockCount(), 30);
  form.Edit_column->setText("2");
  form.Edit_epoch->setText("1");
  form.RadioButton1->setChecked(true);
  form.Button_startClick();

  Engine engine(1);
  NetworkState& st = engine.state();
  const auto lines = series_lines(3000, 2);
  st.N_xn = 3000;
  fill_series(lines, 2, 3000, st.Arr_xn, '.');
  engine.load_datasets((kDistCalculator / "MNIST_10").string() + "/",
                       kDistCalculator / "T_pattern" / "T-pattern-3.VM", nullptr);
  engine.initialize_weights();
  engine.fill_reservoir(1);
  engine.compute_normalisation();
  st.Epochs = 1;
  engine.train({});
  engine.test();
  const QString expected = QString::fromStdString(Engine::varkon_text(st.Accuracy, '.'));
  EXPECT_EQ(form.Edit_Varkon->text(), expected);
  EXPECT_EQ(form.Label_epoch->text(), "Current epoch =1");
  EXPECT_EQ(form.Label_load_status->text(), "Load T_pattern");
  EXPECT_EQ(form.ProgressBar1->value(), 100);
  EXPECT_TRUE(form.Label_Time->text().startsWith("Time passed [s]="));
  // column, value, epochs, length, file caption, separated by single tabs
  EXPECT_EQ(form.Memo_Result->toPlainText(),
            "2\t" + expected + "\t1\t3000\tfile name=" + QString::fromStdString(file.string()));
  EXPECT_TRUE(form.Button_start->isEnabled());
  form.Button_copy_resultClick();
  EXPECT_EQ(platform::clipboard_text(), form.Memo_Result->toPlainText());

  form.Button_startClick();  // the same series, length, method and epochs: the same text
  EXPECT_EQ(form.Edit_Varkon->text(), expected);
  EXPECT_EQ(form.Memo_Result->blockCount(), 2);
}

TEST(CalculatorWindow, WorkClickedWhileARunWorksIsIgnored) {
  CalculatorFolder folder("busy");
  const fs::path file = folder.write("series.txt", series_lines(400, 1));
  auto o = options_for(folder, file);
  TForm1 form(o);
  form.Open_file_buttonClick();
  form.Edit_epoch->setText("2");
  form.RadioButton1->setChecked(true);
  bool step3_enabled = true;
  bool stop_enabled = false;
  bool clicked = false;
  QTimer during;  // once training has begun, Step 3 would zero W1 and reset W2 under it
  QObject::connect(&during, &QTimer::timeout, &form, [&] {
    if (clicked || form.Label_epoch->text() != "Current epoch =1") return;
    clicked = true;
    step3_enabled = form.Button_Step_3->isEnabled();
    stop_enabled = form.Button11->isEnabled();
    emit form.Button_Step_3->clicked();
  });
  during.start(0);
  form.Button_start->click();
  during.stop();
  ASSERT_TRUE(clicked);
  EXPECT_FALSE(step3_enabled);
  EXPECT_TRUE(stop_enabled);
  EXPECT_TRUE(form.Button_Step_3->isEnabled());
  EXPECT_TRUE(form.Button_start->isEnabled());

  Engine engine(
      load_reference(folder.dir(), "Path=" + (kDistCalculator / "MNIST_10").string() + "/"), 1);
  std::vector<double> series(kMaxSeriesLength + 1);
  fill_series(series_lines(400, 1), 1, 400, series, '.');
  const auto values = compute_entropy(engine, std::span(series).subspan(1, 400), 1, {2});
  EXPECT_EQ(form.Edit_Varkon->text().toStdString(), Engine::varkon_text(*values[0], '.'));
}

// Closing the window while START trains stops the training, as STOP does: the handler returns
// at once instead of computing on, unseen, through a thousand epochs.
TEST(CalculatorWindow, ClosingTheWindowStopsTheWorkUnderWay) {
  CalculatorFolder folder("close");
  const fs::path file = folder.write("series.txt", series_lines(400, 1));
  auto o = options_for(folder, file);
  TForm1 form(o);
  form.show();
  form.Open_file_buttonClick();
  form.Edit_epoch->setText("1000");
  bool closed = false;
  QTimer during;
  QObject::connect(&during, &QTimer::timeout, &form, [&] {
    if (closed || form.Label_epoch->text() != "Current epoch =1") return;
    closed = true;
    form.close();
  });
  during.start(0);
  form.Button_start->click();
  during.stop();
  ASSERT_TRUE(closed);
  EXPECT_TRUE(form.Stop_flag);
  EXPECT_TRUE(form.Stop_all_flag);
  EXPECT_EQ(form.Label_epoch->text(), "Current epoch =1");
  // Empty, and saying why it is.
  EXPECT_TRUE(form.Edit_Varkon->text().isEmpty());
  EXPECT_EQ(form.Edit_Varkon->placeholderText(), "stopped at epoch 1: no value");
  EXPECT_TRUE(form.Memo_Result->toPlainText().isEmpty());
}

// Step 6 reads a number from the start of the field and writes back what it will use: "25x" gives
// 25 and " 7" gives 7. Text without a number, an empty field and values below 1 become 1.
TEST(CalculatorWindow, Step6CorrectsTheEpochField) {
  CalculatorFolder folder("step6");
  TForm1 form(options_for(folder));
  const std::pair<const char*, const char*> cases[] = {{"0", "1"},    {"-5", "1"}, {"abc", "1"},
                                                       {"25x", "25"}, {"", "1"},   {" 7", "7"}};
  for (auto [typed, shown] : cases) {
    form.Edit_epoch->setText(typed);
    form.Button_Step_6Click();
    EXPECT_EQ(form.Edit_epoch->text(), shown) << typed;
  }
}

TEST(CalculatorWindow, PleaseLoadData) {
  CalculatorFolder folder("please_load");
  const fs::path four = folder.write("four.txt", {"1", "2", "3", "4"});
  const fs::path two = folder.write("two.txt", {"1", "2"});
  auto o = options_for(folder);
  TForm1 form(o);
  form.Button_startClick();  // nothing loaded
  form.Button_Step_1Click();
  EXPECT_EQ(form.messages_shown,
            (std::vector<std::string>{"Please load data!", "Please load data!"}));

  o.open_file_answer = QString::fromStdString(four.string());
  TForm1 four_lines(o);
  four_lines.Open_file_buttonClick();  // opens without a message and loads nothing
  EXPECT_TRUE(four_lines.messages_shown.empty());
  EXPECT_EQ(four_lines.Memo_user_data->blockCount(), 4);
  EXPECT_TRUE(four_lines.Memo_xn->toPlainText().isEmpty());
  four_lines.Button_startClick();
  four_lines.Button_start_allClick();
  EXPECT_EQ(four_lines.messages_shown,
            (std::vector<std::string>{"Please load data!", "Please load data!"}));
  EXPECT_TRUE(files_in(folder.dir() / "DATA_RESULT").empty());

  o.open_file_answer = QString::fromStdString(two.string());
  TForm1 two_lines(o);
  two_lines.Open_file_buttonClick();
  ASSERT_EQ(two_lines.messages_shown.size(), 1u);
  EXPECT_EQ(two_lines.messages_shown[0].rfind("File is not correct", 0), 0u);
  o.open_file_answer.reset();  // the dialog is cancelled
  TForm1 none(o);
  none.Button_start_allClick();
  EXPECT_EQ(none.messages_shown, std::vector<std::string>{"File not correct"});
}

// A file of fewer than 3 lines is not correct: the message names it and says why, and nothing
// of the file opened before stays beside its name (the dialog answers the same path, whose
// contents change between the two openings).
TEST(CalculatorWindow, AFileThatIsNotCorrectNamesItselfAndClearsTheLastFilesFields) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* held;
  };
  const Case cases[] = {
      {"empty", {}, "is empty"},
      {"one_line", {"1\t2"}, "holds 1 line"},
      {"two_lines", {"1\t2", "3\t4"}, "holds 2 lines"},
  };
  for (const Case& c : cases) {
    CalculatorFolder folder(std::string("not_correct_") + c.name);
    const fs::path file = folder.write("series.txt", series_lines(6, 2));
    auto o = options_for(folder, file);
    TForm1 form(o);
    form.Open_file_buttonClick();
    ASSERT_EQ(form.Label_number_of_columns->text(), "Number of columns=2");
    ASSERT_EQ(form.Label2_N->text(), "N=6");
    ASSERT_FALSE(form.Memo_xn->toPlainText().isEmpty());

    folder.write("series.txt", c.lines);
    form.Open_file_buttonClick();
    EXPECT_EQ(form.messages_shown,
              std::vector<std::string>{"File is not correct: \"" + file.string() + "\" " + c.held +
                                       "; a series file has at least 3 lines (5 to compute)"})
        << c.name;
    EXPECT_EQ(form.Label_number_of_columns->text(), "Number of columns=0") << c.name;
    EXPECT_EQ(form.Label2_N->text(), "N=0") << c.name;
    EXPECT_EQ(form.Edit_N->text(), "19625") << c.name;  // init line 4, as a new file gets
    EXPECT_TRUE(form.Memo_xn->toPlainText().isEmpty()) << c.name;
    EXPECT_TRUE(form.Memo_user_data->toPlainText().isEmpty()) << c.name;
    EXPECT_EQ(form.Label_total_lines->text(), QString("Total lines=%1").arg(c.lines.size()));
    // Nothing of the last series is computed under this file's name.
    form.Button_startClick();
    EXPECT_EQ(form.messages_shown.back(), "Please load data!") << c.name;
    form.run_guarded([&] { form.Button_Step_4Click(); });
    EXPECT_NE(form.messages_shown.back().find("Step 4 needs a series"), std::string::npos);
  }
}

TEST(CalculatorWindow, CellsThatAreNoNumbersAreToldOnceAndAColumnOfNoneRefused) {
  CalculatorFolder folder("junk_cells");
  auto lines = series_lines(50, 2);
  lines[3] = "oops\tword";
  for (auto& line : lines) line = line.substr(0, line.find('\t')) + "\tword";
  const fs::path file = folder.write("junk.txt", lines);
  auto o = options_for(folder, file);
  TForm1 form(o);
  form.Open_file_buttonClick();
  ASSERT_EQ(form.messages_shown.size(), 1u);
  EXPECT_NE(form.messages_shown[0].find("1 of the 50 values of column 1"), std::string::npos)
      << form.messages_shown[0];
  form.Button_column_showClick();  // the same column again: not told twice
  EXPECT_EQ(form.messages_shown.size(), 1u);
  form.Edit_column->setText("2");
  form.run_guarded([&] { form.Button_column_showClick(); });
  ASSERT_EQ(form.messages_shown.size(), 2u);
  EXPECT_NE(form.messages_shown[1].find("No value of column 2"), std::string::npos);
}

// An epoch line of the init file beyond what a training may take would run for ever: START of
// all columns refuses it with its place and computes nothing.
TEST(CalculatorWindow, AllColumnsRefusesAnInitFileOfTooManyEpochs) {
  CalculatorFolder folder("too_many_epochs");
  folder.write_init({"1", "99999999999", "AUTO=NO", "METHOD=5", "N=19625",
                     "Path=" + (kDistCalculator / "MNIST_10").string() + "/"});
  const fs::path file = folder.write("series.txt", series_lines(50, 2));
  auto o = options_for(folder, file);
  TForm1 form(o);
  form.Open_file_buttonClick();
  form.run_guarded([&] { form.Button_start_allClick(); });
  ASSERT_EQ(form.errors_shown.size(), 1u);
  EXPECT_NE(form.errors_shown[0].find("Init.txt, line 2, \"99999999999\" asks for more than the "
                                      "1000000 epochs"),
            std::string::npos)
      << form.errors_shown[0];
  EXPECT_TRUE(form.Memo_Result->toPlainText().isEmpty());
  EXPECT_TRUE(files_in(folder.dir() / "DATA_RESULT").empty());
}

// Step 7 needs Step 2 and then Step 6, and Step 4 needs Step 1. Each refusal names the step to run
// first, counts as a message and not as an error, and leaves the button usable.
TEST(CalculatorWindow, StepsOutOfOrderAreRefusedWithAMessage) {
  CalculatorFolder folder("out_of_order");
  TForm1 form(options_for(folder));
  form.run_guarded([&] { form.Button_Step_7Click(); });
  form.run_guarded([&] { form.Button_Step_4Click(); });
  ASSERT_EQ(form.messages_shown.size(), 2u);
  EXPECT_NE(form.messages_shown[0].find("run Step 2 first"), std::string::npos);
  EXPECT_NE(form.messages_shown[1].find("Step 1"), std::string::npos);
  // With Step 2 done, the next Step 7 gets past the first condition and meets the second one, the
  // missing epoch count.
  form.run_guarded([&] { form.Button_Step_2Click(); });
  form.run_guarded([&] { form.Button_Step_7Click(); });  // no epoch count yet
  ASSERT_EQ(form.messages_shown.size(), 3u);
  EXPECT_NE(form.messages_shown[2].find("run Step 6 first"), std::string::npos);
  EXPECT_TRUE(form.errors_shown.empty());
  EXPECT_TRUE(form.Button_Step_7->isEnabled());
}

TEST(CalculatorWindow, MissingMnistFileGivesAnErrorAndTheWindowStaysUsable) {
  CalculatorFolder folder("missing_mnist");
  const fs::path empty_mnist = folder.dir() / "MNIST_10";
  fs::create_directories(empty_mnist);
  folder.write_init({"1", "1", "AUTO=NO", "METHOD=5", "N=19625", "Path="});
  const fs::path file = folder.write("series.txt", series_lines(100, 1));
  auto o = options_for(folder, file);
  TForm1 form(o);
  form.Open_file_buttonClick();
  form.Edit_epoch->setText("1");
  form.run_guarded([&] { form.Button_startClick(); });
  ASSERT_EQ(form.errors_shown.size(), 1u);
  EXPECT_NE(form.errors_shown[0].find("train-images.idx3-ubyte"), std::string::npos);
  EXPECT_TRUE(form.Memo_Result->toPlainText().isEmpty());
  EXPECT_TRUE(form.Edit_Varkon->text().isEmpty());
  EXPECT_TRUE(form.Button_start->isEnabled());
  EXPECT_TRUE(form.Button_Step_2->isEnabled());
  EXPECT_TRUE(form.engine.datasets_pending());

  // Put the files in place: the same window now computes.
  for (const auto& e : fs::directory_iterator(kDistCalculator / "MNIST_10")) {
    fs::create_symlink(e.path(), empty_mnist / e.path().filename());
  }
  form.run_guarded([&] { form.Button_startClick(); });
  EXPECT_EQ(form.errors_shown.size(), 1u);
  EXPECT_FALSE(form.Edit_Varkon->text().isEmpty());
  EXPECT_EQ(form.Memo_Result->blockCount(), 1);
}

TEST(CalculatorWindow, MissingTPatternIsReportedAndTheRunRefused) {
  CalculatorFolder folder("missing_pattern");
  fs::remove(folder.dir() / "T_pattern" / "T-pattern-3.VM");
  const fs::path file = folder.write("series.txt", series_lines(100, 1));
  auto o = options_for(folder, file);
  TForm1 form(o);
  form.Open_file_buttonClick();
  form.run_guarded([&] { form.Button_startClick(); });
  ASSERT_EQ(form.messages_shown.size(), 2u);
  EXPECT_EQ(form.messages_shown[0], "No File T_pattern\\T-pattern-3.VM");
  EXPECT_NE(form.messages_shown[1].find("T-pattern"), std::string::npos);
  EXPECT_TRUE(form.Memo_Result->toPlainText().isEmpty());
}

// Works through two files as an automatic worker would: a file holding just TURBO gets the fixed
// line "0 0  0", and the series of three columns gets one result line per column.
TEST(CalculatorWindow, OpenAllFilesInAutomaticMode) {
  CalculatorFolder folder("open_all", "AUTO=YES", 2, 1);
  folder.write("DATA/1_Data.txt", {"TURBO"});
  folder.write("DATA/2_Data.txt", series_lines(500, 3));
  TForm1 form(options_for(folder));
  ASSERT_TRUE(form.Timer1->isActive());
  EXPECT_EQ(form.Timer1->interval(), 0);  // no pause: as soon as the event loop runs
  // Called by hand, since the test runs no event loop that would fire the timer.
  form.Timer1Timer();
  EXPECT_FALSE(form.Timer1->isActive());
  EXPECT_TRUE(form.closed);
  EXPECT_FALSE(form.batch_failed);

  EXPECT_EQ(files_in(folder.dir() / "DATA_RESULT"),
            (std::vector<std::string>{"1_Data_Result.txt", "2_Data_Result.txt"}));
  EXPECT_EQ(read_lines(folder.dir() / "DATA_RESULT" / "1_Data_Result.txt"),
            std::vector<std::string>{"0 0  0"});
  const auto result = read_lines(folder.dir() / "DATA_RESULT" / "2_Data_Result.txt");
  ASSERT_EQ(result.size(), 3u);
  for (const auto& line : result) {
    // Result files contain no decimal point, although the options ask for one in the window.
    EXPECT_EQ(line.find('.'), std::string::npos) << line;
    const auto values = read_result_line(line);
    EXPECT_GT(values.first, 0.0) << line;
    EXPECT_GT(values.second, 0.0) << line;
    EXPECT_NE(line.find("  "), std::string::npos) << line;
  }
  const auto last = files_in(folder.dir() / "Results");
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].rfind("last_result_", 0), 0u);
  const auto runs = read_lines(folder.dir() / "Results" / last[0]);
  ASSERT_EQ(runs.size(), 6u);  // two STARTs per column, epochs of init lines 0 and 1
  EXPECT_EQ(runs[0].substr(0, 2), "1\t");
  EXPECT_NE(runs[0].find("\t2\t500\t"), std::string::npos) << runs[0];
  EXPECT_NE(runs[1].find("\t1\t500\t"), std::string::npos) << runs[1];
  EXPECT_EQ(runs[5].substr(0, 2), "3\t");
}

// A failing file is reported by name and gets no result, the batch goes on to the next file, and
// the failure is still remembered in batch_failed when the window closes.
TEST(CalculatorWindow, OneBadFileDoesNotCostTheOthersTheirResults) {
  CalculatorFolder folder("open_all_bad", "AUTO=YES", 1, 1);
  std::vector<std::string> huge;
  // Each value fits in a double, whose limit is about 1.8e308, but the difference between
  // neighbours, 2e308, does not.
  for (int i = 0; i < 300; ++i) huge.push_back(i % 2 ? "1e308" : "-1e308");
  folder.write("DATA/1_Data.txt", huge);
  folder.write("DATA/2_Data.txt", series_lines(300, 1));
  TForm1 form(options_for(folder));
  form.Timer1Timer();
  EXPECT_TRUE(form.closed);
  EXPECT_TRUE(form.batch_failed);
  ASSERT_EQ(form.errors_shown.size(), 1u);
  EXPECT_NE(form.errors_shown[0].find("1_Data.txt"), std::string::npos) << form.errors_shown[0];
  EXPECT_NE(form.errors_shown[0].find("too large"), std::string::npos) << form.errors_shown[0];
  EXPECT_EQ(files_in(folder.dir() / "DATA_RESULT"), std::vector<std::string>{"2_Data_Result.txt"});
}

// Every file a batch wrote: the result files by name, and the contents of the last-result files
// (named by the time of day).
std::pair<std::map<std::string, std::string>, std::multiset<std::string>> written(
    const fs::path& folder) {
  std::map<std::string, std::string> results;
  for (const auto& name : files_in(folder / "DATA_RESULT")) {
    results[name] = read_file_bytes(folder / "DATA_RESULT" / name);
  }
  // A multiset compares contents without regard to order and still counts two equal files as two.
  std::multiset<std::string> runs;
  for (const auto& name : files_in(folder / "Results")) {
    runs.insert(read_file_bytes(folder / "Results" / name));
  }
  return {results, runs};
}

// The window's "Open All Files" is the headless worker's batch: the same files, byte for byte,
// and the same files without a result, which make the automatic batch fail.
TEST(CalculatorWindow, OpenAllFilesWritesWhatTheBatchWritesAlone) {
  CalculatorFolder folder("window_and_batch", "AUTO=YES", 2, 1);
  folder.write("DATA/1_Data.txt", series_lines(300, 2));
  folder.write("DATA/2_Data.txt", {"1", "2"});
  folder.write("DATA/3_Data.txt", {"TURBO"});
  TForm1 form(options_for(folder));
  form.Timer1Timer();
  EXPECT_TRUE(form.closed);
  EXPECT_TRUE(form.batch_failed);
  EXPECT_EQ(form.messages_shown, std::vector<std::string>{"\"2_Data.txt\": File is not correct"});
  EXPECT_EQ(form.batch_summary, "1 of 3 series files got no result file: \"2_Data.txt\"");
  const auto by_window = written(folder.dir());
  EXPECT_EQ(by_window.first.size(), 2u);
  EXPECT_EQ(by_window.second.size(), 1u);

  for (const char* sub : {"DATA_RESULT", "Results"}) {
    fs::remove_all(folder.dir() / sub);
    fs::create_directories(folder.dir() / sub);
  }
  WorkerBatch batch;
  batch.folder = folder.dir();
  batch.init_lines = read_lines(folder.dir() / "Init.txt");
  batch.method = 5;
  batch.files = list_data_files(folder.dir());
  Engine engine(load_reference(folder.dir(), batch.init_lines[5]), 1);
  const BatchOutcome outcome = run_worker_batch(
      batch, [&]() -> Engine& { return engine; }, BatchHooks{});
  EXPECT_EQ(outcome.without_result, std::vector<std::string>{"2_Data.txt"});
  EXPECT_EQ(written(folder.dir()), by_window);
}

// With a window the program would stay open for a file to come; these tests run headless, where
// nobody could give it one, so it ends.
TEST(CalculatorWindow, EmptyDataFolderEndsAHeadlessCalculator) {
  CalculatorFolder folder("open_all_empty", "AUTO=YES");
  TForm1 form(options_for(folder));
  form.Timer1Timer();
  EXPECT_TRUE(form.closed);
  EXPECT_TRUE(form.Open_ALL_file_button->isEnabled());
}

TEST(CalculatorWindow, AllColumnsReusesTheFirstRunAndGivesTheIndependentValues) {
  CalculatorFolder folder("reuse", "AUTO=NO", 3, 2);
  const fs::path file = folder.write("series.txt", series_lines(2000, 2));
  auto o = options_for(folder, file);

  TForm1 reused(o);
  reused.Open_file_buttonClick();
  reused.Button_start_allClick();

  TForm1 independent(o);
  independent.engine.set_training_memo(false);
  independent.Open_file_buttonClick();
  independent.Button_start_allClick();

  EXPECT_EQ(memo_lines(reused.Memo4), memo_lines(independent.Memo4));
  EXPECT_EQ(memo_lines(reused.Memo_Result), memo_lines(independent.Memo_Result));
  EXPECT_EQ(reused.Label_epoch->text(), "Current epoch =2");
  EXPECT_EQ(independent.Label_epoch->text(), "Current epoch =2");
  EXPECT_EQ(reused.Memo4->blockCount(), 2);
}

// Each "START of all columns" writes its own columns: a second run on the same file, and a run
// on a file of other columns after it, give one line per column of the file run, not the
// lines of the runs before (the dialog answers one path, rewritten between the openings).
TEST(CalculatorWindow, EachAllColumnsRunWritesItsOwnColumnsOnly) {
  CalculatorFolder folder("own_columns");
  const fs::path file = folder.write("series.txt", series_lines(300, 2));
  const fs::path result = folder.dir() / "DATA_RESULT" / "series_Result.txt";
  auto o = options_for(folder, file);
  TForm1 form(o);
  form.Open_file_buttonClick();
  form.Button_start_allClick();
  const auto first = read_lines(result);
  ASSERT_EQ(first.size(), 2u);
  form.Button_start_allClick();
  EXPECT_EQ(memo_lines(form.Memo4), first);
  EXPECT_EQ(read_lines(result), first);  // the same series, the same two lines

  folder.write("series.txt", series_lines(300, 3));
  form.Open_file_buttonClick();
  form.Button_start_allClick();
  const auto third = read_lines(result);
  ASSERT_EQ(third.size(), 3u);
  EXPECT_EQ(memo_lines(form.Memo4), third);
  // The record of runs keeps every START of the session, as the result memo shows them.
  EXPECT_EQ(form.Memo_Result->blockCount(), 2 * (2 + 2 + 3));
}

// A STOP during "START of all columns" (in the training of the first column, or once the first
// column is done) ends the run without a result file, which with fewer lines than columns would
// pass for a whole one; the run says so, with where the values computed went, and an earlier
// run's result file is left as it was.
TEST(CalculatorWindow, StopDuringAllColumnsWritesNoResultFileAndSaysSo) {
  struct Case {
    const char* name;
    bool after_first_column;  // else: once the first epoch has begun
    const char* told;
    std::size_t lines;  // in the result memo
  };
  const Case cases[] = {
      {"stop_training", false, "Stopped after 0 of 3 columns", 0},
      {"stop_between", true, "Stopped after 1 of 3 columns", 1},
  };
  for (const Case& c : cases) {
    CalculatorFolder folder(c.name, "AUTO=NO", 2, 2);
    const fs::path file = folder.write("series.txt", series_lines(1000, 3));
    const fs::path earlier = folder.write("DATA_RESULT/series_Result.txt", {"an earlier run's"});
    auto o = options_for(folder, file);
    TForm1 form(o);
    form.Open_file_buttonClick();
    // The click waits in the event queue, looking again each time the window handles events.
    QObject::connect(form.Button11, &QPushButton::clicked, &form, [&] { form.Button11Click(); });
    bool clicked = false;
    std::function<void()> click_when = [&] {
      const bool now = c.after_first_column ? !form.Memo4->toPlainText().isEmpty()
                                            : form.Label_epoch->text() == "Current epoch =1";
      if (now) {
        clicked = true;
        form.Button11->click();
      } else {
        QTimer::singleShot(0, &form, click_when);
      }
    };
    QTimer::singleShot(0, &form, click_when);
    form.Button_start_allClick();
    ASSERT_TRUE(clicked) << c.name;
    EXPECT_EQ(memo_lines(form.Memo4).size(), c.lines) << c.name;
    EXPECT_EQ(memo_lines(form.Memo_Result).size(), 2 * c.lines) << c.name;
    EXPECT_FALSE(form.Stop_flag);
    EXPECT_TRUE(form.Stop_all_flag);
    EXPECT_TRUE(form.Button_start_all->isEnabled());
    EXPECT_EQ(files_in(folder.dir() / "DATA_RESULT"),
              std::vector<std::string>{"series_Result.txt"});
    EXPECT_EQ(read_lines(earlier), std::vector<std::string>{"an earlier run's"}) << c.name;
    ASSERT_EQ(form.messages_shown.size(), 1u) << c.name;
    const std::string& told = form.messages_shown[0];
    EXPECT_EQ(told.rfind("\"series.txt\": " + std::string(c.told), 0), 0u) << told;
    EXPECT_NE(told.find("\"" + earlier.string() + "\" is an earlier run's, left as it was"),
              std::string::npos)
        << told;
    const auto records = files_in(folder.dir() / "Results");
    if (c.lines == 0) {
      EXPECT_TRUE(records.empty()) << c.name;
      EXPECT_TRUE(form.Edit_Varkon->text().isEmpty());
      EXPECT_EQ(form.Edit_Varkon->placeholderText(), "stopped at epoch 1: no value");
    } else {
      ASSERT_EQ(records.size(), 1u) << c.name;
      EXPECT_NE(told.find("the values computed are in \"" +
                          (folder.dir() / "Results" / records[0]).string() + "\""),
                std::string::npos)
          << told;
      EXPECT_FALSE(form.Edit_Varkon->text().isEmpty());  // the first column's last value
    }
  }
}

}  // namespace
}  // namespace varkon
