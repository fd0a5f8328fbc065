#include "platform/pictures/picture_file.h"

#include <tiffio.h>
#include <zlib.h>

#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "common/memory_room.h"

namespace varkon::platform {

namespace {

// ==== What the decoders say ===================================================================
// Qt's image plugins and the TIFF library they use write their warnings to the process's log:
// a damaged JPEG's "Corrupt JPEG data", libtiff's "foo: Sorry, ...". While a picture is read they
// are collected on the reading thread instead, so that what is wrong is said once, naming the
// file, in the words of the message that refuses or tells it.

class DecoderMessages;
// The collector of the read under way on this thread; messages of other threads go on to the
// log as before.
thread_local DecoderMessages* collecting = nullptr;

class DecoderMessages {
 public:
  DecoderMessages() : outer_(collecting) {
    install();
    collecting = this;
  }
  ~DecoderMessages() { collecting = outer_; }
  DecoderMessages(const DecoderMessages&) = delete;
  DecoderMessages& operator=(const DecoderMessages&) = delete;

  const std::vector<std::string>& lines() const { return lines_; }
  // "a; b": every line once, in the order they came.
  std::string joined() const {
    std::string text;
    for (const std::string& line : lines_) text += (text.empty() ? "" : "; ") + line;
    return text;
  }
  void clear() { lines_.clear(); }

 private:
  static void add(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '.')) line.pop_back();
    auto& lines = collecting->lines_;
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
  }

  // The handlers are the process's. Each read puts ours on top again, since a window may have
  // put its own log filter there since the last; ours hands on what it does not collect to the
  // one it found there.
  static void install() {
    static std::mutex installing;
    const std::lock_guard<std::mutex> lock(installing);
    if (const QtMessageHandler found = qInstallMessageHandler(&from_qt); found != &from_qt) {
      previous_qt() = found;
    }
    if (const TIFFErrorHandler found = TIFFSetErrorHandler(&from_tiff_error);
        found != &from_tiff_error) {
      previous_tiff_error() = found;
    }
    if (const TIFFErrorHandler found = TIFFSetWarningHandler(&from_tiff_warning);
        found != &from_tiff_warning) {
      previous_tiff_warning() = found;
    }
  }
  // Read by any thread that logs, written by a read that finds another handler on top.
  static std::atomic<QtMessageHandler>& previous_qt() {
    static std::atomic<QtMessageHandler> handler = nullptr;
    return handler;
  }
  static std::atomic<TIFFErrorHandler>& previous_tiff_error() {
    static std::atomic<TIFFErrorHandler> handler = nullptr;
    return handler;
  }
  static std::atomic<TIFFErrorHandler>& previous_tiff_warning() {
    static std::atomic<TIFFErrorHandler> handler = nullptr;
    return handler;
  }
  static void from_qt(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const QtMessageHandler previous = previous_qt().load();
    if (collecting != nullptr && type != QtDebugMsg) {
      add(text.toStdString());
    } else if (previous != nullptr) {
      previous(type, context, text);
    } else {
      std::fprintf(stderr, "%s\n",
                   qFormatLogMessage(type, context, text).toLocal8Bit().constData());
    }
  }
  // libtiff names the file as Qt opens it ("foo"), which names nothing: the text alone is kept.
  static void from_tiff(TIFFErrorHandler previous, const char* module, const char* format,
                        va_list args) {
    if (collecting == nullptr) {
      if (previous != nullptr) previous(module, format, args);
      return;
    }
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    add(text);
  }
  static void from_tiff_error(const char* module, const char* format, va_list args) {
    from_tiff(previous_tiff_error().load(), module, format, args);
  }
  static void from_tiff_warning(const char* module, const char* format, va_list args) {
    from_tiff(previous_tiff_warning().load(), module, format, args);
  }

  DecoderMessages* outer_;
  std::vector<std::string> lines_;
};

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

