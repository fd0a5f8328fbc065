// The Launcher's window on a real X server, as a person at the desk meets it: its runs start
// calculators with windows of their own, a message box is a real window that waits, and the
// fonts are those of the desktop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "launcher/maps/grey_image.h"
#include "platform/window/message_box.h"
#include "tests/launcher_window_fixture.h"
#include "tests/x_server_windows.h"

namespace varkon::launcher {
namespace {

// Runs the window's events until `done` or `seconds` have passed.
template <typename Done>
void run_events_until(Done&& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Whether the label shows its whole text on one line: wide enough for it, and cut off by none
// of the widgets it lies in.
bool shows_whole(const QLabel* label) {
  if (label->contentsRect().width() <
      QFontMetrics(label->font()).horizontalAdvance(label->text())) {
    return false;
  }
  for (const QWidget* outer = label->parentWidget(); outer != nullptr;
       outer = outer->parentWidget()) {
    if (!outer->rect().contains(QRect(label->mapTo(outer, QPoint(0, 0)), label->size()))) {
      return false;
    }
  }
  return true;
}

// How wide the text on the screen is where the label lies, in pixels from the first column
// whose colour differs from the label's background to the last: what a person sees, taken
// from the X server's own picture of the screen.
int ink_width_on_screen(const QLabel* label) {
  QApplication::processEvents();
  const QPoint at = label->mapToGlobal(QPoint(0, 0));
  const QImage shot = QGuiApplication::primaryScreen()
                          ->grabWindow(0, at.x(), at.y(), label->width(), label->height())
                          .toImage();
  if (shot.isNull()) return -1;
  // The background is the colour most of the label shows: a title covers little of it.
  std::map<QRgb, int> counts;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) ++counts[shot.pixel(x, y)];
  }
  const QRgb background =
      std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
      })->first;
  int first = -1;
  int last = -1;
  for (int x = 0; x < shot.width(); ++x) {
    for (int y = 0; y < shot.height(); ++y) {
      if (shot.pixel(x, y) != background) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  }
  return first < 0 ? 0 : last - first + 1;
}

// A run whose every position fails: nine positions of values too large for the network. Each
// calculator has a window and meets the error in automatic mode; none may wait for a click, and
// the window says which positions got nothing, as the headless batch does.
TEST(LauncherOnX, ARunWhoseEveryPositionFailsSaysWhichAndEndsWithoutAClick) {
  LauncherFolder f("x_too_large");
  std::vector<std::string> lines;
  for (int i = 0; i < 12; ++i) {
    std::string line;
    for (int j = 0; j < 12; ++j)
      line += (j > 0 ? " " : "") + std::string((i + j) % 2 ? "-1.7E308" : "1.7E308");
    lines.push_back(line);
  }
  write_lines(f.data / "huge.txt", lines);
  BoxClicker clicker;
  TForm1 form(options_for(f));
  set_small_run(form);
  form.show();
  form.Button6Click();
  const std::size_t clicks_before = clicker.texts.size();
  form.Button9Click();
  wait_for_the_run(form);
  EXPECT_EQ(clicker.texts.size(), clicks_before) << clicker.texts.back();
  ASSERT_EQ(form.errors_shown.size(), 1u);
  const std::string& error = form.errors_shown[0];
  EXPECT_NE(error.find("9 positions have no result: 1 2 3 4 5 6 7 8 9"), std::string::npos)
      << error;
  EXPECT_NE(error.find("exit status 1"), std::string::npos) << error;  // each worker's status
  // And why, as the calculators recorded it.
  EXPECT_NE(error.find("could not compute it: The series values are too large for the network"),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("9 of them failed in their calculators"), std::string::npos) << error;
  // Nothing was computed: no resume is offered, and what would help is said.
  EXPECT_EQ(error.find("Tick \"Resume the last run\""), std::string::npos) << error;
  EXPECT_NE(error.find("\"Removing constant\""), std::string::npos) << error;
  // In the window, where it stays once the box is gone.
  EXPECT_NE(form.Run_status->toPlainText().toStdString().find(error.substr(0, 40)),
            std::string::npos)
      << form.Run_status->toPlainText().toStdString();
  EXPECT_TRUE(form.Button9->isEnabled());
  // The box that tells it holds nothing up: the run has ended while it is open.
  const auto boxes = open_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(boxes[0]->isModal());
  boxes[0]->close();
}

