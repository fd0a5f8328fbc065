// Saves a picture of the calculator window as a person would see it, after a START on the
// bundled example: calculator_snapshot OUT.png [CALCULATOR_FOLDER]. Off screen (the default) the
// window is 1280 x 800 and the picture is the window. On an X server (QT_QPA_PLATFORM=xcb and
// DISPLAY, an Xvfb of the screen size to look at) the window opens at the size it takes by
// itself and the picture is the whole screen, so it shows whether the window fits.
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdlib>

#include "calculator/window/Unit1.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Varkon calculator");
  const bool on_screen = QGuiApplication::platformName() != "offscreen";
  varkon::TForm1::Options options;
  options.exe_dir = argc > 2 ? argv[2] : VARKON_CALCULATOR_DIR;
  options.pacing = varkon::platform::Pacing::no_pause();
  options.open_file_answer = VARKON_EXAMPLE;
  varkon::TForm1 form(options);
  if (!on_screen) form.resize(1280, 800);
  form.show();
  form.Open_file_buttonClick();
  form.Edit_epoch->setText("2");
  form.run_guarded([&] { form.Button_startClick(); });
  if (!on_screen) {
    QApplication::processEvents();
    return form.grab().save(argv[1]) ? 0 : 1;
  }
  // The X server draws the window once it has it mapped.
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    QThread::msleep(50);
  }
  return QGuiApplication::primaryScreen()->grabWindow(0).save(argv[1]) ? 0 : 1;
}