namespace {

// ==== What the file says of itself ============================================================

enum class Stored { Other, Png, Jpeg, Tiff };

Stored stored_kind(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[4] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  if (in.gcount() < 4) return Stored::Other;
  if (std::memcmp(head, "\x89PNG", 4) == 0) return Stored::Png;
  if (std::memcmp(head, "\xff\xd8\xff", 3) == 0) return Stored::Jpeg;
  if (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0) {
    return Stored::Tiff;
  }
  return Stored::Other;
}

// Whether a PNG file stores grey levels with an alpha channel (colour type 4), which Qt's reader
// hands over as colour.
bool png_grey_with_alpha(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[26] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  return in.gcount() == sizeof head && std::memcmp(head + 12, "IHDR", 4) == 0 && head[25] == 4;
}

// Why a PNG file is damaged or cut short, with the place, found by walking its chunks and their
// checksums before it is decoded: libpng would write its own "libpng error" to the terminal and
// Qt say only that it could not read the data. Empty when every chunk is whole up to IEND.
std::string png_damage(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(8);
  std::uint64_t at = 8;  // the byte where the chunk begins, from 0
  std::vector<char> block(1 << 16);
  while (true) {
    unsigned char head[8];
    in.read(reinterpret_cast<char*>(head), 8);
    if (in.gcount() < 8) {
      return "it is cut short: it ends at byte " + std::to_string(at + std::uint64_t(in.gcount())) +
             " without its closing chunk (IEND)";
    }
    const std::uint32_t length = std::uint32_t(head[0]) << 24 | std::uint32_t(head[1]) << 16 |
                                 std::uint32_t(head[2]) << 8 | std::uint32_t(head[3]);
    const std::string type(reinterpret_cast<const char*>(head + 4), 4);
    uLong crc = crc32(0, head + 4, 4);
    for (std::uint64_t left = std::uint64_t(length) + 4; left > 4;) {
      const std::size_t part = std::size_t(std::min<std::uint64_t>(left - 4, block.size()));
      in.read(block.data(), std::streamsize(part));
      if (std::size_t(in.gcount()) < part) {
        return "it is cut short: its chunk \"" + type + "\" at byte " + std::to_string(at) +
               " holds " + std::to_string(length) + " bytes, the file ends within them";
      }
      crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), uInt(part));
      left -= part;
    }
    unsigned char sum[4];
    in.read(reinterpret_cast<char*>(sum), 4);
    if (in.gcount() < 4) {
      return "it is cut short: the file ends within the checksum of its chunk \"" + type +
             "\" at byte " + std::to_string(at);
    }
    const std::uint32_t stored = std::uint32_t(sum[0]) << 24 | std::uint32_t(sum[1]) << 16 |
                                 std::uint32_t(sum[2]) << 8 | std::uint32_t(sum[3]);
    if (stored != std::uint32_t(crc)) {
      return "its chunk \"" + type + "\" at byte " + std::to_string(at) +
             " is damaged: its checksum (CRC) does not match its bytes";
    }
    if (type == "IEND") return {};
    at += 12 + std::uint64_t(length);
  }
}

// What a TIFF file's first page stores that Qt's reader does not say.
struct TiffLayout {
  // Why its samples are none the reader takes as they are: floating-point numbers (it refuses
  // them, or would round them to 16 bits) and integers of more than 16 bits. Empty when they are
  // taken, or the file cannot be opened here (Qt's reader then says why).
  std::string refused;
  // Grey levels with a channel of transparency beside them, which the reader hands over as
  // colour, the transparency dropped.
  bool grey_with_alpha = false;
};

TiffLayout tiff_layout(const std::filesystem::path& path) {
  TiffLayout layout;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) return layout;
  uint16_t format = SAMPLEFORMAT_UINT, bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISBLACK;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFClose(tiff);
  layout.grey_with_alpha = samples == 2 && (photometric == PHOTOMETRIC_MINISBLACK ||
                                            photometric == PHOTOMETRIC_MINISWHITE);
  const std::string size = std::to_string(bits) + "-bit ";
  std::string what;
  if (format == SAMPLEFORMAT_IEEEFP) {
    what = size + "floating-point numbers";
  } else if (format == SAMPLEFORMAT_COMPLEXINT || format == SAMPLEFORMAT_COMPLEXIEEEFP) {
    what = "complex numbers";
  } else if (bits > 16) {
    what = size + "integers";
  } else {
    return layout;
  }
  layout.refused = "its samples are " + what +
                   ", which the picture reader does not take (it reads TIFF samples of 1 to 16 "
                   "bits, unsigned): saved as a NumPy .npy array (numpy.save(\"name.npy\", "
                   "numpy.asarray(PIL.Image.open(file)))) they are mapped exactly as they are";
  return layout;
}