// Positions that fail while others compute: the failures are told as they happen, beside the
// count of positions finished, and the run that ends offers to keep what was computed.
TEST(LauncherOnX, FailuresAreToldAsTheyHappen) {
  LauncherFolder f("x_failing");
  std::vector<std::string> lines;
  for (int i = 1; i <= 12; ++i) {
    std::string line;
    for (int j = 1; j <= 12; ++j) {
      line += (j > 1 ? " " : "") + std::string(i <= 3 ? ((i + j) % 2 ? "-1.7E308" : "1.7E308")
                                                      : std::to_string((i * 7 + j * 3) % 11));
    }
    lines.push_back(line);
  }
  write_lines(f.data / "half.txt", lines);
  BoxClicker clicker;
  TForm1 form(options_for(f));
  set_small_run(form);
  form.Edit3->setText("1");  // one calculator: positions 1-3 fail, then 4-9 take their time
  form.show();
  form.Button6Click();
  form.Button9Click();
  std::string failing;
  run_events_until(
      [&] {
        const std::string status = form.Run_status->toPlainText().toStdString();
        if (failing.empty() && status.find("failed so far") != std::string::npos) failing = status;
        return !form.busy();
      },
      240);
  ASSERT_FALSE(form.busy());
  EXPECT_NE(failing.find(" failed so far; the first, position 1: "), std::string::npos) << failing;
  EXPECT_NE(failing.find("too large for the network"), std::string::npos) << failing;
  EXPECT_NE(failing.find(" of 9 positions finished"), std::string::npos) << failing;
  ASSERT_EQ(form.errors_shown.size(), 1u);
  EXPECT_NE(form.errors_shown[0].find("3 positions have no result: 1 2 3"), std::string::npos)
      << form.errors_shown[0];
  EXPECT_NE(form.errors_shown[0].find("Tick \"Resume the last run\""), std::string::npos)
      << form.errors_shown[0];
}

// The window's run tells its progress as the headless batch does, in a place that moves nothing.
TEST(LauncherOnX, AWindowRunShowsItsProgressAsItGoes) {
  LauncherFolder f("x_progress");
  BoxClicker clicker;
  f.matrix("img.txt", 12);
  TForm1 form(options_for(f));
  set_small_run(form);
  form.Edit3->setText("1");  // one calculator: the positions finish one by one
  form.show();
  form.Button6Click();
  QApplication::processEvents();
  const QRect map_place(form.PaintBox2->mapTo(&form, QPoint(0, 0)), form.PaintBox2->size());
  form.Button9Click();
  std::set<std::string> seen;
  run_events_until(
      [&] {
        seen.insert(form.Run_status->toPlainText().toStdString());
        return !form.busy();
      },
      240);
  ASSERT_FALSE(form.busy());
  ASSERT_TRUE(form.errors_shown.empty()) << form.errors_shown[0];
  std::set<std::string> progress;
  for (const std::string& text : seen) {
    if (text.find("positions finished") != std::string::npos)
      progress.insert(text.substr(0, text.find(',')));
  }
  // "0 of 9 positions finished", ... : at least the start, one step and the end.
  EXPECT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.count("0 of 9 positions finished"), 1u);
  EXPECT_EQ(progress.count("9 of 9 positions finished"), 1u);
  bool estimated = false;
  for (const std::string& text : seen) estimated |= text.find(" left") != std::string::npos;
  EXPECT_TRUE(estimated) << "no estimate of the time left was shown";
  EXPECT_EQ(QRect(form.PaintBox2->mapTo(&form, QPoint(0, 0)), form.PaintBox2->size()), map_place);
}

