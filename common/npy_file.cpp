// NumPy .npy files, read and written. Sections: the header and its dtype (HeaderParser,
// value_type); the values' conversions (half floats, byte order, rounding told); reading
// (read_array and its two faces); names for messages; writing (write_npy, whole or not at all).

#include "common/npy_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "common/file_opening.h"
#include "common/memory_room.h"
#include "common/text_lines.h"

namespace varkon {

namespace {

constexpr char kMagic[] = "\x93NUMPY";
constexpr std::size_t kMagicSize = 6;

// What a file's dtype text says: how to turn its bytes into a double.
struct ValueType {
  char kind = 'f';    // 'f' float, 'i' signed, 'u' unsigned integer, 'b' bool
  int size = 8;       // bytes of one value
  bool swap = false;  // its bytes are in the other order than this machine's
};

// The file's header, as far as a reader of plain arrays needs it.
struct Header {
  std::string descr;
  bool fortran_order = false;
  std::vector<std::int64_t> shape;
  bool has_descr = false, has_order = false, has_shape = false;
};

// Reads the header's Python dict literal ({'descr': '<f8', 'fortran_order': False,
// 'shape': (3, 4), }): strings, True/False and tuples of whole numbers are all it holds for a
// plain array. A list in 'descr' is a structured type, refused by the caller as such.
class HeaderParser {
 public:
  HeaderParser(std::string_view text, const std::string& file) : text_(text), file_(file) {}

  Header parse() {
    Header header;
    expect('{');
    while (true) {
      skip_blanks();
      if (peek() == '}') break;
      const std::string key = string_value();
      expect(':');
      skip_blanks();
      if (key == "descr") {
        if (peek() == '[') {
          throw std::runtime_error(file_ +
                                   ": its values have a structured type (named fields); a "
                                   "series or a matrix is an array of plain numbers");
        }
        header.descr = string_value();
        header.has_descr = true;
      } else if (key == "fortran_order") {
        header.fortran_order = bool_value();
        header.has_order = true;
      } else if (key == "shape") {
        header.shape = tuple_value();
        header.has_shape = true;
      } else {
        fail("an unknown key '" + key + "'");
      }
      skip_blanks();
      if (peek() == ',') {
        ++at_;
        continue;
      }
      if (peek() != '}') fail("no comma or closing brace after '" + key + "'");
    }
    if (!header.has_descr || !header.has_order || !header.has_shape) {
      fail("not all of 'descr', 'fortran_order' and 'shape'");
    }
    return header;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error(file_ + ": its header cannot be read as a NumPy file's: " + what);
  }
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  void skip_blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n')) ++at_;
  }
  void expect(char c) {
    skip_blanks();
    if (peek() != c) fail(std::string("'") + c + "' expected");
    ++at_;
  }
  std::string string_value() {
    skip_blanks();
    const char quote = peek();
    if (quote != '\'' && quote != '"') fail("a quoted text expected");
    const std::size_t end = text_.find(quote, at_ + 1);
    if (end == std::string_view::npos) fail("a text without its closing quote");
    std::string value(text_.substr(at_ + 1, end - at_ - 1));
    at_ = end + 1;
    return value;
  }
  bool bool_value() {
    if (text_.substr(at_, 4) == "True") {
      at_ += 4;
      return true;
    }
    if (text_.substr(at_, 5) == "False") {
      at_ += 5;
      return false;
    }
    fail("True or False expected for 'fortran_order'");
  }
  std::vector<std::int64_t> tuple_value() {
    if (peek() != '(') fail("a tuple expected for 'shape'");
    ++at_;
    std::vector<std::int64_t> values;
    while (true) {
      skip_blanks();
      if (peek() == ')') break;
      std::int64_t value = 0;
      bool digits = false;
      while (peek() >= '0' && peek() <= '9') {
        const int digit = peek() - '0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
          fail("a dimension beyond any file");
        }
        value = value * 10 + digit;
        digits = true;
        ++at_;
      }
      if (!digits) fail("a whole number expected in 'shape'");
      if (peek() == 'L') ++at_;  // written by Python 2
      values.push_back(value);
      skip_blanks();
      if (peek() == ',') {
        ++at_;
      } else if (peek() != ')') {
        fail("a comma or ')' expected in 'shape'");
      }
    }
    ++at_;
    return values;
  }

