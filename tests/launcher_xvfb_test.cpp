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
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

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
