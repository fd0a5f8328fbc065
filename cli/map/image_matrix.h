#pragma once
// Picture files for `varkon map` (PNG, TIFF, JPEG, BMP and whatever else Qt's image readers
// take): the pixels as a matrix, rows from the top, columns from the left.

#include <filesystem>
#include <string>
#include <vector>

namespace varkon::map {

// Whether the file is a picture: PNG, JPEG, BMP or TIFF by its first bytes, another format Qt
// reads by its extension.
bool looks_like_image(const std::filesystem::path& path);

struct ImageMatrix {
  long rows = 0;
  long cols = 0;
  std::vector<double> values;  // row after row
  // What the matrix is of the file's pixels when not plainly its grey levels, told once: a
  // colour picture converted to its luminance (and the formula), grey levels stored as colour,
  // transparency left out. Empty for a greyscale picture.
  std::string note;
};

// The grey levels of a greyscale picture as stored (8 or 16 bits: 0..255 or 0..65535, exactly);
// a colour picture's luminance, Y = 0.299 R + 0.587 G + 0.114 B of its stored channels (8 or 16
// bits each), not rounded; a palette of greys by its grey levels. No size limit but memory.
// Throws std::runtime_error naming the file and Qt's reason when it cannot be read.
ImageMatrix read_image_matrix(const std::filesystem::path& path);

}  // namespace varkon::map
