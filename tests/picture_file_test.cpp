/*
 * Checks the picture reader by writing small images with Qt, reading them back and comparing the
 * matrix with values computed independently from the same formulas. A pixel formula fills each
 * image through a callback, and the table of cases pairs that image with the expected value and
 * note. One test covers how stored levels, colour and transparency become numbers; the other
 * covers how a file is recognised and how a refusal is worded. Images are always addressed here as
 * row i, column j, while Qt's pixel calls take the column first.
 */
#include "platform/pictures/picture_file.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/text_lines.h"
#include "tests/test_files.h"

namespace varkon::platform {
namespace {

namespace fs = std::filesystem;

fs::path fresh_dir(const std::string& name) {
  return fresh_test_dir("varkon_picture_test", name);
}

constexpr int kRows = 7, kCols = 9;  // not square: rows and columns must not be mixed up

// A level of each pixel, all different in a row, up to `top`.
unsigned level(int i, int j, unsigned top) {
  // 101 is odd, so nine neighbouring columns stay distinct modulo 256. With top 255, row 1, column
  // 3 gives 37 + 303 = 340, which wraps to 84. With top 65535 nothing wraps, as the largest sum is
  // 1030.
  return (unsigned(i) * 37u + unsigned(j) * 101u) % (top + 1);
}

// A new QImage has uninitialised pixels, so `set` must write the pixel it is given on every call.
QImage picture(QImage::Format format, const std::function<void(QImage&, int, int)>& set) {
  QImage image(kCols, kRows, format);
  for (int i = 0; i < kRows; ++i) {
    for (int j = 0; j < kCols; ++j) set(image, i, j);
  }
  return image;
}

void set_grey16(QImage& image, int i, int j, unsigned value) {
  const quint16 v = quint16(value);
  // scanLine returns a byte pointer, hence two bytes per column; going through it for each row
  // also respects the padding Qt puts at row ends.
  std::memcpy(image.scanLine(i) + 2 * j, &v, 2);
}

// Each kind of picture gives the matrix of its stored levels, or of its luminance, and says what
// it made of the file when that is not plainly its grey levels.
TEST(PictureFile, ReadsEachKindAsItsLevelsOrItsLuminance) {
  const fs::path dir = fresh_dir("kinds");
  QImage palette(kCols, kRows, QImage::Format_Indexed8);
  QList<QRgb> greys;
  for (int k = 0; k < 256; ++k) greys.push_back(qRgb(k, k, k));
  // The table comes before the pixels because setPixel on an indexed image refuses an index
  // outside it. Entry k is grey k, so index and level are the same number.
  palette.setColorTable(greys);
  for (int i = 0; i < kRows; ++i) {
    for (int j = 0; j < kCols; ++j) palette.setPixel(j, i, level(i, j, 255));
  }
  struct Case {
    const char* name;
    QImage image;
    std::function<double(int, int)> value;
    const char* note;  // a part of it; "" for none
  };
  const Case cases[] = {
      {"grey8.png",
       picture(QImage::Format_Grayscale8,
               [](QImage& m, int i, int j) { m.scanLine(i)[j] = uchar(level(i, j, 255)); }),
       [](int i, int j) { return double(level(i, j, 255)); }, ""},
      {"grey16.png",
       picture(QImage::Format_Grayscale16,
               [](QImage& m, int i, int j) { set_grey16(m, i, j, level(i, j, 65535) * 601u); }),
       [](int i, int j) { return double(quint16(level(i, j, 65535) * 601u)); }, ""},
      {"palette.bmp", palette, [](int i, int j) { return double(level(i, j, 255)); }, ""},
      {"colour.png",
       picture(QImage::Format_RGB32,
               [](QImage& m, int i, int j) {
                 // Green reaches 160 at most and blue falls to 75 at least, so all channels stay
                 // within 0 to 255.
                 m.setPixel(j, i, qRgb(int(level(i, j, 255)), j * 20, 255 - i * 30));
               }),
       [](int i, int j) {
         // Row 1, column 3 has R 84, G 60, B 225, giving 25.116 + 35.22 + 25.65 = 85.986; a reader
         // that rounded would fail.
         return 0.299 * level(i, j, 255) + 0.587 * (j * 20) + 0.114 * (255 - i * 30);
       },
       "a colour picture (8 bits a channel), converted to its luminance Y = 0.299 R + 0.587 G + "
       "0.114 B of the stored channels (0 to 255), not rounded"},
      {"grey_as_colour.png",
       picture(QImage::Format_RGB32,
               [](QImage& m, int i, int j) {
                 const int v = int(level(i, j, 255));
                 m.setPixel(j, i, qRgb(v, v, v));
               }),
       [](int i, int j) { return double(level(i, j, 255)); },
       "stored in colour (8 bits a channel) with every pixel grey: its grey levels are taken as "
       "they are"},
      {"transparent.png",
       picture(QImage::Format_ARGB32,
               [](QImage& m, int i, int j) {
                 const int v = int(level(i, j, 255));
                 // Columns 3 to 8 of row 2 make the 6 pixels of the note, which counts rows and
                 // columns from 1. Their expected levels are unchanged, so alpha must not be
                 // blended in.
                 m.setPixel(j, i, qRgba(v, v, v, i == 2 && j >= 3 ? 128 : 255));
               }),
       [](int i, int j) { return double(level(i, j, 255)); },
       "its transparency is left out: 6 pixels are not opaque, the first at row 3, column 4"},
  };
  for (const Case& c : cases) {
    // Qt picks the file format from the extension in the case's name.
    ASSERT_TRUE(c.image.save(QString::fromStdString((dir / c.name).string()))) << c.name;
    EXPECT_TRUE(looks_like_picture(dir / c.name)) << c.name;
    const auto size = picture_size(dir / c.name);
    ASSERT_TRUE(size.has_value()) << c.name;
    EXPECT_EQ(size->rows, kRows) << c.name;
    EXPECT_EQ(size->cols, kCols) << c.name;
    const PictureMatrix m = read_picture(dir / c.name);
    ASSERT_EQ(m.rows, kRows) << c.name;
    ASSERT_EQ(m.cols, kCols) << c.name;
    for (int i = 0; i < kRows; ++i) {
      for (int j = 0; j < kCols; ++j) {
        // Values lie row by row: row 2, column 3 is element 21. The comparison is exact, without
        // tolerance.
        ASSERT_EQ(m.values[std::size_t(i * kCols + j)], c.value(i, j))
            << c.name << " " << i << "," << j;
      }
    }
    // An empty expected note demands that the reader says nothing, whereas any other is only
    // searched for within the full text.
    if (std::string(c.note).empty()) {
      EXPECT_EQ(m.note, "") << c.name;
    } else {
      EXPECT_NE(m.note.find(c.note), std::string::npos) << c.name << ": " << m.note;
    }
  }
}

// A picture is known by its first bytes whatever its name, or by a name Qt reads; what is none
// is refused naming the file and the reader's reason.
TEST(PictureFile, KnowsPicturesByTheirBytesAndRefusesWhatIsNone) {
  const fs::path dir = fresh_dir("known");
  QImage grey(kCols, kRows, QImage::Format_Grayscale8);
  grey.fill(7);
  // The format is named explicitly because Qt cannot derive one from ".dat".
  ASSERT_TRUE(grey.save(QString::fromStdString((dir / "named.dat").string()), "PNG"));
  write_lines(dir / "m.txt", {"1 2", "3 4"});
  write_lines(dir / "broken.png", {"no picture at all"});
  EXPECT_TRUE(looks_like_picture(dir / "named.dat"));   // by its bytes
  EXPECT_TRUE(looks_like_picture(dir / "broken.png"));  // by its name
  EXPECT_FALSE(looks_like_picture(dir / "m.txt"));
  EXPECT_EQ(read_picture(dir / "named.dat").values, std::vector<double>(kRows * kCols, 7.0));
  EXPECT_FALSE(picture_size(dir / "m.txt").has_value());
  // The lambda delays the read so that expect_refusal can run it; the expected text stops where
  // the reader's own reason begins.
  expect_refusal([&] { read_picture(dir / "broken.png"); }, dir / "broken.png",
                 "\" cannot be read as a picture: ");
}

}  // namespace
}  // namespace varkon::platform
