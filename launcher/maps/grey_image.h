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

// The bytes of the picture as a PNG file (8-bit RGB). Throws std::runtime_error when the
// library cannot make it.
std::string png_bytes(const RgbImage& image);

// Throw std::runtime_error naming the file when it cannot be written.
void write_bmp(const std::filesystem::path& path, const RgbImage& image);
void write_png(const std::filesystem::path& path, const RgbImage& image);

}  // namespace varkon
