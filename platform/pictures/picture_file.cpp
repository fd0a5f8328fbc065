#include "platform/pictures/picture_file.h"

#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <array>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace varkon::platform {

namespace {

// Rec. 601 luma: the weights most tools convert a colour picture to grey with.
double luminance(double r, double g, double b) {
  return 0.299 * r + 0.587 * g + 0.114 * b;
}

std::string place(long k, long cols) {
  return "row " + std::to_string(k / cols + 1) + ", column " + std::to_string(k % cols + 1);
}

// "1 pixel is not opaque, the first at " or "6 pixels are ...".
std::string not_opaque(long count) {
  return std::to_string(count) + (count == 1 ? " pixel is" : " pixels are") +
         " not opaque, the first at ";
}

}  // namespace

bool looks_like_picture(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[8] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  const auto starts = [&](const char* magic, std::size_t size) {
    return in.gcount() >= std::streamsize(size) && std::memcmp(head, magic, size) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n", 8) || starts("\xff\xd8\xff", 3) || starts("BM", 2) ||
      starts("II*\0", 4) || starts("MM\0*", 4)) {
    return true;
  }
  std::string extension = path.extension().string();
  if (extension.size() < 2 || extension == ".txt") return false;
  const QByteArray suffix = QByteArray::fromStdString(extension.substr(1)).toLower();
  return QImageReader::supportedImageFormats().contains(suffix);
}

std::optional<PictureSize> picture_size(const std::filesystem::path& path) {
  QImageReader reader(QString::fromStdString(path.string()));
  reader.setAutoTransform(false);
  const QSize size = reader.size();
  if (!size.isValid()) return std::nullopt;
  return PictureSize{size.height(), size.width()};
}

PictureMatrix read_picture(const std::filesystem::path& path) {
  // A photo of tens of megapixels is what a map is made of: no limit but the memory's.
  QImageReader::setAllocationLimit(0);
  QImageReader reader(QString::fromStdString(path.string()));
  reader.setAutoTransform(false);  // the pixels as stored, not turned as the camera was held
  const QImage image = reader.read();
  if (image.isNull()) {
    std::string why = reader.errorString().toStdString();
    if (!QImageReader::supportedImageFormats().contains("tiff") &&
        (path.extension() == ".tif" || path.extension() == ".tiff")) {
      why +=
          " (Qt reads TIFF with Debian's qt6-image-formats-plugins, which scripts/setup.sh "
          "installs)";
    }
    throw std::runtime_error("\"" + path.string() + "\" cannot be read as a picture: " + why);
  }
  PictureMatrix m;
  m.rows = image.height();
  m.cols = image.width();
  m.values.resize(std::size_t(m.rows) * std::size_t(m.cols));
  const auto at = [&](long i, long j) -> double& {
    return m.values[std::size_t(i) * std::size_t(m.cols) + std::size_t(j)];
  };

  if (image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16) {
    const bool deep = image.format() == QImage::Format_Grayscale16;
    for (long i = 0; i < m.rows; ++i) {
      const uchar* line = image.constScanLine(int(i));
      for (long j = 0; j < m.cols; ++j) {
        if (deep) {
          quint16 v;
          std::memcpy(&v, line + 2 * j, 2);
          at(i, j) = v;
        } else {
          at(i, j) = line[j];
        }
      }
    }
    return m;
  }

  if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono ||
      image.format() == QImage::Format_MonoLSB) {
    const QList<QRgb> palette = image.colorTable();
    bool grey = !palette.isEmpty();
    for (const QRgb c : palette) grey = grey && qRed(c) == qGreen(c) && qGreen(c) == qBlue(c);
    if (grey) {
      long transparent = 0;
      long first = 0;
      for (long i = 0; i < m.rows; ++i) {
        for (long j = 0; j < m.cols; ++j) {
          const QRgb c = palette.value(image.pixelIndex(int(j), int(i)));
          if (qAlpha(c) != 255 && transparent++ == 0) first = i * m.cols + j;
          at(i, j) = qRed(c);
        }
      }
      if (transparent > 0) {
        m.note = "its transparency is left out: " + not_opaque(transparent) + place(first, m.cols);
      }
      return m;
    }
  }

  // Colour: its channels as stored, 16 bits each where the file has them.
  const bool deep = image.depth() > 32;
  const QImage rgb = image.convertToFormat(deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
  const unsigned opaque = deep ? 65535 : 255;
  const auto pixel = [&](long i, long j) -> std::array<unsigned, 4> {
    const uchar* line = rgb.constScanLine(int(i));
    if (deep) {
      const QRgba64 p = reinterpret_cast<const QRgba64*>(line)[j];
      return {p.red(), p.green(), p.blue(), p.alpha()};
    }
    const QRgb p = reinterpret_cast<const QRgb*>(line)[j];
    return {unsigned(qRed(p)), unsigned(qGreen(p)), unsigned(qBlue(p)), unsigned(qAlpha(p))};
  };
  long transparent = 0;
  long first_transparent = 0;
  bool all_grey = true;
  for (long i = 0; i < m.rows; ++i) {
    for (long j = 0; j < m.cols; ++j) {
      const auto [r, g, b, a] = pixel(i, j);
      if (a != opaque && transparent++ == 0) first_transparent = i * m.cols + j;
      all_grey = all_grey && r == g && g == b;
    }
  }
  // Grey levels stored as colour are the levels themselves; a colour picture's every pixel is
  // weighed alike, grey ones too.
  for (long i = 0; i < m.rows; ++i) {
    for (long j = 0; j < m.cols; ++j) {
      const auto [r, g, b, a] = pixel(i, j);
      at(i, j) = all_grey ? double(r) : luminance(r, g, b);
    }
  }
  const std::string bits = deep ? "16 bits" : "8 bits";
  if (all_grey) {
    m.note = "stored in colour (" + bits +
             " a channel) with every pixel grey: its grey levels "
             "are taken as they are";
  } else {
    m.note = "a colour picture (" + bits +
             " a channel), converted to its luminance Y = 0.299 R "
             "+ 0.587 G + 0.114 B of the stored channels (0 to " +
             std::to_string(opaque) + "), not rounded";
  }
  if (transparent > 0) {
    m.note += "; its transparency is left out: " + not_opaque(transparent) +
              place(first_transparent, m.cols);
  }
  return m;
}

}  // namespace varkon::platform
