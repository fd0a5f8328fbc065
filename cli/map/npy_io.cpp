/*
 * Reads a 2-D .npy array of real numbers into row-ordered doubles and writes such doubles back as
 * .npy. Reading checks the magic, finds the header's length by format version, picks three entries
 * out of the header's text, and refuses an unsuitable type or shape before converting the cells
 * one by one. Each refusal is a std::runtime_error that names the path. Integers and long doubles
 * that a double cannot hold are rounded, counted and reported in the matrix's note, while a value
 * that is not finite ends the reading.
 */
#include "cli/map/npy_io.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "common/text_lines.h"

namespace varkon::map {

namespace {

constexpr char kMagic[] = "\x93NUMPY";
// The size is kept apart because the array kMagic also holds a terminating zero, which is not part
// of the file's magic.
constexpr std::size_t kMagicSize = 6;

[[noreturn]] void refuse(const std::filesystem::path& path, const std::string& why) {
  throw std::runtime_error("\"" + path.string() + "\": " + why);
}

// The text after `key` in the header's dictionary, up to its value's end: "'<f8'", "False",
// "(3, 4)".
std::optional<std::string> header_value(const std::string& header, const std::string& key) {
  const auto at = header.find("'" + key + "'");
  if (at == std::string::npos) return std::nullopt;
  auto colon = header.find(':', at);
  if (colon == std::string::npos) return std::nullopt;
  std::size_t start = colon + 1;
  while (start < header.size() && header[start] == ' ') ++start;
  if (start >= header.size()) return std::nullopt;
  std::size_t end = start;
  // A tuple has commas of its own, so it runs to its closing bracket; a string runs to the quote
  // that opened it. Anything else stops at the next comma or brace, so a list of record fields
  // comes back cut off but still starts with its square bracket, which is enough for the reader to
  // refuse it.
  if (header[start] == '(') {
    end = header.find(')', start);
    if (end == std::string::npos) return std::nullopt;
    ++end;
  } else if (header[start] == '\'' || header[start] == '"') {
    end = header.find(header[start], start + 1);
    if (end == std::string::npos) return std::nullopt;
    ++end;
  } else {
    while (end < header.size() && header[end] != ',' && header[end] != '}') ++end;
  }
  return header.substr(start, end - start);
}

// The numbers of a shape "(3, 4)", "(7,)", "()".
std::optional<std::vector<long>> shape_of(const std::string& text) {
  std::vector<long> shape;
  // Starts after the opening bracket. "()" gives an empty list, which the caller refuses as 0-D.
  std::size_t i = 1;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',')) ++i;
    if (i >= text.size() || text[i] == ')') break;
    long value = 0;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Checked before the multiplication: a value of at most 2^50 times ten plus a digit still
      // fits a 64-bit long.
      if (value > (long(1) << 50)) return std::nullopt;
      value = value * 10 + (text[i] - '0');
      ++i;
      ++digits;
    }
    // numpy writes 3L for longs in files of old versions.
    if (i < text.size() && text[i] == 'L') ++i;
    // A character that is no digit, such as a minus sign, makes the shape unreadable; without this
    // return the loop would never move past it.
    if (digits == 0) return std::nullopt;
    shape.push_back(value);
  }
  return shape;
}

// The bytes of a value in this machine's order.
void to_native(unsigned char* bytes, std::size_t size, bool big_endian) {
  // Reverses the bytes only when the file's order differs from the machine's. A single byte has no
  // half to swap and stays as it is.
  if (big_endian != (std::endian::native == std::endian::big)) {
    for (std::size_t i = 0; i < size / 2; ++i) std::swap(bytes[i], bytes[size - 1 - i]);
  }
}

// An IEEE half-precision value: every one is a double exactly.
double half_to_double(std::uint16_t h) {
  const int sign = (h >> 15) & 1;
  const int exponent = (h >> 10) & 0x1f;
  const int mantissa = h & 0x3ff;
  double value;
  if (exponent == 0) {
    // Exponent 0 has no implicit leading bit, which covers both zeros and the subnormals, in steps
    // of 2^-24.
    value = std::ldexp(double(mantissa), -24);
  } else if (exponent == 31) {
    value = mantissa == 0 ? HUGE_VAL : std::nan("");
  } else {
    // 0x400 is the implicit leading bit, and 25 is the exponent's bias of 15 plus the 10 bits of
    // the mantissa. 0x3C00 has exponent 15 and mantissa 0: 1024 * 2^-10 = 1.
    value = std::ldexp(double(mantissa | 0x400), exponent - 25);
  }
  return sign ? -value : value;
}

}  // namespace

bool looks_like_npy(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  char head[kMagicSize] = {};
  in.read(head, kMagicSize);
  // A file that is shorter than the magic or cannot be opened yields too few bytes, so the answer
  // is false and not an error.
  return in.gcount() == std::streamsize(kMagicSize) && std::memcmp(head, kMagic, kMagicSize) == 0;
}

