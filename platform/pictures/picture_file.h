#pragma once
// Picture files as matrices (PNG, TIFF, JPEG, BMP and whatever else Qt's image readers take):
// the pixels, rows from the top, columns from the left, for `varkon map` and the Launcher's
// batch alike. Qt's readers are a service of the toolkit, so they live with the platform.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varkon::platform {

// Whether the file is a picture: PNG, JPEG, BMP or TIFF by its first bytes, another format Qt
// reads by its extension.
bool looks_like_picture(const std::filesystem::path& path);

// A picture's height and width in pixels: its rows and columns as a matrix.
struct PictureSize {
  long rows = 0;
  long cols = 0;
};

// The picture's size as its header says it, without decoding its pixels, turned as its
// orientation tag turns it (read_picture's rows and columns); nothing when the reader cannot
// tell it that way.
std::optional<PictureSize> picture_size(const std::filesystem::path& path);

// A picture's pixels as the values of a matrix.
struct PictureMatrix {
  long rows = 0;
  long cols = 0;
  std::vector<double> values;  // row after row
  // What the matrix is of the file's pixels when not plainly its grey levels, told once, parts
  // joined by "; ": a colour picture converted to its luminance (and the formula), grey levels
  // stored as colour or with a channel of transparency, transparency left out, the orientation
  // tag applied (its number), the pages of a TIFF left out (how many), what the decoder warned
  // of. Empty for a plain greyscale picture.
  std::string note;
};

// The grey levels of a greyscale picture as stored (8 or 16 bits: 0..255 or 0..65535, exactly);
// a colour picture's luminance, Y = 0.299 R + 0.587 G + 0.114 B of its stored channels (8 or 16
// bits each), not rounded; a palette of greys by its grey levels. Upright as a viewer shows it
// (the orientation tag of a JPEG or TIFF applied); of a TIFF of several pages, the first.
// No size limit but memory: a picture whose header gives more pixels than the memory left holds
// is refused by that size before it is decoded. Throws std::runtime_error naming the file and
// the reason when it cannot be read: the reader's, the decoder's (a JPEG cut short or damaged,
// whose missing pixels the decoder would make up, is refused), or TIFF samples the reader does
// not take (floating-point, or integers of over 16 bits) with what to do instead.
PictureMatrix read_picture(const std::filesystem::path& path);

}  // namespace varkon::platform
