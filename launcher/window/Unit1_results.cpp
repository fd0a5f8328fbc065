// What the window shows of a run and of the settings it ran with: the maps with their pictures
// and labels, the elapsed time, and the snapshot of the window.

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <memory>

#include "launcher/window/Unit1.h"
#include "platform/window/events.h"

namespace varkon::launcher {

namespace {

// The conversion to RGB888 gives three bytes to a pixel whatever format the picture came in, which
// is what the row arithmetic below relies on.
RgbImage to_rgb(const QImage& picture) {
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  RgbImage image(rgb.width(), rgb.height());
  for (int y = 0; y < rgb.height(); ++y) {
    const uchar* line = rgb.constScanLine(y);
    // Rows are copied one at a time because QImage pads each scan line to a multiple of four
    // bytes, while the target is packed. A picture 5 pixels wide has 15 bytes of pixels in a
    // 16-byte line, so one copy of the whole block would shift every row after the first.
    std::copy(line, line + rgb.width() * 3,
              image.rgb.begin() + std::ptrdiff_t(y) * rgb.width() * 3);
  }
  return image;
}

}  // namespace

void TForm1::show_file_list(const std::vector<std::string>& list) {
  set_memo_lines(Memo3, list);
  Label7->setText(QString("Files=%1").arg(list.size()));
}

// Puts a calculation's settings back into the controls, the reverse of settings_from_controls().
// The mean text is left out here because show_matrix() fills Edit11 from the matrix itself.
void TForm1::show_settings(const CalculationSettings& s, const std::string& mnist_line) {
  QRadioButton* kernels[] = {CIR_R, SQCi_R, SQRo_R, SQCo_R};
  // The enumerator's value is the index, so the order of the buttons must follow the order of the
  // kernel enumeration, and a new kernel needs its button here.
  kernels[static_cast<int>(s.kernel)]->setChecked(true);
  QRadioButton* methods[] = {W1M_1, W1M_2, W1M_3, W1M_4, W1M_5, W1M_6};
  // Methods count from 1 and the array from 0. A number outside 1 to 6 leaves the present choice
  // standing instead of reading past the array.
  if (s.method >= 1 && s.method <= 6) methods[s.method - 1]->setChecked(true);
  Edit1->setText(to_qt(s.S_text));
  Edit6->setText(to_qt(s.R_text));
  Edit9->setText(to_qt(s.DL_text));
  Edit3->setText(to_qt(s.Nth_text));
  Edit17->setText(QString::number(s.ep1));
  Edit18->setText(QString::number(s.ep2));
  Edit19->setText(to_qt(mnist_line));
  CheckBox7->setChecked(s.remove_mean);
  CheckBox11->setChecked(s.remove_constant);
  Edit12->setText(to_qt(s.constant_text));
}

void TForm1::show_matrix(const MatrixStore& matrix) {
  // Button7Click() passes the window's own store, which needs no copy. snapshot_of() passes a
  // calculation's store, which is copied because the picture below is drawn from *store at later
  // repaints.
  if (&matrix != store.get()) *store = matrix;
  Label8->setText(to_qt(store->path.string()));
  Edit11->setText(to_qt(mean_label(store->Val_mean, decimal_separator)));
  Label14->setText(to_qt(value_label(store->Val_min, decimal_separator)));
  Label15->setText(to_qt(value_label(store->Val_max, decimal_separator)));
  // The store holds this matrix until the next opening, which draws its own.
  PaintBox1->set_picture([this](int w, int h) { return matrix_picture(*store, w, h); });
}

// An int_count of 0 means that no kernel has been built yet, as when Estimating_valuesClick()
// plans, and Label28 then keeps its text. A refusal goes on a second line under the file count.
void TForm1::show_plan(const Estimate& plan, int int_count) {
  Label1->setText(QString("N_Files=%1").arg(plan.N_Files) +
                  (plan.refusal.empty() ? QString() : "\n" + to_qt(plan.refusal)));
  Label27->setText(QString::number(plan.overshoot));
  Label29->setText(QString::number(plan.overshoot_plus_one));
  if (int_count > 0) Label28->setText(QString("Int_count=%1").arg(int_count));
}

// Expects the store to hold the matrix that c was computed from, since the size of the maps is
// taken from there. snapshot_of() therefore calls show_matrix() first.
void TForm1::show_results(const Calculation& c) {
  set_memo_lines(Memo2, c.result_list());
  const RangeTexts& ranges = c.range_texts();
  Label20->setText(to_qt(ranges.li_smallest));
  Label21->setText(to_qt(ranges.li_largest));
  Label22->setText(to_qt(ranges.negated_li_smallest));
  Label23->setText(to_qt(ranges.negated_li_largest));
  Label18->setText(to_qt(ranges.ep2_smallest));
  Label19->setText(to_qt(ranges.ep2_largest));
  Label16->setText(to_qt(ranges.ep1_smallest));
  Label17->setText(to_qt(ranges.ep1_largest));
  // The boxes draw the maps again whenever the window is resized, after this run has gone.
  const auto maps = std::make_shared<const ResultMaps>(c.maps());
  // The size is captured by value together with the shared maps: the next opening replaces the
  // store, and a repaint after that must still use the size these maps were made with.
  const int rows = store->Row_count;
  const int cols = store->Col_count;
  PaintBox2->set_picture([maps, rows, cols](int w, int h) {
    return map_picture(maps->Map_Ep1, rows, cols, w, h, false);
  });
  PaintBox3->set_picture([maps, rows, cols](int w, int h) {
    return map_picture(maps->Map_Ep2, rows, cols, w, h, false);
  });
  PaintBox4->set_picture([maps, rows, cols](int w, int h) {
    return map_picture(maps->Map_LI, rows, cols, w, h, false);
  });
  // PaintBox4 and PaintBox5 share Map_LI and differ only in the last argument, so the values are
  // not stored a second time.
  PaintBox5->set_picture([maps, rows, cols](int w, int h) {
    return map_picture(maps->Map_LI, rows, cols, w, h, true);
  });
  Label43->setText(to_qt(c.ep1_word()));
  Label48->setText(to_qt(c.ep2_word()));
  Label12->setText(to_qt(c.time_text()));
}

void TForm1::clear_maps() {
  for (PaintBox* b : {PaintBox2, PaintBox3, PaintBox4, PaintBox5}) b->set_picture(nullptr);
  for (QLabel* l : {Label16, Label17, Label18, Label19, Label20, Label21, Label22, Label23}) {
    l->setText("0");
  }
  Label43->setText("Varkon2D");
  Label48->setText("Varkon2D");
  Label12->setText("Time=");
}

// Must run before a new run adds its notes, or they would be lost; Button9Click() calls it ahead
// of the hooks that push to run_notes_. The list of saved files is emptied before
// show_saved_files(), which reads it to disable the folder button.
void TForm1::clear_last_run() {
  clear_maps();
  run_notes_.clear();
  Run_status->clear();
  saved_files.clear();
  show_saved_files();
}

void TForm1::show_saved_files() {
  Button_saved_folder->setEnabled(!saved_files.empty());
  if (saved_files.empty()) {
    Saved_files->setText("");
    Saved_files->setToolTip("");
    return;
  }
  // The last saved file stands for all of them, so the line is right only while a run saves into
  // one folder. Two files under "out" read as: Saved 2 files in "out".
  const std::filesystem::path folder = std::filesystem::path(saved_files.back()).parent_path();
  QString all;
  for (const std::string& f : saved_files) all += to_qt(f) + "\n";
  Saved_files->setToolTip(all.trimmed());
  // The folder; the names, long as the run's settings make them, are listed by the pointer.
  Saved_files->setText(to_qt("Saved " + std::to_string(saved_files.size()) + " files in \"" +
                             folder.string() + "\""));
}

void TForm1::SavedFolderClick() {
  if (saved_files.empty()) return;
  const std::filesystem::path folder = std::filesystem::path(saved_files.back()).parent_path();
  // A folder opener given in the options takes the place of the desktop's, and its outcome is not
  // looked at. Only the desktop's refusal leads to an error message.
  if (options_.open_folder) {
    options_.open_folder(folder);
  } else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(to_qt(folder.string())))) {
    show_error("The folder \"" + folder.string() + "\" could not be opened");
  }
}

// Pending events are handled first so that labels and pictures set just before are up to date when
// the window is grabbed.
RgbImage TForm1::snapshot() {
  platform::process_pending_events();
  raise();
  return to_rgb(grab().toImage());
}

// Fills the window from a finished calculation and not from what the user typed, then grabs it.
// This overwrites the controls and the window's store.
RgbImage TForm1::snapshot_of(const Calculation& calculation, const std::vector<std::string>& list,
                             int file_number) {
  const std::vector<std::string>& init = calculation.init_lines();
  // Edit19 shows the sixth line of the init file, index 5; a shorter file leaves it empty.
  show_settings(calculation.settings(), init.size() > 5 ? init[5] : "");
  show_file_list(list);
  Edit4->setText(QString::number(file_number));
  show_matrix(calculation.store());
  show_plan(calculation.estimate(), calculation.kernel().Int_count());
  show_results(calculation);
  return snapshot();
}

}  // namespace varkon::launcher