// A run cut short (its window closed with results in the worker area) and resumed: the resumed
// run says how many positions it kept, as the batch's --resume does.
TEST(LauncherOnX, AResumedWindowRunSaysWhatItKept) {
  LauncherFolder f("x_resume");
  BoxClicker clicker;
  f.matrix("img.txt", 12);
  {
    TForm1 first(options_for(f));
    set_small_run(first);
    first.Edit3->setText("1");
    first.show();
    first.Button6Click();
    first.Button9Click();
    run_events_until(
        [&] { return !first.busy() || (first.run && first.run->results_so_far() >= 2); }, 240);
    ASSERT_TRUE(first.busy()) << "the run ended before it could be cut short";
  }  // closed: its calculators end with it
  TForm1 form(options_for(f));
  set_small_run(form);
  form.Edit3->setText("1");
  form.show();
  form.Button6Click();
  form.CheckBox_resume->setChecked(true);
  form.Button9Click();
  std::string during;
  run_events_until(
      [&] {
        if (during.empty() && form.run && form.run->started()) {
          during = form.Run_status->toPlainText().toStdString();
        }
        return !form.busy();
      },
      240);
  ASSERT_TRUE(form.errors_shown.empty()) << form.errors_shown[0];
  EXPECT_NE(during.find("resumed: "), std::string::npos) << during;
  EXPECT_NE(during.find(" of 9 positions kept from the run before"), std::string::npos) << during;
  EXPECT_EQ(during.find("resumed: 0 of"), std::string::npos) << during;
  EXPECT_NE(form.Run_status->toPlainText().toStdString().find("resumed: "), std::string::npos);
  EXPECT_EQ(form.Label43->text(), "Varkon2D(1)");
}

// "No calculator windows": the run's calculators compute headless, no window of theirs
// ever reaches the screen, and the maps are those the calculators with windows give. The choice
// is kept in the template's init file, and the next window opens with it.
TEST(LauncherOnX, CalculatorsWithoutWindowsGiveTheSameMaps) {
  std::map<bool, std::vector<std::string>> maps;
  std::map<bool, int> most_seen;
  for (const bool windowless : {false, true}) {
    LauncherFolder f(windowless ? "x_windowless" : "x_windows");
    BoxClicker clicker;
    f.matrix("img.txt", 12);
    TForm1 form(options_for(f));
    set_small_run(form);
    form.show();
    form.Button6Click();
    EXPECT_FALSE(form.CheckBox_windowless->isChecked());  // windows, unless told otherwise
    form.CheckBox_windowless->setChecked(true);
    form.CheckBox_windowless->setChecked(windowless);
    form.Button9Click();
    int most = 0;
    run_events_until(
        [&] {
          most = std::max(most, calculator_windows_on_the_server());
          return !form.busy();
        },
        240);
    ASSERT_FALSE(form.busy());
    ASSERT_TRUE(form.errors_shown.empty()) << form.errors_shown[0];
    most_seen[windowless] = most;
    for (const auto& name : names_in(f.data)) {
      if (name.ends_with(".txt") && name != "img.txt") {
        maps[windowless].push_back(name + "\n" + read_file_bytes(f.data / name));
      }
    }
    EXPECT_EQ(maps[windowless].size(), 4u);
    const auto init = read_lines(f.dir / "Varkon_for_copy" / "Init.txt");
    ASSERT_EQ(init.size(), 7u);
    EXPECT_EQ(init[6], windowless ? "WINDOWS=NO" : "WINDOWS=YES");
    TForm1 next(options_for(f));
    EXPECT_EQ(next.CheckBox_windowless->isChecked(), windowless);
  }
  EXPECT_GT(most_seen[false], 0) << "no calculator window was seen: the look-out sees nothing";
  EXPECT_EQ(most_seen[true], 0);
  EXPECT_EQ(maps[false], maps[true]);
}

// At the opening size, and after a run, every title and label of the pictures shows its whole
// text.
TEST(LauncherOnX, TheMapsTitlesShowWhole) {
  LauncherFolder f("x_titles");
  BoxClicker clicker;
  f.matrix("img.txt", 12);
  TForm1 form(options_for(f));
  set_small_run(form);
  form.show();
  form.Button6Click();
  QApplication::processEvents();
  ASSERT_EQ(form.size(), QSize(1230, 679));
  auto check = [&](const char* when) {
    for (QLabel* l : {form.Label43, form.Label48, form.Label44, form.Label45, form.Label14,
                      form.Label15, form.Label16, form.Label17, form.Label18, form.Label19,
                      form.Label20, form.Label21, form.Label22, form.Label23}) {
      EXPECT_TRUE(shows_whole(l)) << when << ": \"" << l->text().toStdString() << "\" in "
                                  << l->contentsRect().width() << " pixels";
    }
    // The titles as the screen shows them: as wide as their whole text is drawn (a glyph's
    // side bearings aside), not cut at the edge of the map or by an ellipsis.
    for (QLabel* l : {form.Label43, form.Label48, form.Label44, form.Label45}) {
      const int whole = QFontMetrics(l->font()).horizontalAdvance(l->text());
      EXPECT_GE(ink_width_on_screen(l), whole - 4)
          << when << ": \"" << l->text().toStdString() << "\" is drawn " << whole << " wide";
    }
  };
  check("at the opening");
  form.Button9Click();
  wait_for_the_run(form);
  ASSERT_TRUE(form.errors_shown.empty()) << form.errors_shown[0];
  QApplication::processEvents();
  EXPECT_EQ(form.Label48->text(), "Varkon2D(1)");
  check("after a run");
  // As large as the screen, as a maximised window is.
  form.resize(QGuiApplication::primaryScreen()->availableGeometry().size());
  QApplication::processEvents();
  check("as large as the screen");
}