NpyMatrix read_npy_matrix(const std::filesystem::path& path) {
  const std::string bytes = read_file_bytes(path);
  // Ten bytes are the magic, two of version and the two-byte length of version 1, so the reads up
  // to bytes[9] below stay inside the file.
  if (bytes.size() < kMagicSize + 4 || bytes.compare(0, kMagicSize, kMagic, kMagicSize) != 0) {
    refuse(path, "is no NumPy .npy file (it does not begin with \\x93NUMPY)");
  }
  const int major = static_cast<unsigned char>(bytes[6]);
  std::size_t header_size = 0;
  std::size_t at = 0;
  if (major == 1) {
    // Version 1 stores the header's length in two bytes, low byte first; versions 2 and 3 use
    // four, which moves the header's start from byte 10 to byte 12.
    header_size = std::size_t(static_cast<unsigned char>(bytes[8])) |
                  std::size_t(static_cast<unsigned char>(bytes[9])) << 8;
    at = 10;
  } else if (major == 2 || major == 3) {
    if (bytes.size() < 12) refuse(path, "ends inside its header");
    // Goes from the highest byte down, since the length is stored low byte first.
    for (int k = 3; k >= 0; --k) {
      header_size = header_size << 8 | static_cast<unsigned char>(bytes[8 + std::size_t(k)]);
    }
    at = 12;
  } else {
    refuse(path, "is a .npy file of format version " + std::to_string(major) +
                     ", which this reader does not know (1 to 3)");
  }
  if (bytes.size() < at + header_size) refuse(path, "ends inside its header");
  const std::string header = bytes.substr(at, header_size);
  const std::size_t data = at + header_size;

  const auto descr = header_value(header, "descr");
  const auto fortran = header_value(header, "fortran_order");
  const auto shape_text = header_value(header, "shape");
  if (!descr || !fortran || !shape_text)
    refuse(path, "has a header numpy does not write: " + header);
  // A plain type is a quoted string; a record type is a list and starts with a bracket. The least
  // size of 4 also leaves type at least two characters once its quotes are cut off.
  if (descr->size() < 4 || (*descr)[0] != '\'') {
    refuse(path, "holds records (" + *descr + "): a map needs one number a cell");
  }
  const std::string type = descr->substr(1, descr->size() - 2);  // "<f8"
  const char order = type[0];
  const char kind = type.size() > 1 ? type[1] : '?';
  const std::size_t size = type.size() > 2 ? std::size_t(std::atoi(type.c_str() + 2)) : 0;
  // Every other order mark counts as little-endian, including the "|" of one-byte types, where
  // order has no effect.
  const bool big_endian = order == '>';
  const bool known =
      (kind == 'f' && (size == 2 || size == 4 || size == 8 || size == 16)) ||
      ((kind == 'i' || kind == 'u') && (size == 1 || size == 2 || size == 4 || size == 8)) ||
      (kind == 'b' && size == 1);
  if (!known) {
    const char* what = kind == 'c'                  ? "complex numbers"
                       : kind == 'U' || kind == 'S' ? "text"
                       : kind == 'O'                ? "Python objects"
                       : kind == 'M' || kind == 'm' ? "dates or times"
                                                    : "values of a type that is no real number";
    refuse(path, std::string("holds ") + what + " (dtype " + type +
                     "): a map needs real numbers (floats, integers or booleans)");
  }
  if (kind == 'f' && size == 16 && sizeof(long double) < 10) {
    refuse(path, "holds long doubles (dtype " + type + "), which this machine cannot read");
  }
  const auto shape = shape_of(*shape_text);
  if (!shape) refuse(path, "has a shape numpy does not write: " + *shape_text);
  if (shape->size() != 2) {
    refuse(path, "holds a " + std::to_string(shape->size()) + "-D array of shape " + *shape_text +
                     "; a map needs a 2-D array (rows, columns)");
  }
  const long rows = (*shape)[0];
  const long cols = (*shape)[1];
  const std::size_t cells = std::size_t(rows) * std::size_t(cols);
  // Only too little data is refused; bytes after the last cell are ignored.
  if (cells != 0 && (bytes.size() - data) / size < cells) {
    refuse(path, "is cut short: its shape " + *shape_text + " of " + type + " needs " +
                     std::to_string(cells * size) + " bytes of data, it holds " +
                     std::to_string(bytes.size() - data));
  }
  // In a 2 by 3 column-major array, k = 3 is row 3 % 2 = 1 and column 3 / 2 = 1, so it lands at 1
  // * 3 + 1 = 4.
  const bool column_major = *fortran == "True";

  NpyMatrix m;
  m.rows = rows;
  m.cols = cols;
  m.values.resize(cells);
  long rounded = 0;
  std::size_t first_rounded = 0;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes.data() + data);
  unsigned char cell[16];
  for (std::size_t k = 0; k < cells; ++k) {
    // Copied out first because the data may lie unaligned for its type and the bytes may have to
    // be swapped.
    std::memcpy(cell, in + k * size, size);
    to_native(cell, size, big_endian);
    double v = 0.0;
    bool exact = true;
    if (kind == 'f') {
      if (size == 2) {
        std::uint16_t h;
        std::memcpy(&h, cell, 2);
        v = half_to_double(h);
      } else if (size == 4) {
        float f;
        std::memcpy(&f, cell, 4);
        v = f;
      } else if (size == 8) {
        std::memcpy(&v, cell, 8);
      } else {
        long double l = 0;
        std::memcpy(&l, cell, sizeof l < 16 ? sizeof l : 16);
        v = double(l);
        // A NaN never equals itself, so it is passed as exact here and refused by the finite check
        // below. A long double too large for a double becomes infinite and is refused there too.
        exact = std::isnan(l) || (long double)v == l;
      }
    } else if (kind == 'b') {
      v = cell[0] != 0 ? 1.0 : 0.0;
    } else if (kind == 'i') {
      std::int64_t i = 0;
      if (size == 1) i = std::int8_t(cell[0]);
      if (size == 2) {
        std::int16_t x;
        std::memcpy(&x, cell, 2);
        i = x;
      }
      if (size == 4) {
        std::int32_t x;
        std::memcpy(&x, cell, 4);
        i = x;
      }
      if (size == 8) std::memcpy(&i, cell, 8);
      v = double(i);
      exact = size < 8 || (i >= -(std::int64_t(1) << 53) && i <= (std::int64_t(1) << 53)) ||
              std::int64_t(v) == i;
    } else {
      std::uint64_t u = 0;
      if (size == 1) u = cell[0];
      if (size == 2) {
        std::uint16_t x;
        std::memcpy(&x, cell, 2);
        u = x;
      }
      if (size == 4) {
        std::uint32_t x;
        std::memcpy(&x, cell, 4);
        u = x;
      }
      if (size == 8) std::memcpy(&u, cell, 8);
      v = double(u);
      // Whole numbers up to 2^53 are exact in a double. Above that the value must survive the way
      // back: 2^53 + 1 becomes 2^53 and counts as rounded, 2^53 + 2 does not. The bound of 2^64
      // comes first because converting a double that large to 64 bits is undefined.
      exact = size < 8 || u <= (std::uint64_t(1) << 53) ||
              (v < 18446744073709551616.0 && std::uint64_t(v) == u);
    }
    // A Fortran-ordered array lies column after column: each value goes to its row.
    const std::size_t to =
        column_major ? (k % std::size_t(rows)) * std::size_t(cols) + k / std::size_t(rows) : k;
    if (!std::isfinite(v)) {
      refuse(path, "the value at row " + std::to_string(to / std::size_t(cols) + 1) + ", column " +
                       std::to_string(to % std::size_t(cols) + 1) +
                       " is not finite: a map needs finite numbers");
    }
    // Keeps the smallest row-ordered index and not the first one met, since a column-major file
    // visits the cells in another order.
    if (!exact && (rounded++ == 0 || to < first_rounded)) first_rounded = to;
    m.values[to] = v;
  }
  if (rounded > 0) {
    m.note = std::to_string(rounded) + " value" + (rounded == 1 ? " is" : "s are") +
             " rounded to the nearest double (dtype " + type +
             " holds more digits than a double); the first at row " +
             std::to_string(first_rounded / std::size_t(cols) + 1) + ", column " +
             std::to_string(first_rounded % std::size_t(cols) + 1);
  }
  return m;
}