// The stored picture's turn as its orientation tag gives it (EXIF for a JPEG, the TIFF tag for a
// TIFF), told when it is not upright: "6 (turned 90° clockwise)".
std::string orientation_text(QImageIOHandler::Transformations turn) {
  switch (int(turn)) {
    case QImageIOHandler::TransformationMirror:
      return "2 (mirrored left to right)";
    case QImageIOHandler::TransformationRotate180:
      return "3 (turned 180°)";
    case QImageIOHandler::TransformationFlip:
      return "4 (mirrored top to bottom)";
    case QImageIOHandler::TransformationFlipAndRotate90:
      return "5 (mirrored left to right and turned 90° anticlockwise)";
    case QImageIOHandler::TransformationRotate90:
      return "6 (turned 90° clockwise)";
    case QImageIOHandler::TransformationMirrorAndRotate90:
      return "7 (mirrored left to right and turned 90° clockwise)";
    case QImageIOHandler::TransformationRotate270:
      return "8 (turned 90° anticlockwise)";
    default:
      return {};
  }
}

bool turns_sideways(QImageIOHandler::Transformations turn) {
  return (turn & QImageIOHandler::TransformationRotate90) != 0;
}

// Bytes a pixel takes in the picture Qt decodes into, by the format its header announces; the
// widest Qt reads into when it does not say.
std::uint64_t decoded_bytes(QImage::Format format) {
  if (format == QImage::Format_Invalid) return 8;
  return std::max<std::uint64_t>(1, QImage::toPixelFormat(format).bitsPerPixel() / 8);
}

// The memory reading a picture of `size` takes at its peak: the decoded picture, one copy of it
// (turned upright, or converted to the channels read), and a double for each pixel.
std::uint64_t reading_bytes(const QSize& size, QImage::Format format) {
  const double bytes =
      double(size.width()) * double(size.height()) * double(8 + 2 * decoded_bytes(format));
  return bytes >= 0x1p64 ? UINT64_MAX : std::uint64_t(bytes);
}

std::string file_name(const std::filesystem::path& path) {
  return "\"" + path.string() + "\"";
}

// Refuses a picture whose pixels would not fit in the memory left, by the size its header gives,
// before anything is decoded.
void refuse_beyond_memory(const std::filesystem::path& path, const QSize& size,
                          QImage::Format format) {
  const std::string why = memory_refusal(reading_bytes(size, format), "reading it");
  if (why.empty()) return;
  throw std::runtime_error(file_name(path) + " is " + std::to_string(size.height()) + " x " +
                           std::to_string(size.width()) +
                           " pixels (rows x columns, as its header says): " + why);
}