// ---- What the maps draw, and what a run leaves -------------------------------------------------

// The grey levels of a picture (its red, as every pixel is grey).
std::set<int> grey_levels(const RgbImage& image) {
  std::set<int> levels;
  for (std::size_t p = 0; p < image.rgb.size(); p += 3) levels.insert(image.rgb[p]);
  return levels;
}
std::set<int> grey_levels(const QImage& image) {
  std::set<int> levels;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) levels.insert(qRed(image.pixel(x, y)));
  }
  return levels;
}

// What the X server shows of a picture of `box`: its image, where the box centres it.
QImage on_screen(const PaintBox* box, const RgbImage& image) {
  QApplication::processEvents();
  const QPoint at = box->mapToGlobal(
      QPoint((box->width() - image.width) / 2, (box->height() - image.height) / 2));
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, at.x(), at.y(), image.width, image.height)
      .toImage();
}

// A matrix file of `rows` x `cols`, cell (i, j) = value(i, j) as %.17g writes it.
template <typename Value>
void write_matrix_file(const fs::path& path, int rows, int cols, Value value) {
  std::vector<std::string> lines;
  for (int i = 1; i <= rows; ++i) {
    std::string line;
    for (int j = 1; j <= cols; ++j) {
      char text[32];
      std::snprintf(text, sizeof text, "%.17g", double(value(i, j)));
      line += (j > 1 ? " " : "") + std::string(text);
    }
    lines.push_back(line);
  }
  write_lines(path, lines);
}

// The saved picture of the main map, read back.
QImage saved_map_picture(const fs::path& folder) {
  for (const auto& name : names_in(folder)) {
    if (name.find("_Varkon2D(") != std::string::npos && name.ends_with(".png")) {
      return QImage(QString::fromStdString((folder / name).string()));
    }
  }
  return {};
}

// Shows the window, opens the folder's first file and runs the page's settings to the end.
void open_and_run(TForm1& form) {
  form.show();
  form.Button6Click();
  form.Button9Click();
  wait_for_the_run(form);
  ASSERT_TRUE(form.errors_shown.empty()) << form.errors_shown[0];
}

// A constant matrix: every position has the same entropy, and the averages over the kernels'
// cover differ by the rounding of their sums only. Every map of the window, on screen too, and
// the saved picture are one grey.
TEST(LauncherOnX, AConstantMatrixsMapsAreOneGrey) {
  LauncherFolder f("x_constant");
  write_matrix_file(f.data / "flat.txt", 48, 48, [](int, int) { return 0.5; });
  BoxClicker clicker;
  TForm1 form(options_for(f));
  set_small_run(form);
  form.Edit6->setText("2");
  form.Edit1->setText("8");
  ASSERT_NO_FATAL_FAILURE(open_and_run(form));
  PaintBox* boxes[] = {nullptr,        nullptr,        form.PaintBox2,
                       form.PaintBox3, form.PaintBox4, form.PaintBox5};
  for (int b = 2; b <= 5; ++b) {
    const RgbImage& image = form.image_buffers[std::size_t(b)];
    EXPECT_EQ(image.width % 48, 0) << b;  // whole pixels a cell
    EXPECT_EQ(grey_levels(image).size(), 1u) << b;
    EXPECT_EQ(grey_levels(on_screen(boxes[b], image)).size(), 1u) << b;
  }
  const QImage saved = saved_map_picture(f.data);
  ASSERT_FALSE(saved.isNull());
  EXPECT_EQ(saved.size(), QSize(384, 384));  // 8 pixels a cell, none of 9
  EXPECT_EQ(grey_levels(saved).size(), 1u);
}

