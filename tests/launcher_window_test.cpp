/*
 * Drives a TForm1 window by calling its button handlers and setting its fields, then checks its
 * labels, picture buffers, recorded messages and the files on disk. Each test builds a
 * LauncherFolder and hands its options to the form, so files the form must find at its start are
 * written before it is constructed. Button6Click opens the folder, Button9Click starts the
 * calculation, and what a finished run leaves is read only after wait_for_the_run. The file
 * kLastFilesName lies outside the per-test folder, so the tests that plant something under that
 * name remove it again. The last tests show the window and compare widget rectangles, all taken in
 * the window's own coordinates.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "common/text_lines.h"
#include "launcher/maps/file_list.h"
#include "launcher/run/thread_executor.h"
#include "launcher/run/worker_folders.h"
#include "launcher/window/Unit1.h"
#include "platform/processes/local_worker_launcher.h"
#include "tests/launcher_window_fixture.h"

namespace varkon::launcher {
namespace {

namespace fs = std::filesystem;

TEST(LauncherWindow, OpensWithItsPagesAndTheTemplateSettings) {
  LauncherFolder f("start_up");
  // Lines of the init file are known by their position: the first goes to Edit17, the second to
  // Edit18 and the sixth to Edit19, while METHOD=4 ticks W1M_4. The file has to exist before the
  // form is constructed below.
  write_lines(f.dir / "Varkon_for_copy" / "Init.txt",
              {"7", "3", "AUTO=YES", "METHOD=4", "N=19625", "Path=/x/"});
  TForm1 form(options_for(f));
  EXPECT_EQ(form.windowTitle(), "Launcher");
  EXPECT_EQ(form.width(), 1230);
  EXPECT_EQ(form.height(), 679);
  EXPECT_EQ(form.PageControl1->tabText(0), "Calculation");
  // A hidden tab keeps its index, which is why "About" is looked up at 2 and not at 1.
  EXPECT_FALSE(form.PageControl1->isTabVisible(1));
  EXPECT_EQ(form.PageControl1->tabText(2), "About");
  EXPECT_EQ(form.Edit17->text(), "7");
  EXPECT_EQ(form.Edit18->text(), "3");
  EXPECT_EQ(form.Edit19->text(), "Path=/x/");
  EXPECT_TRUE(form.W1M_4->isChecked());
  EXPECT_EQ(form.Label9->text(), "-1");
  const auto about = form.Memo14->toPlainText().split('\n');
  // A fatal check, because the lines below index up to about[23] and a shorter text would be read
  // past its end.
  ASSERT_EQ(about.size(), 25);
  EXPECT_EQ(about[0], "Software for calculating Varkon2D  v1.0");
  EXPECT_EQ(about[2], "1.\tRun the program Varkon2D_v1.0\\Launcher.exe");
  // The literal is broken after \x98 on purpose: a hex escape takes in every hex digit that
  // follows, so the A of "All" would become part of it. The bytes are the UTF-8 form of the curly
  // quotes.
  EXPECT_EQ(about[23].toUtf8(), QByteArray("11.\tOption \xE2\x80\x98"
                                           "All+1\xE2\x80\x99 allows to calculate all files "
                                           "from the data folder."));
  // Edits of the MNIST line change the copy only; the file changes at Calculate.
  form.Edit19->setText("Path=/y/");
  EXPECT_EQ(form.Memo5->toPlainText().split('\n')[5], "Path=/y/");
  // Index 5 is the same sixth line in both places: Memo5 already holds /y/ while the file still
  // holds /x/.
  EXPECT_EQ(read_lines(f.dir / "Varkon_for_copy" / "Init.txt")[5], "Path=/x/");
}

TEST(LauncherWindow, AFileListThatCannotBeKeptIsToldAndTheFolderStillOpens) {
  LauncherFolder f("last_files");
  f.matrix("img.txt", 8);
  // The name has to be free first, since create_directory fails when a plain file already has it.
  fs::remove_all(kLastFilesName);
  fs::create_directory(kLastFilesName);  // nothing can be written under that name
  TForm1 form(options_for(f));
  form.Button6Click();
  // Removed before the checks: a failing ASSERT leaves the test at once and would otherwise leave
  // the directory in the way of later tests.
  fs::remove_all(kLastFilesName);
  ASSERT_EQ(form.errors_shown.size(), 1u);
  // The failure to write the list is reported as an error, yet the next check finds the matrix
  // open, so one does not prevent the other.
  EXPECT_NE(form.errors_shown[0].find("Last_files.txt"), std::string::npos) << form.errors_shown[0];
  EXPECT_EQ(form.store->path, f.data / "img.txt");
}

// A list a batch with --images kept may name pictures: the window keeps its text matrices and
// says where pictures are mapped, rather than reading a picture's bytes as text.
TEST(LauncherWindow, AListNamingAPictureOpensItsTextMatricesOnly) {
  LauncherFolder f("last_files_picture");
  f.matrix("img.txt", 8);
  write_lines(f.data / "photo.png", {"\x89PNG"});
  fs::remove_all(kLastFilesName);
  // The picture stands first, so it is the entry the window meets when it opens the list. The
  // matrix in second place shows that the rest of the list stays usable.
  write_lines(kLastFilesName, {(f.data / "photo.png").string(), (f.data / "img.txt").string()});
  TForm1 form(options_for(f));
  form.Button11Click();
  fs::remove_all(kLastFilesName);
  // An empty path means that no matrix was opened in the picture's place; the window does not move
  // on to img.txt by itself.
  EXPECT_TRUE(form.store->path.empty());
  ASSERT_FALSE(form.messages_shown.empty());
  EXPECT_NE(form.messages_shown.back().find("photo.png\" is no text matrix"), std::string::npos)
      << form.messages_shown.back();
  EXPECT_NE(form.messages_shown.back().find("--images"), std::string::npos);
  // Edit4 holds a place in the list counted from 1, and Button7Click opens the file at that place:
  // 2 is img.txt.
  form.Edit4->setText("2");
  form.Button7Click();
  EXPECT_EQ(form.store->path, f.data / "img.txt");
}

// Answers as a cluster's executor would, without running anything.
class NamedExecutor : public platform::WorkerLauncher {
 public:
  explicit NamedExecutor(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  // The one answer that differs between the two names. It is the limit that the Nth test below
  // measures the window against.
  int max_workers() const override { return name_ == "slurm" ? 1000 : 30; }
  void start(const std::vector<fs::path>&, const platform::WorkerLaunch&) override {}
  // Nothing is ever started, so there is never anything to wait for, and take_failures likewise
  // has nothing to hand over.
  int running() override { return 0; }
  std::vector<std::string> take_failures() override { return {}; }
  void cancel() override {}

 private:
  std::string name_;
};

// Asks for 200 in Edit3 under two limits. With "slurm" 200 is below 1000 and stays; with "local"
// it exceeds 30 and is cut to 30.
TEST(LauncherWindow, OnAClusterNthMayGoBeyondThirty) {
  LauncherFolder f("cluster_nth");
  f.matrix("img.txt", 100);
  for (const char* name : {"slurm", "local"}) {
    auto o = options_for(f);
    const fs::path dir = f.dir;
    // Both captures are copies, so the factory does not depend on the loop's locals. The copied
    // name is a pointer to a string literal, which lives as long as the program.
    o.executor = [name, dir] {
      return std::make_unique<WorkerFolderExecutor>(std::make_unique<NamedExecutor>(name), dir);
    };
    TForm1 form(o);
    form.Edit1->setText("5");
    form.Edit3->setText("200");
    form.Button6Click();
    EXPECT_EQ(form.Edit3->text(), std::string(name) == "slurm" ? "200" : "30") << name;
  }
}

TEST(LauncherWindow, CalculateIsRefusedUntilAMatrixIsOpen) {
  LauncherFolder f("refused");
  auto o = options_for(f);
  // With no answer set, asking for a folder yields none, and Button6Click reports "No folder"
  // instead of opening anything.
  o.folder_answer.reset();
  TForm1 form(o);
  form.Edit1->setText("3");  // no matrix yet: nothing is estimated
  form.Button6Click();
  EXPECT_EQ(form.messages_shown.back(), "No folder");
  form.Button9Click();
  EXPECT_NE(form.messages_shown.back().find("Open a matrix file first"), std::string::npos);
  // A refusal must leave the window ready for another try: the button still works and no run is
  // counted as going on.
  EXPECT_TRUE(form.Button9->isEnabled());
  EXPECT_FALSE(form.busy());
}

TEST(LauncherWindow, CalculateRunsTheWorkersAndSavesTheMaps) {
  LauncherFolder f("calculate");
  f.matrix("img.txt", 12);
  TForm1 form(options_for(f));
  set_small_run(form);
  form.Button6Click();
  EXPECT_EQ(form.Label7->text(), "Files=1");
  // The estimate made before the run. The result list further down must have the same number of
  // lines, one for each of the 9 positions.
  EXPECT_EQ(form.Label1->text(), "N_Files=9");
  form.Button9Click();
  // Looked at straight after the click and before the wait, so the controls must already be locked
  // when the handler returns.
  EXPECT_FALSE(form.Button9->isEnabled());
  EXPECT_FALSE(form.Edit1->isEnabled());  // the parameters stay as the run started
  wait_for_the_run(form);
  // The message after << is evaluated only when the check fails, so errors_shown[0] is not touched
  // while the vector is empty.
  ASSERT_TRUE(form.errors_shown.empty()) << form.errors_shown[0];
  EXPECT_TRUE(form.Button9->isEnabled());
  EXPECT_TRUE(form.Edit1->isEnabled());
  EXPECT_EQ(form.Label9->text(), "-1");
  EXPECT_EQ(form.Label43->text(), "Varkon2D(1)");
  EXPECT_TRUE(fs::is_empty(f.dir / "ALL_DATA"));  // the worker folders are gone
  EXPECT_EQ(read_lines(f.dir / "Varkon_for_copy" / "Init.txt")[0], "1");

  // The part of the name that the pictures and maps share. The result list, at index 5 below,
  // spells its parameters differently and so is written out in full.
  const std::string tag = "_Init_CIR_R_12n12_S(6)_R(1)_IC(5)_DL(1)_Nth(2)_Ep1(1)_Ep2(1)_METHOD=1";
  const std::vector<std::string> expected = {
      "img.txt",
      "img_Form" + tag + ".bmp",
      "img_Form" + tag + ".png",
      "img_LI_2D(-1)" + tag + ".txt",
      "img_LI_2D" + tag + ".txt",
      "img_NS_NoRot_RC12n12_S6_2DR1_IC5_CC1_DL1_NP2_Varkon(1)_Varkon(1)_METHOD=1.txt",
      "img_Varkon2D(1)" + tag + ".bmp",
      "img_Varkon2D(1)" + tag + ".png",
      "img_Varkon2D(1)" + tag + ".txt",
  };
  // The comparison depends on order, and the names above stand in byte order: '.' and '(' come
  // before '_', so "img.txt" leads and "LI_2D(-1)" precedes "LI_2D_Init". The indexes 5 and 8 used
  // below rely on it. Of the nine names one is the input, which leaves the eight saved files
  // counted at the end.
  EXPECT_EQ(names_in(f.data), expected);
  const auto list = read_lines(f.data / expected[5]);
  ASSERT_EQ(list.size(), 9u);
  // The first number on a line is a position in the matrix: 1, then 7, a step of S(6) further on.
  EXPECT_EQ(list[0].substr(0, 4), "1 0.");
  EXPECT_EQ(list[1].substr(0, 4), "7 0.");
  const auto map = read_lines(f.data / expected[8]);
  ASSERT_EQ(map.size(), 12u);
  // Eleven tabs separate twelve values, so the map is 12 x 12 like the matrix.
  EXPECT_EQ(std::count(map[0].begin(), map[0].end(), '\t'), 11);
  // Ep1 equal to Ep2: the two entropy maps are one file, saved once.
  EXPECT_EQ(form.saved_files.size(), 8u);
}

// Runs the same matrix and settings once with the fixture's own executor and once with threads,
// and requires equal text results byte for byte.
TEST(LauncherWindow, TheThreadsExecutorGivesTheWindowTheSameMaps) {
  std::map<std::string, std::vector<std::string>> maps;
  for (const std::string kind : {"local", "threads"}) {
    LauncherFolder f("executor_" + kind);
    f.matrix("img.txt", 12);
    auto o = options_for(f);
    if (kind == "threads") {
      // Held by a shared pointer because the factory and the task function inside the executor
      // each keep a copy; the cache lives until the last of them is gone.
      auto reference = std::make_shared<ReferenceCache>(f.dir / "Varkon_for_copy");
      o.executor = [reference] {
        return std::make_unique<ThreadExecutor>(
            2, [reference](const SeriesTask& task) { return (*reference)(task); });
      };
    }
    TForm1 form(o);
    set_small_run(form);
    form.Button6Click();
    form.Button9Click();
    wait_for_the_run(form);
    ASSERT_TRUE(form.errors_shown.empty()) << kind << ": " << form.errors_shown[0];
    for (const auto& name : names_in(f.data)) {
      // Leaves out the pictures and the input itself. What remains is the result list and three
      // maps, the four entries counted below.
      if (name.ends_with(".txt") && name != "img.txt") {
        // Name and content go into one string, so a difference in either makes the final
        // comparison fail.
        maps[kind].push_back(name + "\n" + read_file_bytes(f.data / name));
      }
    }
    // The list and the maps; with Ep1 = Ep2 both entropy maps share one name.
    EXPECT_EQ(maps[kind].size(), 4u) << kind;
  }
  EXPECT_EQ(maps["local"], maps["threads"]);
}

TEST(LauncherWindow, AllPlusOneGoesOnFromTheCurrentFile) {
  LauncherFolder f("all_plus_one");
  f.matrix("a.txt", 8);
  f.matrix("b.txt", 8);
  f.matrix("c.txt", 8);
  TForm1 form(options_for(f));
  set_small_run(form);
  // Has to follow set_small_run, so that this value is the one that stands for the 8 x 8 matrices.
  form.Edit1->setText("8");
  form.Button6Click();
  form.Edit4->setText("2");
  form.Button7Click();
  form.CheckBox1->setChecked(true);
  form.Button9Click();
  wait_for_the_run(form);
  ASSERT_TRUE(form.errors_shown.empty()) << form.errors_shown[0];
  // The chain started at file 2 and moved the number on to 3 for c.txt. There is no fourth file,
  // so it stops there.
  EXPECT_EQ(form.Edit4->text(), "3");
  const auto names = names_in(f.data);
  auto maps_of = [&](const std::string& stem) {
    return std::count_if(names.begin(), names.end(), [&](const std::string& n) {
      // rfind with position 0 tests for a prefix without searching further. Neither the input nor
      // the result list begins this way, so one finished run counts as exactly one.
      return n.rfind(stem + "_Varkon2D(1)", 0) == 0 && n.ends_with(".txt");
    });
  };
  EXPECT_EQ(maps_of("a"), 0);  // before the current file: not run
  EXPECT_EQ(maps_of("b"), 1);
  EXPECT_EQ(maps_of("c"), 1);
  EXPECT_TRUE(form.Button9->isEnabled());
}

TEST(LauncherWindow, UntickingAllPlusOneDuringARunEndsTheChainAfterTheCurrentFile) {
  LauncherFolder f("all_plus_one_stop");
  f.matrix("a.txt", 8);
  f.matrix("b.txt", 8);
  TForm1 form(options_for(f));
  set_small_run(form);
  form.Edit1->setText("8");
  form.Button6Click();
  form.CheckBox1->setChecked(true);
  form.Button9Click();
  // The one control checked here that stays usable during a run; the parameters are locked, as
  // Edit1 shows.
  EXPECT_TRUE(form.CheckBox1->isEnabled());
  EXPECT_FALSE(form.Edit1->isEnabled());
  // Unticked after the run has begun, so the box must be consulted when a file is finished and not
  // only at the start.
  form.CheckBox1->setChecked(false);
  wait_for_the_run(form);
  ASSERT_TRUE(form.errors_shown.empty()) << form.errors_shown[0];
  EXPECT_EQ(form.Edit4->text(), "1");
  const auto names = names_in(f.data);
  // The prefix takes in the underscore, so the input b.txt is not counted, only files that a run
  // of it would have saved.
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& n) { return n.rfind("b_", 0) == 0; }),
            0);
  EXPECT_TRUE(form.Button9->isEnabled());
}

TEST(LauncherWindow, AllPlusOnePassesOverFilesThatAreNoMatrix) {
  LauncherFolder f("all_plus_one_skip");
  f.matrix("a.txt", 8);
  write_lines(f.data / "b.txt", {"1 2", "3 4"});  // too short for a matrix
  f.matrix("c.txt", 8);
  TForm1 form(options_for(f));
  set_small_run(form);
  form.Edit1->setText("8");
  form.Button6Click();
  form.CheckBox1->setChecked(true);
  form.Button9Click();
  // The wait covers the whole chain: a.txt runs, b.txt is turned down with a message, and c.txt
  // still runs. Since the skip is a message and not an error, errors_shown stays empty.
  wait_for_the_run(form);
  ASSERT_TRUE(form.errors_shown.empty()) << form.errors_shown[0];
  ASSERT_FALSE(form.messages_shown.empty());
  EXPECT_NE(form.messages_shown.back().find("b.txt"), std::string::npos);
  const auto names = names_in(f.data);
  for (const char* stem : {"a", "c"}) {
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [&](const std::string& n) {
                              // The underscore after LI_2D keeps out the file named LI_2D(-1),
                              // which would make the count 2 for each matrix.
                              return n.rfind(std::string(stem) + "_LI_2D_", 0) == 0;
                            }),
              1)
        << stem;
  }
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& n) { return n.rfind("b_", 0) == 0; }),
            0);
  EXPECT_TRUE(form.Button9->isEnabled());
}

TEST(LauncherWindow, AWorkerWithoutResultsEndsTheRunWithTheMissingFile) {
  // Two ways of giving no result: the first script ends with success, and the second kills itself
  // by a signal, $$ being the shell's own process number. The success status must not hide the
  // missing file.
  for (const char* stand_in : {"exit 0", "kill -SEGV $$"}) {
    LauncherFolder f("no_results", stand_in);
    f.matrix("img.txt", 12);
    TForm1 form(options_for(f));
    set_small_run(form);
    form.Button6Click();
    form.Button9Click();
    wait_for_the_run(form);
    // One error for the whole run, even though none of its positions got a result.
    ASSERT_EQ(form.errors_shown.size(), 1u) << stand_in;
    EXPECT_NE(form.errors_shown[0].find("1_Data_Result.txt"), std::string::npos)
        << form.errors_shown[0];
    // No worker computed anything: there is nothing for a resume to keep, and the error says
    // so instead of offering one.
    EXPECT_EQ(form.errors_shown[0].find("Tick \"Resume the last run\""), std::string::npos)
        << form.errors_shown[0];
    EXPECT_NE(form.errors_shown[0].find("\"Resume the last run\" has nothing to keep"),
              std::string::npos)
        << form.errors_shown[0];
    EXPECT_TRUE(form.run_failed);
    // Also in the window, where it stays once the box is gone.
    EXPECT_NE(form.Run_status->toPlainText().toStdString().find("1_Data_Result.txt"),
              std::string::npos)
        << form.Run_status->toPlainText().toStdString();
    EXPECT_TRUE(form.Button9->isEnabled());
    EXPECT_TRUE(form.Edit1->isEnabled());
    EXPECT_EQ(form.Label9->text(), "-1");
    // The worker folders stay for a look; the next Calculate clears them first.
    EXPECT_TRUE(fs::exists(f.dir / "ALL_DATA" / "1_Potok" / "DATA" / "1_Data.txt"));
    // Only the input is left beside the matrix: a run without results saves no partial maps there.
    EXPECT_EQ(names_in(f.data), std::vector<std::string>{"img.txt"});
  }
}

// A folder with pictures and arrays beside its matrix: the window lists the matrix, and says
// how many files it passed over and which programs map them.
TEST(LauncherWindow, AFolderTellsWhatItsListPassesOver) {
  LauncherFolder f("passed_over");
  f.matrix("img.txt", 8);
  write_lines(f.data / "photo.png", {"\x89PNG"});
  write_lines(f.data / "array.npy", {"\x93NUMPY"});
  TForm1 form(options_for(f));
  form.Button6Click();
  EXPECT_EQ(form.store->path, f.data / "img.txt");
  // The list holds a single line, so the picture and the array are passed over before the list is
  // shown and not merely refused when opened.
  EXPECT_EQ(form.Memo3->toPlainText().toStdString(), (f.data / "img.txt").string());
  const std::string status = form.Run_status->toPlainText().toStdString();
  EXPECT_NE(status.find("2 files of the folder"), std::string::npos) << status;
  EXPECT_NE(status.find("Launcher --folder DIR --images"), std::string::npos) << status;
  EXPECT_NE(status.find("varkon map"), std::string::npos) << status;
}

TEST(LauncherWindow, ARefusedPlanEndsCalculateWithItsReason) {
  LauncherFolder f("refused_plan");
  f.matrix("img.txt", 8);
  TForm1 form(options_for(f));
  form.Button6Click();
  form.Edit6->setText("0");
  form.Button9Click();
  ASSERT_EQ(form.errors_shown.size(), 1u);
  // The reason starts with the parameter at fault: R is what Edit6 sets, and it was given 0.
  EXPECT_EQ(form.errors_shown[0].rfind("R=", 0), 0u);
  EXPECT_TRUE(form.Button9->isEnabled());
  // There is no wait before this check, because the plan is refused inside Button9Click itself.
  EXPECT_FALSE(form.busy());
}

// A run that ends without its maps leaves none of the last run's on screen as if they were its
// own, and says why beside "Calculate".
TEST(LauncherWindow, ARunWithoutMapsClearsTheLastRunsAndSaysWhy) {
  LauncherFolder f("cleared");
  f.matrix("img.txt", 12);
  TForm1 form(options_for(f));
  set_small_run(form);
  form.Button6Click();
  form.Button9Click();
  wait_for_the_run(form);
  ASSERT_TRUE(form.errors_shown.empty()) << form.errors_shown[0];
  ASSERT_EQ(form.Label43->text(), "Varkon2D(1)");
  // Blank means that each byte is zero, which is black. An image without pixels counts as blank
  // too.
  auto blank = [](const RgbImage& image) {
    return std::all_of(image.rgb.begin(), image.rgb.end(), [](auto v) { return v == 0; });
  };
  // Proves that the first run drew something; without it the blank checks below would also pass if
  // no map had ever been drawn.
  ASSERT_FALSE(blank(form.image_buffers[2]));

  form.Edit6->setText("0");  // a plan that cannot run
  form.Button9Click();
  ASSERT_EQ(form.errors_shown.size(), 1u);
  EXPECT_EQ(form.Run_status->toPlainText().toStdString(), form.errors_shown[0]);
  // Buffers 2 to 5 are the maps. Buffer 1 holds the picture of the matrix, which is still open, so
  // it is not expected to be blank.
  for (int b = 2; b <= 5; ++b) EXPECT_TRUE(blank(form.image_buffers[std::size_t(b)])) << b;
  EXPECT_EQ(form.Label43->text(), "Varkon2D");
  EXPECT_EQ(form.Label48->text(), "Varkon2D");
  for (QLabel* l : {form.Label16, form.Label17, form.Label18, form.Label19, form.Label20,
                    form.Label21, form.Label22, form.Label23}) {
    EXPECT_EQ(l->text(), "0");
  }
  EXPECT_EQ(form.Label12->text(), "Time=");
}

// ---- The pictures' places ---------------------------------------------------------------------

QRect in_window(const QWidget* w, const QWidget* window) {
  // mapTo needs `window` to be an ancestor of `w`. Going through one common window makes
  // rectangles of widgets with different parents comparable.
  return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

// Written as "x,y WxH", for example "10,20 400x400", so that a failed comparison can be read
// directly.
std::string text_of(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
         "x" + std::to_string(r.height());
}

struct Box {
  const char* name;
  // A pointer to member, so that one constant table serves any form: `form.*b.box` picks that
  // form's own box.
  PaintBox* TForm1::*box;
  // The side in pixels at the opening size, and also the measure by which expect_pictures_whole
  // scales its minimum.
  int side;
};
const Box kBoxes[] = {
    {"PaintBox1", &TForm1::PaintBox1, 400}, {"PaintBox2", &TForm1::PaintBox2, 400},
    {"PaintBox3", &TForm1::PaintBox3, 170}, {"PaintBox4", &TForm1::PaintBox4, 170},
    {"PaintBox5", &TForm1::PaintBox5, 170},
};

// A window as the user first sees it: shown at its opening size with a matrix open.
void open_and_show(TForm1& form) {
  form.Button6Click();
  form.show();
  // Geometry is settled by events after show(), so rectangles read before this could be out of
  // date.
  QApplication::processEvents();
}

// Every picture square, at least `least` pixels a side, and whole: no widget it lies in cuts it
// off, the window included, and none beside it covers any of it.
void expect_pictures_whole(TForm1& form, int least) {
  const auto page_widgets = form.TabSheet1->findChildren<QWidget*>();
  for (const Box& b : kBoxes) {
    SCOPED_TRACE(b.name);
    PaintBox* box = form.*b.box;
    EXPECT_EQ(box->width(), box->height());
    // `least` is given for a box of side 400 and scaled for the others. With 250, the small boxes
    // need 250 * 170 / 400 = 106 pixels, rounded down.
    EXPECT_GE(box->width(), least * b.side / 400);
    // Climbs to the window itself, whose parent is null. A box can lie inside its direct parent
    // and still be cut off by a widget further out.
    for (QWidget* outer = box->parentWidget(); outer != nullptr; outer = outer->parentWidget()) {
      EXPECT_TRUE(outer->rect().contains(QRect(box->mapTo(outer, QPoint(0, 0)), box->size())))
          << "cut off by a " << outer->metaObject()->className();
    }
    const QRect picture = in_window(box, &form);
    std::string covering;
    for (QWidget* other : page_widgets) {
      // Ancestors necessarily overlap the box they contain, and hidden widgets cover nothing;
      // whatever else overlaps counts as covering.
      if (other == box || other->isAncestorOf(box) || !other->isVisible()) continue;
      if (in_window(other, &form).intersects(picture)) {
        covering += std::string(other->metaObject()->className()) + " at " +
                    text_of(in_window(other, &form)) + "; ";
      }
    }
    // Overlaps are gathered in one string, so a failure names each covering widget with its place
    // and not just the first.
    EXPECT_EQ(covering, "") << "over " << text_of(picture);
  }
}

TEST(LauncherWindow, AtTheOpeningSizeEveryPictureShowsWhole) {
  LauncherFolder f("pictures_whole");
  f.matrix("img.txt", 12);
  TForm1 form(options_for(f));
  open_and_show(form);
  // The controls fit as they are: the window did not have to grow to hold them.
  EXPECT_EQ(form.width(), 1230);
  EXPECT_EQ(form.height(), 679);
  for (const Box& b : kBoxes) EXPECT_EQ((form.*b.box)->size(), QSize(b.side, b.side)) << b.name;
  expect_pictures_whole(form, 400);
}

// The window fits a 1024 x 768 screen (with room for a window manager's frame and a panel),
// and its maps grow with it, whole at every size, and drawn for the size they have.
TEST(LauncherWindow, TheWindowFitsASmallScreenAndItsMapsGrowWithIt) {
  LauncherFolder f("pictures_grow");
  f.matrix("img.txt", 12);
  TForm1 form(options_for(f));
  open_and_show(form);
  // Takes the larger of the layout's hint and the explicit minimum, separately for width and
  // height, as either can be the one that binds.
  const QSize least = form.minimumSizeHint().expandedTo(form.minimumSize());
  EXPECT_LE(least.width(), 1024 - 16);
  EXPECT_LE(least.height(), 768 - 80);
  const struct {
    QSize size;
    // The minimum for the two large boxes; 600 asks for 600 * 170 / 400 = 255 in the small ones.
    int least_side;
  } sizes[] = {{least, 250}, {{1016, 688}, 250}, {{1230, 679}, 400}, {{1920, 1040}, 600}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s.size.width()) + "x" + std::to_string(s.size.height()));
    form.resize(s.size);
    QApplication::processEvents();
    // Handling a resize can post further events, so a second pass lets the layout settle before
    // anything is measured.
    QApplication::processEvents();
    // Fails if the layout forced the window larger than the size asked for.
    EXPECT_EQ(form.size(), s.size);
    expect_pictures_whole(form, s.least_side);
    // The matrix picture is drawn for the box: 12 cells of whole pixels, centred.
    const int side = form.PaintBox1->width();
    // Integer division drops the remainder: a box of 400 gives 400 / 12 = 33 pixels a cell and a
    // picture 396 wide.
    EXPECT_EQ(form.image_buffers[1].width, side / 12 * 12);
    EXPECT_EQ(form.image_buffers[1].height, side / 12 * 12);
  }
}

TEST(LauncherWindow, TextsThatChangeDuringARunMoveNothing) {
  LauncherFolder f("nothing_moves");
  f.matrix("img.txt", 12);
  TForm1 form(options_for(f));
  open_and_show(form);
  // Captures the form by reference and measures afresh at each call, so the same list can be taken
  // before, during and after the texts change.
  auto places = [&] {
    std::vector<std::string> rects;
    for (const Box& b : kBoxes) {
      rects.push_back(std::string(b.name) + " " + text_of(in_window(form.*b.box, &form)));
    }
    rects.push_back("Calculate " + text_of(in_window(form.Button9, &form)));
    rects.push_back("window " + std::to_string(form.width()) + "x" + std::to_string(form.height()));
    return rects;
  };
  const std::vector<std::string> before = places();
  const std::vector<std::pair<QLabel*, QString>> during_the_run = {
      {form.Label12, "Time= (calculators: local)"},
      {form.Label28, "Int_count=... building the kernel, 100%"},
      {form.Label1,
       "N_Files=123456\nS= gives 123456 kernel positions; at most 100000 fit: choose a larger "
       "step"},
      {form.Label27, "-123456"},
      {form.Label8, "/a/folder/with/a/long/name/and/another/one/below/it/and/yet/another/img.txt"},
      {form.Label7, "Files=123456"},
      {form.Label43, "Varkon2D(1000)"},
      {form.Label48, "Varkon2D(1000)"},
      {form.Label16, "-12345.678"},
      {form.Label17, "12345.678"},
      {form.Label18, "-12345.678"},
      {form.Label19, "12345.678"},
      {form.Label22, "-12345.678"},
      {form.Label23, "12345.678"},
  };
  std::vector<QString> opening_texts;
  for (const auto& [l, text] : during_the_run) {
    // Stored in the order of during_the_run, because the loop that restores them pairs the two by
    // index.
    opening_texts.push_back(l->text());
    l->setText(text);
  }
  // The run's status at its longest: a resume's notes, then an error naming twenty positions
  // and thirty calculators.
  std::string status = "resumed: 12 of 49 positions kept from the run before\n";
  status +=
      "The result file of position 1, \"/a/long/folder/ALL_DATA/1_Potok/DATA_RESULT/"
      "1_Data_Result.txt\", is missing\n49 positions have no result:";
  for (int t = 1; t <= 20; ++t) status += " " + std::to_string(t);
  for (int k = 1; k <= 30; ++k) {
    status +=
        "\nWorker /a/long/folder/ALL_DATA/" + std::to_string(k) + "_Potok/Varkon: exit status 1";
  }
  form.Run_status->setPlainText(QString::fromStdString(status));
  // Changed texts may only ask for a new layout; running the events lets it happen, so that a
  // shift would show in the comparison.
  QApplication::processEvents();
  EXPECT_EQ(places(), before);
  // The labels keep their whole texts, however little of them shows.
  for (const auto& [l, text] : during_the_run) EXPECT_EQ(l->text(), text);

  // Short texts again, as at the run's end: the window is no wider than it opened.
  for (std::size_t i = 0; i < during_the_run.size(); ++i) {
    during_the_run[i].first->setText(opening_texts[i]);
  }
  // Comes after the loop, which also restores Label12 and would overwrite this text.
  form.Label12->setText("Time[min]=0.03");
  QApplication::processEvents();
  EXPECT_EQ(places(), before);
}

}  // namespace
}  // namespace varkon::launcher