  std::string_view text_;
  const std::string& file_;
  std::size_t at_ = 0;
};

// Says why values of the dtype `descr` are not taken.
[[noreturn]] void refuse_type(const std::string& file, const std::string& descr,
                              const std::string& what) {
  throw std::runtime_error(file + ": its values are " + what + " (dtype " + descr +
                           "); a series or a matrix is an array of real numbers");
}

// The value type of a dtype text, or the refusal saying why it is none.
ValueType value_type(const std::string& descr, const std::string& file) {
  const std::string unknown = "of a type this reader does not know";
  std::size_t at = 0;
  ValueType type;
  const char order = descr.empty() ? '\0' : descr[0];
  if (order == '<' || order == '>' || order == '|' || order == '=') {
    ++at;
    const bool little = std::endian::native == std::endian::little;
    type.swap = (order == '<' && !little) || (order == '>' && little);
  }
  if (at >= descr.size()) refuse_type(file, descr, unknown);
  type.kind = descr[at++];
  switch (type.kind) {
    case 'c':
      refuse_type(file, descr, "complex numbers");
    case 'O':
      refuse_type(file, descr, "Python objects");
    case 'U':
    case 'S':
    case 'a':
      refuse_type(file, descr, "texts");
    case 'V':
      refuse_type(file, descr, "raw bytes without a type");
    case 'M':
    case 'm':
      refuse_type(file, descr, "dates or times");
    default:
      break;
  }
  const std::string size = descr.substr(at);
  if (size.empty() || size.size() > 2 ||
      !std::all_of(size.begin(), size.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    refuse_type(file, descr, unknown);
  }
  type.size = std::stoi(size);
  const bool plain = type.size == 1 || type.size == 2 || type.size == 4 || type.size == 8;
  if (type.kind == 'f' && (type.size == 2 || type.size == 4 || type.size == 8)) return type;
  if (type.kind == 'f') {
    refuse_type(file, descr,
                "floating-point numbers of " + size + " bytes, which are not read (float64 is)");
  }
  if ((type.kind == 'i' || type.kind == 'u') && plain) return type;
  if (type.kind == 'b' && type.size == 1) return type;
  refuse_type(file, descr, unknown);
}

double half_to_double(std::uint16_t bits) {
  const double sign = (bits & 0x8000) != 0 ? -1.0 : 1.0;
  const int exponent = (bits >> 10) & 0x1f;
  const int mantissa = bits & 0x3ff;
  if (exponent == 0) return sign * std::ldexp(mantissa, -24);
  if (exponent == 31) {
    return mantissa == 0 ? sign * std::numeric_limits<double>::infinity()
                         : std::numeric_limits<double>::quiet_NaN();
  }
  return sign * std::ldexp(mantissa + 1024, exponent - 25);
}

std::uint8_t swapped(std::uint8_t bits) {
  return bits;
}
std::uint16_t swapped(std::uint16_t bits) {
  return __builtin_bswap16(bits);
}
std::uint32_t swapped(std::uint32_t bits) {
  return __builtin_bswap32(bits);
}
std::uint64_t swapped(std::uint64_t bits) {
  return __builtin_bswap64(bits);
}

// The unsigned integer of N bytes, which holds a value's bits as the file has them.
template <int N>
using Bits = std::conditional_t<
    N == 1, std::uint8_t,
    std::conditional_t<N == 2, std::uint16_t,
                       std::conditional_t<N == 4, std::uint32_t, std::uint64_t>>>;

// The first of the values a double cannot hold exactly: how many, and which (in the file's
// order) and what it was.
struct Rounded {
  std::size_t count = 0;
  std::size_t first = 0;
  std::string text;
};

// Converts `count` values of type T (the file's kind of value; std::uint16_t with `half` for
// float16, bool for bool) from the file's bytes into doubles, in one pass whose type is known.
template <typename T, bool half = false>
void convert(const unsigned char* bytes, std::size_t count, bool swap, double* out,
             Rounded& rounded) {
  using B = Bits<sizeof(T)>;
  for (std::size_t k = 0; k < count; ++k) {
    B bits;
    std::memcpy(&bits, bytes + k * sizeof(T), sizeof(T));
    if (swap) bits = swapped(bits);
    if constexpr (half) {
      out[k] = half_to_double(bits);
    } else if constexpr (std::is_same_v<T, bool>) {
      out[k] = bits != 0 ? 1.0 : 0.0;
    } else {
      const T value = std::bit_cast<T>(bits);
      out[k] = double(value);
      if constexpr (std::is_integral_v<T> && sizeof(T) == 8) {
        // 2^63 and 2^64 themselves are no such integers: the doubles a cast back must not get.
        const double limit = std::is_signed_v<T> ? 0x1p63 : 0x1p64;
        if (out[k] == limit || (out[k] != -limit && T(out[k]) != value)) {
          if (rounded.count++ == 0) {
            rounded.first = k;
            rounded.text = std::to_string(value);
          }
        }
      }
    }
  }
}

// convert for the file's value type.
void convert_values(const unsigned char* bytes, std::size_t count, const ValueType& type,
                    double* out, Rounded& rounded) {
  const bool swap = type.swap;
  switch (type.kind) {
    case 'b':
      return convert<bool>(bytes, count, swap, out, rounded);
    case 'f':
      if (type.size == 2) return convert<std::uint16_t, true>(bytes, count, swap, out, rounded);
      if (type.size == 4) return convert<float>(bytes, count, swap, out, rounded);
      return convert<double>(bytes, count, swap, out, rounded);
    case 'i':
      if (type.size == 1) return convert<std::int8_t>(bytes, count, swap, out, rounded);
      if (type.size == 2) return convert<std::int16_t>(bytes, count, swap, out, rounded);
      if (type.size == 4) return convert<std::int32_t>(bytes, count, swap, out, rounded);
      return convert<std::int64_t>(bytes, count, swap, out, rounded);
    default:
      if (type.size == 1) return convert<std::uint8_t>(bytes, count, swap, out, rounded);
      if (type.size == 2) return convert<std::uint16_t>(bytes, count, swap, out, rounded);
      if (type.size == 4) return convert<std::uint32_t>(bytes, count, swap, out, rounded);
      return convert<std::uint64_t>(bytes, count, swap, out, rounded);
  }
}

std::uint32_t little_endian(const unsigned char* bytes, int count) {
  std::uint32_t value = 0;
  for (int k = count - 1; k >= 0; --k) value = (value << 8) | bytes[k];
  return value;
}

std::string shape_text(const std::vector<std::int64_t>& shape) {
  std::string text;
  for (std::size_t k = 0; k < shape.size(); ++k)
    text += (k ? " x " : "") + std::to_string(shape[k]);
  return text;
}

}  // namespace

