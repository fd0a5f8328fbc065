// Saves a picture of the calculator window as a person would see it at 1280 x 800, after a
// START on the bundled example: calculator_snapshot OUT.png [CALCULATOR_FOLDER]
#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <cstdlib>

#include "calculator/window/Unit1.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  varkon::TForm1::Options options;
  options.exe_dir = argc > 2 ? argv[2] : VARKON_CALCULATOR_DIR;
  options.pacing = varkon::platform::Pacing::no_pause();
  options.open_file_answer = VARKON_EXAMPLE;
  varkon::TForm1 form(options);
  form.resize(1280, 800);
  form.show();
  form.Open_file_buttonClick();
  form.Edit_epoch->setText("2");
  form.run_guarded([&] { form.Button_startClick(); });
  QApplication::processEvents();
  return form.grab().save(argv[1]) ? 0 : 1;
}