// The matrix of a decoded picture's pixels, and what it is of them when not plainly their grey
// levels. `grey_with_alpha`: the file stores grey levels with transparency, which Qt hands over
// as colour.
PictureMatrix pixel_values(const QImage& image, bool grey_with_alpha) {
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
  if (grey_with_alpha) {
    m.note = "grey levels with a channel of transparency (" + bits +
             " each): its grey levels are taken as they are";
    if (!image.hasAlphaChannel()) {
      m.note += "; its transparency is left out";  // the reader gave none to count
    } else if (transparent == 0) {
      m.note += ", and every pixel is opaque";
    }
  } else if (all_grey) {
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

}  // namespace

std::optional<PictureSize> picture_size(const std::filesystem::path& path) {
  DecoderMessages quiet;  // a reader tried on another kind of file says so to nobody
  QImageReader reader(QString::fromStdString(path.string()));
  const QSize size = reader.size();
  if (!size.isValid()) return std::nullopt;
  if (turns_sideways(reader.transformation())) return PictureSize{size.width(), size.height()};
  return PictureSize{size.height(), size.width()};
}

PictureMatrix read_picture(const std::filesystem::path& path) {
  DecoderMessages decoder;
  const Stored stored = stored_kind(path);
  if (stored == Stored::Png) {
    if (const std::string why = png_damage(path); !why.empty()) {
      throw std::runtime_error(file_name(path) + " cannot be read as a picture: " + why);
    }
  }
  const TiffLayout tiff = stored == Stored::Tiff ? tiff_layout(path) : TiffLayout{};
  if (!tiff.refused.empty()) {
    throw std::runtime_error(file_name(path) + " cannot be mapped as a picture: " + tiff.refused);
  }
  // Pages after the first: counted by a reader of their own, which counts only before it has
  // read anything.
  const int pages = QImageReader(QString::fromStdString(path.string())).imageCount();
  QImageReader reader(QString::fromStdString(path.string()));
  // The picture as a viewer shows it: a camera's orientation tag applied, and told.
  reader.setAutoTransform(true);
  const QImageIOHandler::Transformations turn = reader.transformation();
  const QSize stored_size = reader.size();
  if (stored_size.isValid()) refuse_beyond_memory(path, stored_size, reader.imageFormat());
  // Qt's own limit (256 MB unless set) would refuse most photos of a map; none would let a
  // picture whose header said nothing of its size fill the memory. The memory left is the limit.
  const std::uint64_t usable_mb = memory_usable_now() >> 20;
  QImageReader::setAllocationLimit(int(std::clamp<std::uint64_t>(usable_mb, 1, INT_MAX)));
  decoder.clear();  // what the readers said while the file was looked at is no fault of it
  const QImage image = reader.read();
  if (image.isNull()) {
    std::string why = reader.errorString().toStdString();
    for (const std::string& line : decoder.lines()) {
      if (line.find("allocation limit") != std::string::npos) {
        why = "it needs more memory than the " + memory_text(usable_mb << 20) +
              " this process may take now";
      }
    }
    if (!decoder.lines().empty()) why += " (the decoder says: " + decoder.joined() + ")";
    if (!QImageReader::supportedImageFormats().contains("tiff") &&
        (path.extension() == ".tif" || path.extension() == ".tiff")) {
      why +=
          " (Qt reads TIFF with Debian's qt6-image-formats-plugins, which scripts/setup.sh "
          "installs)";
    }
    throw std::runtime_error(file_name(path) + " cannot be read as a picture: " + why);
  }
  // A JPEG decoder that meets damaged or missing data says so and makes up the pixels it could
  // not decode: such a picture is no measurement.
  if (stored == Stored::Jpeg) {
    for (const std::string& line : decoder.lines()) {
      if (line.starts_with("Corrupt JPEG data") || line.starts_with("Premature end of JPEG")) {
        throw std::runtime_error(file_name(path) +
                                 " cannot be read as a picture: its data is damaged or cut "
                                 "short, and the decoder would make up the pixels it lacks "
                                 "(it says: " +
                                 decoder.joined() + ")");
      }
    }
  }
  std::vector<std::string> told;
  if (const std::string turned = orientation_text(turn); !turned.empty()) {
    told.push_back("its orientation tag " + turned + " is applied: mapped as a viewer shows it, " +
                   std::to_string(image.height()) + " rows x " + std::to_string(image.width()) +
                   " columns (stored as " + std::to_string(stored_size.height()) + " x " +
                   std::to_string(stored_size.width()) + ")");
  }
  if (pages > 1) {
    told.push_back("it holds " + std::to_string(pages) + " pages: the first is mapped, the other " +
                   std::to_string(pages - 1) +
                   " left out; to map another, save it as a picture of its own (or its values "
                   "as .npy) and map that");
  }
  if (!decoder.lines().empty()) told.push_back("the decoder warned: " + decoder.joined());
  PictureMatrix m = pixel_values(
      image, tiff.grey_with_alpha || (stored == Stored::Png && png_grey_with_alpha(path)));
  for (const std::string& line : told) m.note += (m.note.empty() ? "" : "; ") + line;
  return m;
}

}  // namespace varkon::platform
