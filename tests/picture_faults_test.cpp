// Pictures as cameras, scanners and careless copies leave them: damaged JPEGs, orientation tags,
// TIFF stacks and floating-point samples, grey with transparency, headers that promise more
// pixels than any memory holds. Each file is made here, small, from its bytes.

#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/text_lines.h"
#include "platform/pictures/picture_file.h"
#include "tests/test_files.h"

namespace varkon::platform {
namespace {

namespace fs = std::filesystem;

fs::path fresh_dir(const std::string& name) {
  return fresh_test_dir("varkon_picture_faults_test", name);
}

void big_endian(std::string& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes += char((value >> shift) & 0xff);
}

// A PNG file of the given header whose pixel data is `raw` (each row led by its filter byte),
// compressed as it is: any colour type, and a header of any size over a few bytes of data.
std::string png_bytes(std::uint32_t width, std::uint32_t height, int colour_type, int bit_depth,
                      const std::string& raw) {
  const auto chunk = [](const std::string& type, const std::string& data) {
    std::string bytes;
    big_endian(bytes, std::uint32_t(data.size()));
    const std::string typed = type + data;
    bytes += typed;
    big_endian(bytes, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                          uInt(typed.size()))));
    return bytes;
  };
  std::string header;
  big_endian(header, width);
  big_endian(header, height);
  header += char(bit_depth);
  header += char(colour_type);
  header += std::string(3, '\0');
  uLongf size = compressBound(uLong(raw.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size,
           reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
  packed.resize(size);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) +
         chunk("IEND", "");
}

constexpr int kRows = 6, kCols = 10;  // not square: a turn shows in the shape

unsigned char level(int i, int j) {
  return (unsigned char)((i * 41 + j * 23 + 7) % 256);
}

// A TIFF of grey pages of 8 bits (or of 32-bit floats), each kRows x kCols, page p holding
// level + p; `orientation` its tag, 0 for none.
void write_tiff(const fs::path& path, int pages, int orientation = 0, bool floats = false) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  for (int p = 0; p < pages; ++p) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kCols);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kRows);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, floats ? 32 : 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, floats ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kRows);
    if (orientation != 0) TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
    if (pages > 1) {
      TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      TIFFSetField(tiff, TIFFTAG_PAGENUMBER, p, pages);
    }
    for (int i = 0; i < kRows; ++i) {
      std::vector<unsigned char> bytes(kCols);
      std::vector<float> reals(kCols);
      for (int j = 0; j < kCols; ++j) {
        bytes[std::size_t(j)] = (unsigned char)(level(i, j) + p);
        reals[std::size_t(j)] = float(level(i, j)) + 0.25f;
      }
      ASSERT_EQ(TIFFWriteScanline(tiff, floats ? static_cast<void*>(reals.data()) : bytes.data(),
                                  uint32_t(i), 0),
                1);
    }
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
}

// A grey JPEG of noise, `rows` x `cols`, as Qt writes it; with an EXIF block that holds the
// orientation tag when `orientation` is not 0.
std::string jpeg_bytes(int rows, int cols, int orientation = 0) {
  QImage image(cols, rows, QImage::Format_Grayscale8);
  std::uint32_t state = 12345;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      state = state * 1103515245u + 12345u;
      image.scanLine(i)[j] = uchar(state >> 24);
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "JPG", 90));
  std::string jpeg = bytes.toStdString();
  if (orientation == 0) return jpeg;
  // APP1 "Exif": a little-endian TIFF header and one directory of one entry, Orientation
  // (0x0112, a SHORT), then no next directory.
  std::string exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
  exif += char(orientation);
  exif += std::string(7, '\0');
  const std::size_t length = exif.size() + 2;
  const std::string segment =
      std::string("\xff\xe1") + char(length >> 8) + char(length & 0xff) + exif;
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

// The pixels as stored, not turned: what an orientation is checked against.
std::vector<std::vector<double>> stored_levels(const fs::path& path) {
  QImageReader reader(QString::fromStdString(path.string()));
  reader.setAutoTransform(false);
  const QImage image = reader.read().convertToFormat(QImage::Format_Grayscale8);
  std::vector<std::vector<double>> levels(std::size_t(image.height()));
  for (int i = 0; i < image.height(); ++i) {
    for (int j = 0; j < image.width(); ++j) levels[std::size_t(i)].push_back(image.scanLine(i)[j]);
  }
  return levels;
}

