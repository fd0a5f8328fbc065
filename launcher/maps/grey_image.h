#pragma once
// Pictures as plain RGB buffers, and their files: Windows bitmaps (24-bit) and PNG.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace varkon {

struct RgbImage {
  RgbImage() = default;
  RgbImage(int w, int h) : width(w), height(h), rgb(std::size_t(w) * std::size_t(h) * 3, 0) {}
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // row by row from the top, 3 bytes a pixel

  void set_grey(int x, int y, std::uint8_t g) {
    std::uint8_t* p = &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
    p[0] = p[1] = p[2] = g;
  }
  std::uint8_t red(int x, int y) const {
    return rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
  }
};

// A grey level from a real one: nearest whole number, halves to even, kept within 0..255.
std::uint8_t grey_level(double level);

// The size of the picture of `rows` x `cols` cells in a box of at most `box_width` x
// `box_height` pixels, its aspect kept: when the cells fit, every cell a square of the largest
// whole number of pixels that fits (a 48-cell map in 400 pixels is 384 pixels of 8-pixel cells,
// not a mix of 8 and 9); otherwise as large as fits, each pixel one cell.
// REQUIRES: rows, cols, box_width and box_height > 0.
struct PictureSize {
  int width = 0;
  int height = 0;
};
PictureSize picture_size(int rows, int cols, int box_width, int box_height);

// The cell (from 1) of `cells` under the centre of pixel p (from 0) of a picture `pixels` long:
// with whole-pixel cells, pixel p lies in cell p / cell + 1.
int cell_under_pixel(int p, int pixels, int cells);

// The differences v - smallest and largest - smallest that place v on a picture's scale, both
// halved when either would overflow (a matrix of +-1.7E308), so that their ratio is the same.
struct ScaleDifferences {
  double offset;
  double width;
};
ScaleDifferences scale_differences(double v, double smallest, double largest);

// Whether a map's range is drawn as one colour: a range no wider than the noise of the
// arithmetic that averaged its values (1E-11 of its larger end), whose stretching over the whole
// scale would draw the rounding of the sums as a pattern. A map's values are averages of
// results given to four decimals, so two cells that truly differ differ by more than this.
bool drawn_as_one_colour(double smallest, double largest);

// The bytes of the picture as a PNG file (8-bit RGB). Throws std::runtime_error when the
// library cannot make it.
std::string png_bytes(const RgbImage& image);

// Throw std::runtime_error naming the file when it cannot be written.
void write_bmp(const std::filesystem::path& path, const RgbImage& image);
void write_png(const std::filesystem::path& path, const RgbImage& image);

}  // namespace varkon