bool has_npy_magic(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  char start[kMagicSize] = {};
  return in.read(start, kMagicSize) && std::memcmp(start, kMagic, kMagicSize) == 0;
}

namespace {

// read_npy, of a matrix alone when `matrix` is true.
NpyArray read_array(const std::filesystem::path& path, std::int64_t max_rows, bool matrix) {
  const std::string file = "\"" + path.string() + "\"";
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    throw std::runtime_error("Cannot read " + file + ": it is a folder, not a file");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int error = errno;
    throw std::runtime_error("Cannot open file " + file + ": " + open_failure(path, error));
  }
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) throw std::runtime_error("Cannot read file " + file + ": " + ec.message());
  unsigned char preamble[12] = {};
  in.read(reinterpret_cast<char*>(preamble), 8);
  if (!in || std::memcmp(preamble, kMagic, kMagicSize) != 0) {
    throw std::runtime_error(file + " is no NumPy file: it does not begin as one (\\x93NUMPY)");
  }
  const int major = preamble[6], minor = preamble[7];
  if ((major != 1 && major != 2 && major != 3) || minor != 0) {
    throw std::runtime_error(file + " is a NumPy file of format version " + std::to_string(major) +
                             "." + std::to_string(minor) +
                             ", which this reader does not know (1.0, 2.0 and 3.0 it does)");
  }
  const int length_bytes = major == 1 ? 2 : 4;
  in.read(reinterpret_cast<char*>(preamble + 8), length_bytes);
  const std::uint64_t header_length = little_endian(preamble + 8, length_bytes);
  const std::uint64_t data_start = 8 + std::uint64_t(length_bytes) + header_length;
  if (!in || size < data_start) {
    throw std::runtime_error(file + " is cut short: it ends within its header");
  }
  std::string header_text(header_length, '\0');
  in.read(header_text.data(), std::streamsize(header_length));
  const Header header = HeaderParser(header_text, file).parse();
  const ValueType type = value_type(header.descr, file);

  NpyArray array;
  array.shape = header.shape;
  array.dtype = header.descr;
  if (matrix && header.shape.size() != 2) {
    const std::size_t n = header.shape.size();
    throw std::runtime_error(file + " holds " +
                             (n == 0 ? std::string("a single value (an array of no dimension)")
                                     : "an array of " + std::to_string(n) +
                                           (n == 1 ? " dimension" : " dimensions") + " (" +
                                           shape_text(header.shape) + ")") +
                             "; a matrix has two (rows, columns)");
  }
  if (header.shape.empty()) {
    throw std::runtime_error(file +
                             " holds a single value (an array of no dimension); a series "
                             "or a matrix has one or two");
  }
  if (header.shape.size() > 2) {
    throw std::runtime_error(file + " holds an array of " + std::to_string(header.shape.size()) +
                             " dimensions (" + shape_text(header.shape) +
                             "); a series or a matrix has one or two");
  }
  // The size its shape promises, found without overflowing on a shape no file could hold.
  const std::uint64_t data_size = size - data_start;
  std::uint64_t expected = std::uint64_t(type.size);
  bool beyond = false;  // more bytes than any number says
  for (const std::int64_t dimension : header.shape) {
    beyond = beyond || __builtin_mul_overflow(expected, std::uint64_t(dimension), &expected);
  }
  if (beyond || data_size < expected) {
    throw std::runtime_error(file + " is cut short: its " + shape_text(header.shape) +
                             " values of " + std::to_string(type.size) + " bytes need " +
                             (beyond ? std::string("more") : std::to_string(expected)) +
                             " bytes, it holds " + std::to_string(data_size));
  }
  if (data_size > expected) {
    throw std::runtime_error(file + " holds " + std::to_string(data_size - expected) +
                             " bytes after its array of " + shape_text(header.shape) +
                             ": another array saved after it, or a damaged file");
  }

  const std::int64_t rows = array.rows();
  const std::int64_t columns = array.columns();
  array.rows_read = std::clamp<std::int64_t>(max_rows, 0, rows);
  const std::size_t count = std::size_t(array.rows_read) * std::size_t(columns);
  const bool by_columns = header.fortran_order && columns > 1;
  // A header may promise more than the memory holds (a sparse file of any size costs no disk):
  // refused before anything is allocated. The doubles, the file's narrower values beside them,
  // and a second set of doubles to turn Fortran order.
  const std::uint64_t needed =
      std::uint64_t(count) *
      (8 + (type.size != 8 ? std::uint64_t(type.size) : 0) + (by_columns ? 8 : 0));
  const std::string reading = array.rows_read < rows
                                  ? "reading its first " + std::to_string(array.rows_read) + " rows"
                                  : std::string("reading it");
  if (const std::string why = memory_refusal(needed, reading); !why.empty()) {
    throw std::runtime_error(file + " holds " + shape_text(header.shape) + " values of " +
                             npy_type_name(header.descr) + ": " + why);
  }
  // The values as the file holds them, row after row (C order) or column after column
  // (Fortran order, the first rows_read of each column), converted in place.
  std::vector<double> held(count);
  std::vector<unsigned char> raw;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(held.data());
  if (type.size != 8) {
    raw.resize(count * std::size_t(type.size));  // narrower than a double: converted apart
    bytes = raw.data();
  }
  if (!by_columns) {
    in.read(reinterpret_cast<char*>(bytes), std::streamsize(count * std::size_t(type.size)));
  } else {
    const std::size_t part = std::size_t(array.rows_read) * std::size_t(type.size);
    for (std::int64_t c = 0; c < columns && in; ++c) {
      in.seekg(std::streamoff(data_start +
                              std::uint64_t(c) * std::uint64_t(rows) * std::uint64_t(type.size)));
      in.read(reinterpret_cast<char*>(bytes) + std::size_t(c) * part, std::streamsize(part));
    }
  }
  if (!in) throw std::runtime_error("Cannot read file " + file);
  Rounded rounded;
  // Eight-byte values become doubles where they lie: each is read before its place is written.
  convert_values(bytes, count, type, held.data(), rounded);
  // The row and column (from 1) of value k of the file's order.
  auto place = [&](std::size_t k) {
    const auto row = by_columns ? k % std::size_t(array.rows_read) : k / std::size_t(columns);
    const auto column = by_columns ? k / std::size_t(array.rows_read) : k % std::size_t(columns);
    return std::pair{long(row + 1), long(column + 1)};
  };
  for (std::size_t k = 0; k < count; ++k) {
    if (std::isfinite(held[k])) continue;
    const auto [row, column] = place(k);
    throw std::runtime_error(file + ": the value at row " + std::to_string(row) + ", column " +
                             std::to_string(column) + " is " +
                             (std::isnan(held[k]) ? "NaN" : "infinite") +
                             "; only finite values can be computed with");
  }
  if (rounded.count > 0) {
    const auto [row, column] = place(rounded.first);
    array.notes.add(kNpyRounded, row, column, rounded.text, long(rounded.count));
  }
  if (!by_columns) {
    array.values = std::move(held);
  } else {
    array.values.resize(count);
    const auto rows_read = std::size_t(array.rows_read);
    for (std::size_t c = 0; c < std::size_t(columns); ++c) {
      for (std::size_t i = 0; i < rows_read; ++i) {
        array.values[i * std::size_t(columns) + c] = held[c * rows_read + i];
      }
    }
  }
  return array;
}

}  // namespace