// Each orientation tag of a JPEG is applied, so that the matrix is the picture a viewer shows,
// and told once with its number; a TIFF's tag alike.
TEST(PictureFaults, AnOrientationTagIsAppliedAndTold) {
  const fs::path dir = fresh_dir("orientation");
  using Source = std::function<double(const std::vector<std::vector<double>>&, int, int)>;
  struct Case {
    int orientation;
    bool sideways;  // rows and columns exchanged
    Source from;    // the stored pixel that lands at (i, j); h, w its height and width
    const char* note;
  };
  const auto h = [](const auto& s) { return int(s.size()); };
  const auto w = [](const auto& s) { return int(s[0].size()); };
  const Case cases[] = {
      {1, false, [](const auto& s, int i, int j) { return s[i][j]; }, ""},
      {2, false, [&](const auto& s, int i, int j) { return s[i][w(s) - 1 - j]; },
       "tag 2 (mirrored left to right)"},
      {3, false, [&](const auto& s, int i, int j) { return s[h(s) - 1 - i][w(s) - 1 - j]; },
       "tag 3 (turned 180°)"},
      {4, false, [&](const auto& s, int i, int j) { return s[h(s) - 1 - i][j]; },
       "tag 4 (mirrored top to bottom)"},
      {5, true, [](const auto& s, int i, int j) { return s[j][i]; }, "tag 5 ("},
      {6, true, [&](const auto& s, int i, int j) { return s[h(s) - 1 - j][i]; },
       "tag 6 (turned 90° clockwise) is applied: mapped as a viewer shows it, 30 rows x 24 "
       "columns (stored as 24 x 30)"},
      {7, true, [&](const auto& s, int i, int j) { return s[h(s) - 1 - j][w(s) - 1 - i]; },
       "tag 7 ("},
      {8, true, [&](const auto& s, int i, int j) { return s[j][w(s) - 1 - i]; },
       "tag 8 (turned 90° anticlockwise)"},
  };
  for (const Case& c : cases) {
    const fs::path file = dir / ("turned" + std::to_string(c.orientation) + ".jpg");
    write_file_atomically(file, jpeg_bytes(24, 30, c.orientation));
    const auto stored = stored_levels(file);
    const PictureMatrix m = read_picture(file);
    ASSERT_EQ(m.rows, c.sideways ? 30 : 24) << file;
    ASSERT_EQ(m.cols, c.sideways ? 24 : 30) << file;
    const auto size = picture_size(file);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->rows, m.rows) << file;
    EXPECT_EQ(size->cols, m.cols) << file;
    for (int i = 0; i < m.rows; ++i) {
      for (int j = 0; j < m.cols; ++j) {
        ASSERT_EQ(m.values[std::size_t(i * m.cols + j)], c.from(stored, i, j))
            << file << " " << i << "," << j;
      }
    }
    if (std::string(c.note).empty()) {
      EXPECT_EQ(m.note, "") << file;
    } else {
      EXPECT_NE(m.note.find(std::string("its orientation tag ") + (c.note + 4)), std::string::npos)
          << file << ": " << m.note;
    }
  }
  write_tiff(dir / "turned6.tif", 1, 6);
  const PictureMatrix tiff = read_picture(dir / "turned6.tif");
  ASSERT_EQ(tiff.rows, kCols);
  ASSERT_EQ(tiff.cols, kRows);
  for (int i = 0; i < kCols; ++i) {
    for (int j = 0; j < kRows; ++j) {
      ASSERT_EQ(tiff.values[std::size_t(i * kRows + j)], level(kRows - 1 - j, i)) << i << "," << j;
    }
  }
  EXPECT_NE(tiff.note.find("its orientation tag 6 (turned 90° clockwise)"), std::string::npos)
      << tiff.note;
}