// A matrix of +-1.7E308, whose max - min overflows, and one of 30 x 60: the window draws each
// as it is, the second at 1:2 in the window and in the saved picture.
TEST(LauncherOnX, ExtremeAndOblongMatricesAreDrawnAsTheyAre) {
  LauncherFolder f("x_extreme");
  write_matrix_file(f.data / "a_huge.txt", 12, 12,
                    [](int i, int j) { return (i + j) % 2 ? -1.7e308 : 1.7e308; });
  write_matrix_file(f.data / "b_oblong.txt", 30, 60, [](int i, int j) { return (i * 7 + j) % 11; });
  BoxClicker clicker;
  TForm1 form(options_for(f));
  set_small_run(form);
  form.show();
  form.Button6Click();
  ASSERT_EQ(form.store->path, f.data / "a_huge.txt");
  EXPECT_EQ(grey_levels(form.image_buffers[1]), (std::set<int>{0, 255}));
  EXPECT_EQ(grey_levels(on_screen(form.PaintBox1, form.image_buffers[1])), (std::set<int>{0, 255}));

  form.Edit4->setText("2");
  form.Button7Click();
  ASSERT_EQ(form.store->path, f.data / "b_oblong.txt");
  EXPECT_EQ(form.image_buffers[1].width, 2 * form.image_buffers[1].height);
  form.Button9Click();
  wait_for_the_run(form);
  ASSERT_TRUE(form.errors_shown.empty()) << form.errors_shown[0];
  for (int b = 1; b <= 5; ++b) {
    const RgbImage& image = form.image_buffers[std::size_t(b)];
    EXPECT_EQ(image.width, 2 * image.height) << b;
    EXPECT_EQ(image.width % 60, 0) << b;
  }
  const QImage saved = saved_map_picture(f.data);
  ASSERT_FALSE(saved.isNull());
  EXPECT_EQ(saved.size(), QSize(360, 180));
}

// Opening another file leaves nothing of the last one's run: its maps, legends, time, status
// and saved files go.
TEST(LauncherOnX, OpeningASecondFileClearsTheFirstsRun) {
  LauncherFolder f("x_second_file");
  f.matrix("a.txt", 12);
  f.matrix("b.txt", 12);
  BoxClicker clicker;
  TForm1 form(options_for(f));
  set_small_run(form);
  ASSERT_NO_FATAL_FAILURE(open_and_run(form));
  ASSERT_NE(form.Label12->text(), "Time=");
  ASSERT_NE(form.Saved_files->text(), "");
  ASSERT_TRUE(form.Button_saved_folder->isEnabled());
  ASSERT_GT(grey_levels(form.image_buffers[2]).size(), 1u);

  form.Edit4->setText("2");
  form.Button7Click();
  ASSERT_EQ(form.store->path, f.data / "b.txt");
  for (int b = 2; b <= 5; ++b) {
    EXPECT_EQ(grey_levels(form.image_buffers[std::size_t(b)]), std::set<int>{0}) << b;
  }
  EXPECT_EQ(grey_levels(on_screen(form.PaintBox2, form.image_buffers[2])), std::set<int>{0});
  for (QLabel* l : {form.Label16, form.Label17, form.Label18, form.Label19, form.Label20,
                    form.Label21, form.Label22, form.Label23}) {
    EXPECT_EQ(l->text(), "0");
  }
  EXPECT_EQ(form.Label43->text(), "Varkon2D");
  EXPECT_EQ(form.Label12->text(), "Time=");
  EXPECT_EQ(form.Run_status->toPlainText(), "");
  EXPECT_EQ(form.Saved_files->text(), "");
  EXPECT_FALSE(form.Button_saved_folder->isEnabled());
}

// The files a run saved are named under the maps, and their folder opens from beside them.
TEST(LauncherOnX, TheSavedFilesAreShownAndTheirFolderOpens) {
  LauncherFolder f("x_saved");
  f.matrix("img.txt", 12);
  BoxClicker clicker;
  auto o = options_for(f);
  std::vector<fs::path> opened;
  o.open_folder = [&](const fs::path& folder) { opened.push_back(folder); };
  TForm1 form(o);
  set_small_run(form);
  ASSERT_NO_FATAL_FAILURE(open_and_run(form));
  EXPECT_NE(form.Saved_files->text().toStdString().find(f.data.string()), std::string::npos)
      << form.Saved_files->text().toStdString();
  for (const std::string& saved : form.saved_files) {
    EXPECT_NE(form.Saved_files->toolTip().toStdString().find(saved), std::string::npos) << saved;
  }
  form.Button_saved_folder->click();
  EXPECT_EQ(opened, std::vector<fs::path>{f.data});
}

