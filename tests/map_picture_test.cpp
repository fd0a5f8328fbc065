// The pictures of `varkon map`: a map whose range is within the rounding of its averages is one
// colour, not its rounding stretched over the whole scale.
#include "cli/map/map_picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

#include "cli/map/pixel_font.h"

namespace varkon::map {
namespace {

// The colours of the map's area: the first `width` x `height` pixels right of the margin and
// below the title, where the map is drawn.
std::set<std::tuple<int, int, int>> colours_of_cells(const RgbImage& image, int x0, int y0,
                                                     int width, int height) {
  std::set<std::tuple<int, int, int>> colours;
  for (int y = y0; y < y0 + height; ++y) {
    for (int x = x0; x < x0 + width; ++x) {
      const std::uint8_t* p = &image.rgb[(std::size_t(y) * std::size_t(image.width) + x) * 3];
      colours.insert({p[0], p[1], p[2]});
    }
  }
  return colours;
}

TEST(MapPicture, ANearConstantMapIsOneColour) {
  const long rows = 48;
  const long cols = 48;
  const double v = 0.2192;
  std::vector<double> values(std::size_t(rows * cols));
  for (std::size_t c = 0; c < values.size(); ++c) {
    values[c] = c % 3 == 0 ? std::nextafter(v, 1.0) : c % 3 == 1 ? std::nextafter(v, 0.0) : v;
  }
  const std::vector<std::int32_t> cover(values.size(), 1);
  MapPicture map{&values, &cover, rows, cols, {std::nextafter(v, 0.0), std::nextafter(v, 1.0)},
                 "near"};
  // 48 cells enlarged 10 times; the font's scale 3 (480 / 160), so the margin is 12 and the map
  // starts below the title's line.
  const RgbImage flat = map_picture_with_scale(map);
  const int scale = 3;
  const int x0 = 4 * scale;
  const int y0 = x0 + (kGlyphHeight + 4) * scale;
  std::uint8_t smallest[3];
  scale_colour(0.0, smallest);
  const auto colours = colours_of_cells(flat, x0, y0, 480, 480);
  EXPECT_EQ(colours,
            (std::set<std::tuple<int, int, int>>{{smallest[0], smallest[1], smallest[2]}}));

  // A range the results truly hold is drawn over the scale.
  values[5] = 0.2193;
  map.range.largest = 0.2193;
  EXPECT_GT(colours_of_cells(map_picture_with_scale(map), x0, y0, 480, 480).size(), 1u);
}

}  // namespace
}  // namespace varkon::map