// A JPEG cut short or with damaged data is refused, naming the file and what the decoder met,
// not mapped with rows it made up; nothing of it reaches the terminal but the refusal.
TEST(PictureFaults, ADamagedJpegIsRefused) {
  const fs::path dir = fresh_dir("damaged");
  const std::string whole = jpeg_bytes(120, 160);
  std::string scrambled = whole;
  for (std::size_t k = whole.size() / 2; k < whole.size() / 2 + 400; ++k) {
    scrambled[k] = char((k * 7) & 0xff);
  }
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"half.jpg", whole.substr(0, whole.size() / 2)},
      {"most.jpg", whole.substr(0, whole.size() - 200)},
      {"scrambled.jpg", scrambled},
  };
  write_file_atomically(dir / "whole.jpg", whole);
  EXPECT_EQ(read_picture(dir / "whole.jpg").note, "");
  for (const Case& c : cases) {
    write_file_atomically(dir / c.name, c.bytes);
    testing::internal::CaptureStderr();
    expect_refusal([&] { read_picture(dir / c.name); }, dir / c.name, "Corrupt JPEG data");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
  }
}

// A PNG cut short or with a damaged chunk is refused with the place, in words of ours: libpng's
// own line never reaches the terminal.
TEST(PictureFaults, ADamagedPngIsRefusedWithThePlace) {
  const fs::path dir = fresh_dir("damaged_png");
  std::string raw;
  for (int i = 0; i < kRows; ++i) {
    raw += '\0';
    for (int j = 0; j < kCols; ++j) raw += char(level(i, j));
  }
  const std::string whole = png_bytes(kCols, kRows, 0, 8, raw);
  // The signature (8 bytes) and IHDR (25) come first: IDAT begins at byte 33, its data at 41.
  std::string flipped = whole;
  flipped[45] = char(flipped[45] ^ 0x10);
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"cut.png", whole.substr(0, 50),
       "it is cut short: its chunk \"IDAT\" at byte 33 holds " +
           std::to_string(whole.size() - 33 - 12 - 12) + " bytes, the file ends within them"},
      {"no_end.png", whole.substr(0, whole.size() - 12),
       "it is cut short: it ends at byte " + std::to_string(whole.size() - 12) +
           " without its closing chunk (IEND)"},
      {"no_sum.png", whole.substr(0, whole.size() - 14),
       "it is cut short: the file ends within the checksum of its chunk \"IDAT\" at byte 33"},
      {"flipped.png", flipped,
       "its chunk \"IDAT\" at byte 33 is damaged: its checksum (CRC) does not match its bytes"},
  };
  write_file_atomically(dir / "whole.png", whole);
  EXPECT_EQ(read_picture(dir / "whole.png").values.size(), std::size_t(kRows * kCols));
  for (const Case& c : cases) {
    write_file_atomically(dir / c.name, c.bytes);
    testing::internal::CaptureStderr();
    expect_refusal([&] { read_picture(dir / c.name); }, dir / c.name,
                   "\" cannot be read as a picture: " + c.message);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
  }
}

