#pragma once
// NumPy's own array files (.npy, format versions 1.0, 2.0 and 3.0): series and matrices as
// numpy holds them, read as doubles, and maps written for numpy to load.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "common/reading_notes.h"

namespace varkon {

// The kinds of NpyArray::notes.
enum NpyNote : int {
  kNpyRounded = 1,  // a 64-bit integer beyond 2^53, kept as the nearest double
};

struct NpyArray {
  std::vector<std::int64_t> shape;  // as the file gives it: one or two dimensions
  std::string dtype;                // the file's type, e.g. "<f4", "|u1"
  std::int64_t rows() const { return shape.empty() ? 0 : shape[0]; }
  std::int64_t columns() const { return shape.size() < 2 ? 1 : shape[1]; }
  // The first rows_read rows, row after row (a 1-D array is one column), whatever the file's
  // order, each exactly the file's value as a double (integers beyond 2^53 rounded, noted).
  std::vector<double> values;
  std::int64_t rows_read = 0;
  // Values read as other than they say: kNpyRounded, its first place as line (row) and column,
  // both from 1, and its text.
  ReadingNotes notes;
};

// True when the file begins as a NumPy file does ("\x93NUMPY"); false for any other file and
// one that cannot be read.
bool has_npy_magic(const std::filesystem::path& path);

// Reads the array of `path`, only its first `max_rows` rows (axis 0). Takes a real type
// (float16, float32, float64, signed and unsigned integers of 1, 2, 4 and 8 bytes, bool), in
// either byte order, in C or Fortran order, of one or two dimensions. Throws
// std::runtime_error naming the file and the reason for anything else: another type (complex,
// object, text, a structure), no or more than two dimensions, a file cut short or with bytes
// after its array, and a value among those read that is not finite (NaN, an infinity), with
// its row and column from 1.
NpyArray read_npy(const std::filesystem::path& path,
                  std::int64_t max_rows = std::numeric_limits<std::int64_t>::max());

// The same for a matrix: an array of other than two dimensions (rows, columns) is refused too,
// naming its shape. max_rows 0 reads no value: the shape alone, checked against the file's size.
NpyArray read_npy_matrix(const std::filesystem::path& path,
                         std::int64_t max_rows = std::numeric_limits<std::int64_t>::max());

// What reading the array changed, in one sentence without the file's name: how many of the
// values read are integers beyond 2^53 kept as the nearest double, the first with its row,
// column and value; empty when every value is exact.
std::string npy_rounded_text(const NpyArray& array);

// The dtype's name as numpy prints it: "<f4" -> "float32", "|b1" -> "bool"; the text as given
// for another.
std::string npy_type_name(const std::string& dtype);

// The bytes of a float64, little-endian, C-order .npy file of `rows` x `columns` values (row
// after row), as write_npy writes them.
std::string npy_bytes(std::int64_t rows, std::int64_t columns, const double* values);

// Writes `rows` x `columns` values (row after row) as a float64, little-endian, C-order .npy
// file, through a temporary file renamed once complete: `path` never holds a part of it.
// Throws std::runtime_error naming `path` and the reason.
void write_npy(const std::filesystem::path& path, std::int64_t rows, std::int64_t columns,
               const double* values);

}  // namespace varkon
