#pragma once
// What the tests and benches on a real X server share: the message boxes open now, a clicker
// that answers those that wait for a click, and the calculator windows the server holds.

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

namespace varkon {

// The boxes open now.
inline std::vector<QMessageBox*> open_boxes() {
  std::vector<QMessageBox*> boxes;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
      boxes.push_back(box);
    }
  }
  return boxes;
}

// Clicks OK in every box that waits for a click, as the person at the desk would ("Selected
// folder = ..." of "Open DATA folder "), and keeps their texts.
class BoxClicker {
 public:
  BoxClicker() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      for (QMessageBox* box : open_boxes()) {
        if (!box->isModal()) continue;
        texts.push_back(box->text().toStdString());
        box->done(QMessageBox::Ok);
      }
    });
    timer_.start(50);
  }
  std::vector<std::string> texts;

 private:
  QTimer timer_;
};

// How many calculator main windows ("Varkon calculator 1.0.0.4") the X server of DISPLAY holds
// now, as xwininfo (x11-utils) lists them; -1 when it cannot be asked.
inline int calculator_windows_on_the_server() {
  FILE* listing = popen("xwininfo -root -tree 2>/dev/null", "r");
  if (listing == nullptr) return -1;
  std::string text;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, listing)) {
    text.append(buffer, n);
  }
  if (pclose(listing) != 0) return -1;
  int count = 0;
  const std::string title = "\"Varkon calculator 1.0.0.4\"";
  for (std::size_t at = 0; (at = text.find(title, at)) != std::string::npos; at += title.size()) {
    ++count;
  }
  return count;
}

}  // namespace varkon
