#include "cli/map/map_picture.h"

#include <algorithm>
#include <cmath>

#include "cli/map/pixel_font.h"
#include "common/number_format.h"

namespace varkon::map {

namespace {

// Dark blue, blue, teal, green, yellow: lighter at every step, so the order of the values reads
// in grey as well as in colour.
constexpr std::uint8_t kAnchors[5][3] = {
    {68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
constexpr std::uint8_t kUncovered[3] = {160, 160, 160};
constexpr std::uint8_t kInk[3] = {0, 0, 0};

void fill(RgbImage& image, int x, int y, int w, int h, const std::uint8_t rgb[3]) {
  for (int py = std::max(0, y); py < std::min(image.height, y + h); ++py) {
    for (int px = std::max(0, x); px < std::min(image.width, x + w); ++px) {
      std::uint8_t* p =
          &image.rgb[(std::size_t(py) * std::size_t(image.width) + std::size_t(px)) * 3];
      p[0] = rgb[0];
      p[1] = rgb[1];
      p[2] = rgb[2];
    }
  }
}

}  // namespace

void scale_colour(double at, std::uint8_t rgb[3]) {
  at = std::clamp(at, 0.0, 1.0);
  const double place = at * 4.0;
  const int k = std::min(3, int(place));
  const double f = place - k;
  for (int c = 0; c < 3; ++c) {
    rgb[c] = std::uint8_t(std::lround(kAnchors[k][c] + f * (kAnchors[k + 1][c] - kAnchors[k][c])));
  }
}

RgbImage map_picture_with_scale(const MapPicture& map) {
  const long longer = std::max(map.rows, map.cols);
  long enlarge = 1;
  long reduce = 1;
  if (longer <= 512) enlarge = 512 / longer;
  if (longer > 4096) reduce = (longer + 4095) / 4096;
  const int w = int(((map.cols + reduce - 1) / reduce) * enlarge);
  const int h = int(((map.rows + reduce - 1) / reduce) * enlarge);
  // The font grows with the picture, with its longer side, so that a long thin map's labels
  // read as well as a square one's.
  const int scale = std::max(2, std::max({w, h, 320}) / 160);
  const int margin = 4 * scale;
  const int top = margin + (kGlyphHeight + 4) * scale;
  const int bar_height = std::max(h, 40 * scale);
  const int bar_x = margin + w + 4 * scale;
  const int bar_width = 5 * scale;
  const int label_x = bar_x + bar_width + 2 * scale;
  const std::string largest = format_decimals(map.range.largest, 4, '.');
  const std::string smallest = format_decimals(map.range.smallest, 4, '.');
  const int label_width = std::max(text_width(largest, scale), text_width(smallest, scale));
  const int width =
      std::max(label_x + label_width + margin, margin + text_width(map.title, scale) + margin);
  const int height = top + bar_height + margin;

  RgbImage image(width, height);
  std::fill(image.rgb.begin(), image.rgb.end(), std::uint8_t(255));
  draw_text(image, margin, margin, map.title, scale, kInk);

  // A range within the rounding of the averages draws in the colour of its smallest end.
  const bool one_colour = drawn_as_one_colour(map.range.smallest, map.range.largest);
  const std::size_t cols = std::size_t(map.cols);
  for (int py = 0; py < h / int(enlarge); ++py) {
    for (int px = 0; px < w / int(enlarge); ++px) {
      // The covered cells this pixel holds: one when enlarged or drawn as it is.
      double sum = 0.0;
      long covered = 0;
      for (long i = py * reduce; i < std::min(map.rows, (py + 1) * reduce); ++i) {
        for (long j = px * reduce; j < std::min(map.cols, (px + 1) * reduce); ++j) {
          const std::size_t cell = std::size_t(i) * cols + std::size_t(j);
          if ((*map.cover)[cell] == 0) continue;
          sum += (*map.values)[cell];
          ++covered;
        }
      }
      std::uint8_t rgb[3];
      if (covered == 0) {
        std::copy(kUncovered, kUncovered + 3, rgb);
      } else {
        const ScaleDifferences d =
            scale_differences(sum / double(covered), map.range.smallest, map.range.largest);
        scale_colour(one_colour ? 0.0 : d.offset / d.width, rgb);
      }
      fill(image, margin + px * int(enlarge), top + py * int(enlarge), int(enlarge), int(enlarge),
           rgb);
    }
  }

  for (int y = 0; y < bar_height; ++y) {
    std::uint8_t rgb[3];
    scale_colour(1.0 - double(y) / std::max(1, bar_height - 1), rgb);
    fill(image, bar_x, top + y, bar_width, 1, rgb);
  }
  draw_text(image, label_x, top, largest, scale, kInk);
  draw_text(image, label_x, top + bar_height - kGlyphHeight * scale, smallest, scale, kInk);
  return image;
}

}  // namespace varkon::map
