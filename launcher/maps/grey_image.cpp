/*
 * Turns real values into grey levels, fits a grid of cells into a box of pixels, and encodes
 * finished RGB buffers as BMP or PNG files. The scaling helpers are pure functions that share no
 * state. A caller sizes its picture first, then finds the cell under each pixel and turns that
 * cell's place on the scale into a grey. Both writers build the whole file in memory before
 * handing it to write_file_atomically.
 */
#include "launcher/maps/grey_image.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "common/text_lines.h"

namespace varkon {

std::uint8_t grey_level(double level) {
  // The range checks must come before the cast: converting a double outside 0..255 to a byte is
  // undefined.
  const double g = std::nearbyint(level);
  if (!(g >= 0)) return 0;  // NaN too
  if (g > 255) return 255;
  return static_cast<std::uint8_t>(g);
}

PictureSize picture_size(int rows, int cols, int box_width, int box_height) {
  // Integer division gives 0 as soon as one side has more cells than pixels: 1000 columns in 400
  // pixels.
  const int cell = std::min(box_width / cols, box_height / rows);
  if (cell >= 1) return {cols * cell, rows * cell};
  // More cells than pixels: the picture as large as the box allows, at the cells' aspect.
  const double scale = std::min(double(box_width) / cols, double(box_height) / rows);
  // A thin matrix keeps at least one pixel: 1 row x 1000 columns in 400 x 400 has scale 0.4, and
  // its height of 0.4 would round to 0.
  return {std::max(1, int(std::lround(cols * scale))), std::max(1, int(std::lround(rows * scale)))};
}

int cell_under_pixel(int p, int pixels, int cells) {
  // (p + 1/2) * cells / pixels in whole numbers: no rounding to tell halves apart.
  const long cell = (2 * long(p) + 1) * long(cells) / (2 * long(pixels));
  // Pixel 1 of 4 over 10 cells: 3 * 10 / 8 = 3, so cell 4.
  return int(std::min<long>(cell, cells - 1)) + 1;
}

ScaleDifferences scale_differences(double v, double smallest, double largest) {
  const double offset = v - smallest;
  const double width = largest - smallest;
  // Both are halved even if only one overflows: for v = 0 between -1.7E308 and 1.7E308 only the
  // width does, and the ratio stays 0.5.
  if (std::isfinite(offset) && std::isfinite(width)) return {offset, width};
  // Halving is exact for any value this large, so the ratio only loses what rounding would.
  return {v / 2 - smallest / 2, largest / 2 - smallest / 2};
}

bool drawn_as_one_colour(double smallest, double largest) {
  const double larger_end = std::max(std::fabs(smallest), std::fabs(largest));
  // The <= lets equal ends count as one colour, two zeros included.
  return scale_differences(largest, smallest, largest).width <= 1e-11 * larger_end;
}

namespace {

// Low byte first, whatever the byte order of the machine.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

}  // namespace

void write_bmp(const std::filesystem::path& path, const RgbImage& image) {
  // Rows are stored bottom up, blue-green-red, each padded to a multiple of 4 bytes.
  const std::uint32_t row_bytes = (std::uint32_t(image.width) * 3 + 3) & ~3u;
  // A row of 5 pixels has 15 bytes, padded to 16.
  const std::uint32_t pixel_bytes = row_bytes * std::uint32_t(image.height);
  std::vector<std::uint8_t> out;
  out.reserve(54 + pixel_bytes);
  out.push_back('B');
  out.push_back('M');
  // The pixels start after 54 bytes: a 14-byte file header and a 40-byte info header.
  put32(out, 54 + pixel_bytes);
  put32(out, 0);
  put32(out, 54);
  put32(out, 40);
  put32(out, std::uint32_t(image.width));
  put32(out, std::uint32_t(image.height));
  put16(out, 1);
  put16(out, 24);
  put32(out, 0);
  put32(out, pixel_bytes);
  put32(out, 2835);  // 72 dots per inch
  put32(out, 2835);
  put32(out, 0);
  put32(out, 0);
  for (int y = image.height - 1; y >= 0; --y) {
    const std::uint8_t* row = &image.rgb[std::size_t(y) * std::size_t(image.width) * 3];
    for (int x = 0; x < image.width; ++x) {
      out.push_back(row[x * 3 + 2]);
      out.push_back(row[x * 3 + 1]);
      out.push_back(row[x * 3]);
    }
    for (std::uint32_t p = std::uint32_t(image.width) * 3; p < row_bytes; ++p) out.push_back(0);
  }
  write_file_atomically(path,
                        std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
}

namespace {

void append_to_buffer(png_structp png, png_bytep data, png_size_t length) {
  auto* buffer = static_cast<std::string*>(png_get_io_ptr(png));
  buffer->append(reinterpret_cast<const char*>(data), length);
}

// Given a null flush function, libpng would use its default, which takes the io pointer for a
// FILE*.
void nothing_to_flush(png_structp) {}

}  // namespace

std::string png_bytes(const RgbImage& image) {
  std::string buffer;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // The null tests come first because png_jmpbuf needs a valid png. A libpng error in any later
  // call jumps back here with a nonzero value, so this branch frees the structs for those failures
  // too.
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("Cannot make a PNG picture of " + std::to_string(image.width) + " x " +
                             std::to_string(image.height) + " pixels");
  }
  png_set_write_fn(png, &buffer, append_to_buffer, nothing_to_flush);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, &image.rgb[std::size_t(y) * std::size_t(image.width) * 3]);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return buffer;
}

// The picture is made in memory, then written whole.
void write_png(const std::filesystem::path& path, const RgbImage& image) {
  std::string bytes;
  try {
    bytes = png_bytes(image);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(std::string(error.what()) + " for \"" + path.string() + "\"");
  }
  // Outside the try, so a write error passes on without the file name added above.
  write_file_atomically(path, bytes);
}

}  // namespace varkon
