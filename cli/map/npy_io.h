#pragma once
// NumPy's .npy files for `varkon map`: a 2-D array of any real type read as doubles (an image
// as numpy holds it), and a map written as float64, the exact values numpy reads back.

#include <filesystem>
#include <string>
#include <vector>

namespace varkon::map {

// Whether the file begins as a .npy file does.
bool looks_like_npy(const std::filesystem::path& path);

struct NpyMatrix {
  long rows = 0;
  long cols = 0;
  std::vector<double> values;  // row after row
  // What the reading changed, told once: integers beyond 2**53 (or long doubles) rounded to the
  // nearest double, their count and the first place. Empty when every value is exact.
  std::string note;
};

// A 2-D array of floats (2, 4, 8 or 16 bytes), signed or unsigned integers (1 to 8 bytes) or
// booleans, either byte order, C or Fortran order; format versions 1 to 3. Refused, with
// std::runtime_error naming the file and what it holds, are: other types (complex, text,
// objects, records), other dimensions than 2, a file shorter than its shape says, and values
// that are not finite (naming the first by row and column, from 1).
NpyMatrix read_npy_matrix(const std::filesystem::path& path);

// Writes rows x cols doubles (row after row) as a float64 .npy file, little-endian, C order,
// under a temporary name renamed when whole. Throws std::runtime_error naming the file.
void write_npy(const std::filesystem::path& path, long rows, long cols, const double* values);

}  // namespace varkon::map
