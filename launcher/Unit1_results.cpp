// The end of a run: "Read Result", the maps with their pictures, labels and files, the elapsed
// time and the snapshot of the window.

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>

#include "launcher/Unit1.h"
#include "platform/events.h"

namespace varkon::launcher {

namespace {

std::string png_name(const std::string& bitmap) {
  return bitmap.substr(0, bitmap.size() - 4) + ".png";
}

// Copies row by row because Qt pads each scan line to a multiple of four bytes, while the target
// rows are packed. A picture 170 pixels wide has 510 colour bytes per row but occupies 512 in the
// QImage, so one block copy would shear it.
RgbImage to_rgb(const QImage& picture) {
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  RgbImage image(rgb.width(), rgb.height());
  for (int y = 0; y < rgb.height(); ++y) {
    const uchar* line = rgb.constScanLine(y);
    std::copy(line, line + rgb.width() * 3,
              image.rgb.begin() + std::ptrdiff_t(y) * rgb.width() * 3);
  }
  return image;
}

}  // namespace

void TForm1::remember_saved(const std::string& path) {
  saved_files.push_back(path);
  if (on_saved) on_saved(path);
}

void TForm1::Button4Click() {
  set_memo_lines(Memo2, read_result_list(Exe_dir, estimate, Files_per_worker_saved));
}

void TForm1::save_outputs() {
  assemble_maps(*maps, memo_lines(Memo2), kernel, estimate, store->Row_count, store->Col_count);

  const RangeLabels labels = range_labels(*maps, decimal_separator);
  Label20->setText(to_qt(labels.Label20));
  Label21->setText(to_qt(labels.Label21));
  Label22->setText(to_qt(labels.Label22));
  Label23->setText(to_qt(labels.Label23));
  Label18->setText(to_qt(labels.Label18));
  Label19->setText(to_qt(labels.Label19));
  Label16->setText(to_qt(labels.Label16));
  Label17->setText(to_qt(labels.Label17));

  const int rows = store->Row_count;
  const int cols = store->Col_count;
  image_buffers[2] = map_picture(maps->Map_Ep1, rows, cols, 400, 400, false);
  image_buffers[3] = map_picture(maps->Map_Ep2, rows, cols, 170, 170, false);
  image_buffers[4] = map_picture(maps->Map_LI, rows, cols, 170, 170, false);
  image_buffers[5] = map_picture(maps->Map_LI, rows, cols, 170, 170, true);
  for (int b = 2; b <= 5; ++b) show_picture(b);

  const RunParameters run = run_parameters();
  const std::string ep1_word = "Varkon2D(" + run.ep1 + ")";
  const std::string ep2_word = "Varkon2D(" + run.ep2 + ")";
  struct MapFile {
    std::string word;
    const Map* map;
    bool negated;
  };
  const MapFile files[] = {{ep1_word, &maps->Map_Ep1, false},
                           {ep2_word, &maps->Map_Ep2, false},
                           {"LI_2D", &maps->Map_LI, false},
                           {"LI_2D(-1)", &maps->Map_LI, true}};
  for (const auto& f : files) {
    const std::string path = Make_run_tag(run, f.word);
    write_map_file(path, *f.map, rows, cols, f.negated);
    remember_saved(path);
    if (f.map == &maps->Map_Ep1) Label43->setText(to_qt(ep1_word));
    if (f.map == &maps->Map_Ep2) Label48->setText(to_qt(ep2_word));
  }

  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_time).count();
  Label12->setText(to_qt(elapsed_minutes_text(elapsed, decimal_separator)));

  platform::process_pending_events();
  raise();
  const RgbImage snapshot = to_rgb(grab().toImage());
  const std::string form = bitmap_name(Make_run_tag(run, "Form"));
  write_bmp(form, snapshot);
  write_png(png_name(form), snapshot);
  remember_saved(form);
  remember_saved(png_name(form));
  const std::string picture = bitmap_name(Make_run_tag(run, ep1_word));
  write_bmp(picture, image_buffers[2]);
  write_png(png_name(picture), image_buffers[2]);
  remember_saved(picture);
  remember_saved(png_name(picture));
}

}  // namespace varkon::launcher