// A TIFF of several pages maps its first and tells how many it left out; floating-point samples,
// which the picture reader does not take as they are, are refused in words that say what to do.
TEST(PictureFaults, TiffPagesAreToldAndFloatingPointSamplesRefused) {
  const fs::path dir = fresh_dir("tiff");
  write_tiff(dir / "stack.tif", 3);
  const PictureMatrix m = read_picture(dir / "stack.tif");
  ASSERT_EQ(m.rows, kRows);
  ASSERT_EQ(m.cols, kCols);
  for (int i = 0; i < kRows; ++i) {
    for (int j = 0; j < kCols; ++j) ASSERT_EQ(m.values[std::size_t(i * kCols + j)], level(i, j));
  }
  EXPECT_NE(m.note.find("it holds 3 pages: the first is mapped, the other 2 left out; to map "
                        "another, save it as a picture of its own (or its values as .npy) and "
                        "map that"),
            std::string::npos)
      << m.note;
  write_tiff(dir / "one.tif", 1);
  EXPECT_EQ(read_picture(dir / "one.tif").note, "");

  write_tiff(dir / "reals.tif", 1, 0, true);
  testing::internal::CaptureStderr();
  expect_refusal([&] { read_picture(dir / "reals.tif"); }, dir / "reals.tif",
                 "its samples are 32-bit floating-point numbers, which the picture reader does "
                 "not take");
  expect_refusal([&] { read_picture(dir / "reals.tif"); }, dir / "reals.tif", ".npy");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Grey levels with a channel of transparency are said to be so, not colour: the grey levels
// taken, the transparency told as left out.
TEST(PictureFaults, GreyWithTransparencyIsToldAsSuch) {
  const fs::path dir = fresh_dir("grey_alpha");
  struct Case {
    const char* name;
    int bits;
    const char* note;
  };
  const Case cases[] = {
      {"grey_alpha8.png", 8,
       "grey levels with a channel of transparency (8 bits each): its grey levels are taken as "
       "they are; its transparency is left out: 3 pixels are not opaque, the first at row 2, "
       "column 5"},
      {"grey_alpha16.png", 16, "grey levels with a channel of transparency (16 bits each)"},
  };
  for (const Case& c : cases) {
    std::string raw;
    for (int i = 0; i < kRows; ++i) {
      raw += '\0';
      for (int j = 0; j < kCols; ++j) {
        const unsigned grey = level(i, j) * (c.bits == 16 ? 257u : 1u);
        const unsigned alpha = i == 1 && j >= 4 && j < 7 ? 0 : (c.bits == 16 ? 65535u : 255u);
        for (const unsigned sample : {grey, alpha}) {
          if (c.bits == 16) raw += char(sample >> 8);
          raw += char(sample & 0xff);
        }
      }
    }
    write_file_atomically(dir / c.name, png_bytes(kCols, kRows, 4, c.bits, raw));
    const PictureMatrix m = read_picture(dir / c.name);
    ASSERT_EQ(m.rows, kRows);
    ASSERT_EQ(m.cols, kCols);
    for (int i = 0; i < kRows; ++i) {
      for (int j = 0; j < kCols; ++j) {
        ASSERT_EQ(m.values[std::size_t(i * kCols + j)], level(i, j) * (c.bits == 16 ? 257 : 1))
            << c.name << " " << i << "," << j;
      }
    }
    EXPECT_NE(m.note.find(c.note), std::string::npos) << c.name << ": " << m.note;
    EXPECT_EQ(m.note.find("colour"), std::string::npos) << c.name << ": " << m.note;
  }
  // A TIFF's alike, though its reader drops the transparency before it could be counted.
  TIFF* tiff = TIFFOpen((dir / "grey_alpha.tif").c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kCols);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kRows);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 2);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kRows);
  for (int i = 0; i < kRows; ++i) {
    std::vector<unsigned char> row;
    for (int j = 0; j < kCols; ++j) {
      row.push_back(level(i, j));
      row.push_back(i == 1 ? 100 : 255);
    }
    ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), uint32_t(i), 0), 1);
  }
  TIFFClose(tiff);
  const PictureMatrix m = read_picture(dir / "grey_alpha.tif");
  ASSERT_EQ(m.rows, kRows);
  ASSERT_EQ(m.cols, kCols);
  for (int i = 0; i < kRows; ++i) {
    for (int j = 0; j < kCols; ++j) ASSERT_EQ(m.values[std::size_t(i * kCols + j)], level(i, j));
  }
  EXPECT_NE(m.note.find("grey levels with a channel of transparency (8 bits each): its grey "
                        "levels are taken as they are; its transparency is left out"),
            std::string::npos)
      << m.note;
}

// A header that promises more pixels than the memory holds (a few bytes of data can, packed)
// is refused by its size before anything is decoded or allocated, naming the size and the
// memory it needs.
TEST(PictureFaults, APictureBeyondTheMemoryIsRefusedByItsHeader) {
  const fs::path dir = fresh_dir("bomb");
  write_file_atomically(dir / "bomb.png",
                        png_bytes(1000000, 1000000, 0, 8, std::string(4096, '\0')));
  const auto size = picture_size(dir / "bomb.png");
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->rows, 1000000);
  expect_refusal([&] { read_picture(dir / "bomb.png"); }, dir / "bomb.png",
                 "is 1000000 x 1000000 pixels (rows x columns, as its header says): reading it "
                 "needs 9313.2 GB of memory and ");
}

}  // namespace
}  // namespace varkon::platform