// The result list and the maps a run saved beside img.txt, by name.
std::map<std::string, std::string> text_outputs(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& name : names_in(folder)) {
    if (name.ends_with(".txt") && name != "img.txt") files[name] = read_file_bytes(folder / name);
  }
  return files;
}

// Stop in the middle of a run ends its calculators and keeps what they computed; "Resume the
// last run" then finishes it, with the maps of a run never stopped.
TEST(LauncherOnX, StopEndsTheCalculatorsAndAResumeFinishesTheRun) {
  std::map<std::string, std::string> maps;  // of the run never stopped
  {
    LauncherFolder f("x_whole_run");
    f.matrix("img.txt", 12);
    BoxClicker clicker;
    TForm1 form(options_for(f));
    set_small_run(form);
    form.Edit3->setText("1");
    ASSERT_NO_FATAL_FAILURE(open_and_run(form));
    maps = text_outputs(f.data);
  }
  LauncherFolder f("x_stopped_run");
  f.matrix("img.txt", 12);
  BoxClicker clicker;
  TForm1 form(options_for(f));
  set_small_run(form);
  form.Edit3->setText("1");
  form.show();
  form.Button6Click();
  EXPECT_FALSE(form.Button_stop->isEnabled());
  form.Button9Click();
  run_events_until([&] { return !form.busy() || (form.run && form.run->results_so_far() >= 2); },
                   240);
  ASSERT_TRUE(form.busy()) << "the run ended before it could be stopped";
  ASSERT_TRUE(form.Button_stop->isEnabled());
  form.Button_stop->click();
  EXPECT_FALSE(form.busy());
  EXPECT_EQ(form.run->running(), 0);  // no calculator of the run is left
  EXPECT_TRUE(form.Button9->isEnabled());
  EXPECT_FALSE(form.Button_stop->isEnabled());
  const std::string status = form.Run_status->toPlainText().toStdString();
  EXPECT_NE(status.find("stopped: "), std::string::npos) << status;
  EXPECT_NE(status.find("Resume the last run"), std::string::npos) << status;
  EXPECT_EQ(names_in(f.data), std::vector<std::string>{"img.txt"});  // nothing saved as whole

  form.CheckBox_resume->setChecked(true);
  form.Button9Click();
  wait_for_the_run(form);
  ASSERT_TRUE(form.errors_shown.empty()) << form.errors_shown[0];
  EXPECT_NE(form.Run_status->toPlainText().toStdString().find("resumed: "), std::string::npos);
  EXPECT_EQ(text_outputs(f.data), maps);
}

// Closing the window during a run asks first: no keeps the run going, yes ends it.
TEST(LauncherOnX, ClosingTheWindowDuringARunAsksFirst) {
  LauncherFolder f("x_close");
  f.matrix("img.txt", 12);
  BoxClicker clicker;
  auto o = options_for(f);
  std::vector<bool> answers = {false, true};
  int asked = 0;
  o.close_during_run = [&] { return answers[std::size_t(asked++)]; };
  TForm1 form(o);
  set_small_run(form);
  form.Edit3->setText("1");
  form.show();
  form.Button6Click();
  EXPECT_TRUE(form.close());  // no run: nothing to ask
  EXPECT_EQ(asked, 0);
  form.show();
  form.Button9Click();
  ASSERT_TRUE(form.busy());
  EXPECT_FALSE(form.close());
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(form.busy());
  EXPECT_TRUE(form.close());
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(form.run->running(), 0);
}