NpyArray read_npy(const std::filesystem::path& path, std::int64_t max_rows) {
  return read_array(path, max_rows, false);
}

NpyArray read_npy_matrix(const std::filesystem::path& path, std::int64_t max_rows) {
  return read_array(path, max_rows, true);
}

std::string npy_rounded_text(const NpyArray& array) {
  const ReadingNote* rounded = array.notes.find(kNpyRounded);
  if (rounded == nullptr) return {};
  const bool one = rounded->count == 1;
  return std::to_string(rounded->count) + " of the " + std::to_string(array.values.size()) +
         " values read " + (one ? "is an integer" : "are integers") +
         " beyond 2^53, kept as the nearest double, the first at row " +
         std::to_string(rounded->line) + ", column " + std::to_string(rounded->column) + ": " +
         rounded->text;
}

std::string npy_type_name(const std::string& dtype) {
  const std::string bare = !dtype.empty() && std::string("<>|=").find(dtype[0]) != std::string::npos
                               ? dtype.substr(1)
                               : dtype;
  if (bare == "b1") return "bool";
  if (bare.size() < 2) return dtype;
  const std::string bits = std::to_string(std::atoi(bare.c_str() + 1) * 8);
  switch (bare[0]) {
    case 'f':
      return "float" + bits;
    case 'i':
      return "int" + bits;
    case 'u':
      return "uint" + bits;
    default:
      return dtype;
  }
}