// values must hold rows * cols doubles, row after row. The whole file is built in memory before it
// is handed on for writing.
void write_npy(const std::filesystem::path& path, long rows, long cols, const double* values) {
  std::string header = "{'descr': '<f8', 'fortran_order': False, 'shape': (" +
                       std::to_string(rows) + ", " + std::to_string(cols) + "), }";
  // numpy pads the header with blanks and ends it with a line end, so that the data begins at
  // a multiple of 64 bytes.
  const std::size_t prefix = kMagicSize + 2 + 2;
  // Rounds up to the next multiple of 64, counting the line end. For shape (3, 4) the header is 59
  // characters: 10 + 59 + 1 = 70 gives 128, so 58 blanks are added.
  const std::size_t total = (prefix + header.size() + 1 + 63) / 64 * 64;
  header.append(total - prefix - header.size() - 1, ' ');
  header += '\n';
  std::string bytes(kMagic, kMagicSize);
  bytes += '\x01';
  bytes += '\x00';
  // The length is taken after padding, low byte first as version 1 requires. Only the digits of
  // two longs vary, so it always fits two bytes.
  bytes += char(header.size() & 0xff);
  bytes += char(header.size() >> 8);
  bytes += header;
  const std::size_t cells = std::size_t(rows) * std::size_t(cols);
  const std::size_t start = bytes.size();
  bytes.resize(start + cells * 8);
  for (std::size_t k = 0; k < cells; ++k) {
    unsigned char cell[8];
    std::memcpy(cell, &values[k], 8);
    to_native(cell, 8, false);  // little-endian whatever this machine's order
    std::memcpy(&bytes[start + k * 8], cell, 8);
  }
  write_file_atomically(path, bytes);
}

}  // namespace varkon::map