// Pictures of the window after a run, maximised on the screen the X server has
// (VARKON_XVFB_SCREEN), under the window manager the command VARKON_SHOTS_WM starts, saved in
// VARKON_SHOTS_DIR: for a person to look at, at each screen size the window must serve.
TEST(LauncherOnX, PicturesOfTheWindowForAPersonToLookAt) {
  const char* dir = std::getenv("VARKON_SHOTS_DIR");
  if (dir == nullptr) GTEST_SKIP() << "VARKON_SHOTS_DIR names no folder for the pictures";
  QProcess manager;
  if (const char* wm = std::getenv("VARKON_SHOTS_WM")) {
    manager.setProcessChannelMode(QProcess::ForwardedChannels);
    manager.startCommand(wm);
    manager.waitForStarted();
    run_events_until([] { return false; }, 1);
  }
  LauncherFolder f("x_shots");
  write_matrix_file(f.data / "img.txt", 30, 60, [](int i, int j) { return (i * 7 + j * 3) % 11; });
  BoxClicker clicker;
  TForm1 form(options_for(f));
  set_small_run(form);
  ASSERT_NO_FATAL_FAILURE(open_and_run(form));
  // As large as the screen: a window manager that maximises nothing is told the size.
  form.showMaximized();
  run_events_until([] { return false; }, 1);
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  const QSize frame = form.frameGeometry().size() - form.size();
  form.showNormal();
  form.move(available.topLeft());
  form.resize(available.size() - frame);
  run_events_until([] { return false; }, 2);
  const QSize screen = QGuiApplication::primaryScreen()->size();
  const QString name =
      QString("%1/launcher_%2x%3.png").arg(dir).arg(screen.width()).arg(screen.height());
  EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(name));
  // The window and its frame on the screen, as large as the screen lets it be.
  EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(form.frameGeometry()))
      << form.frameGeometry().width() << "x" << form.frameGeometry().height();
  std::fprintf(stderr, "window %dx%d, main map %d, small maps %d: %s\n", form.width(),
               form.height(), form.PaintBox2->width(), form.PaintBox3->width(),
               name.toStdString().c_str());
  if (manager.state() != QProcess::NotRunning) {
    manager.kill();
    manager.waitForFinished();
  }
}

// Every label of the page shows its text whole at the opening size; the one that must elide, the
// path of the matrix file, keeps the whole text for its tooltip.
TEST(LauncherOnX, TheLabelsOfThePageShowWholeAtTheOpeningSize) {
  LauncherFolder f("x_labels");
  BoxClicker clicker;
  f.matrix("img.txt", 12);
  TForm1 form(options_for(f));
  form.show();
  form.Button6Click();
  QApplication::processEvents();
  for (QLabel* l : form.TabSheet1->findChildren<QLabel*>()) {
    if (!l->isVisible() || l == form.Label8) continue;
    for (const QString& line : l->text().split('\n')) {
      EXPECT_GE(l->contentsRect().width(), QFontMetrics(l->font()).horizontalAdvance(line))
          << "\"" << line.toStdString() << "\"";
    }
  }
  // The path of the open matrix, in the room the file row leaves it: where it is cut, the
  // pointer on it shows it whole.
  const QString path = form.Label8->text();
  ASSERT_EQ(path.toStdString(), (f.data / "img.txt").string());
  if (QFontMetrics(form.Label8->font()).horizontalAdvance(path) >
      form.Label8->contentsRect().width()) {
    const QPoint middle = form.Label8->rect().center();
    QHelpEvent hover(QEvent::ToolTip, middle, form.Label8->mapToGlobal(middle));
    QApplication::sendEvent(form.Label8, &hover);
    EXPECT_EQ(QToolTip::text(), path);
  }
}

// With the desktop's fonts, the window's least size fits a 1024 x 768 screen, with room for a
// window manager's frame and a panel.
TEST(LauncherOnX, TheWindowFitsA1024By768Screen) {
  LauncherFolder f("x_least");
  f.matrix("img.txt", 12);
  BoxClicker clicker;
  TForm1 form(options_for(f));
  form.show();
  form.Button6Click();
  QApplication::processEvents();
  const QSize least = form.minimumSizeHint().expandedTo(form.minimumSize());
  EXPECT_LE(least.width(), 1024 - 16) << least.width();
  EXPECT_LE(least.height(), 768 - 80) << least.height();
  form.resize(least);
  QApplication::processEvents();
  EXPECT_EQ(form.size(), least);
  for (QLabel* l : {form.Label14, form.Label15, form.Label43, form.Label44, form.Label45}) {
    EXPECT_TRUE(shows_whole(l)) << l->text().toStdString();
  }
}

// A box's title is the application's name, whole: the box is wide enough for it and the title
// bar's buttons, however short its text.
TEST(LauncherOnX, MessageBoxesHoldTheirTitles) {
  const QString name = QApplication::applicationName();
  QApplication::setApplicationName("Varkon calculator");
  auto box = platform::new_message_box(nullptr, QMessageBox::Information, "File is not correct");
  box->show();
  QApplication::processEvents();
  EXPECT_EQ(box->windowTitle(), "Varkon calculator");
  EXPECT_GE(box->width(), platform::title_width(*box, box->windowTitle()));
  box->close();
  QApplication::setApplicationName(name);
}

}  // namespace
}  // namespace varkon::launcher