std::string npy_bytes(std::int64_t rows, std::int64_t columns, const double* values) {
  std::string header = "{'descr': '<f8', 'fortran_order': False, 'shape': (" +
                       std::to_string(rows) + ", " + std::to_string(columns) + "), }";
  // numpy pads the header with blanks to a multiple of 64 bytes, so that the values are aligned
  // for whoever maps the file into memory; a newline ends it.
  constexpr std::size_t kPreamble = 10;
  const std::size_t padded = (kPreamble + header.size() + 1 + 63) / 64 * 64;
  header.append(padded - kPreamble - header.size() - 1, ' ');
  header += '\n';
  std::string bytes(kMagic, kMagicSize);
  bytes += char(1);
  bytes += char(0);
  bytes += char(header.size() & 0xff);
  bytes += char((header.size() >> 8) & 0xff);
  bytes += header;
  const std::size_t count = std::size_t(rows) * std::size_t(columns);
  bytes.reserve(bytes.size() + count * 8);
  for (std::size_t k = 0; k < count; ++k) {
    auto bits = std::bit_cast<std::uint64_t>(values[k]);
    for (int b = 0; b < 8; ++b) {
      bytes += char(bits & 0xff);
      bits >>= 8;
    }
  }
  return bytes;
}

void write_npy(const std::filesystem::path& path, std::int64_t rows, std::int64_t columns,
               const double* values) {
  write_file_atomically(path, npy_bytes(rows, columns, values));
}

}  // namespace varkon
