#pragma once
// A small bitmap font for the labels of the map pictures: digits, the marks of a number and
// the few letters the titles use, drawn at any whole scale. Drawn here rather than by a font
// engine, so that a picture comes out the same on a machine without fonts or a display.

#include <cstdint>
#include <string_view>

#include "launcher/maps/grey_image.h"

namespace varkon::map {

// The width of a character cell and the height of a line, at scale 1 (a glyph is 5 x 7 inside).
inline constexpr int kGlyphAdvance = 6;
inline constexpr int kGlyphHeight = 7;

// The width `text` takes at `scale`.
int text_width(std::string_view text, int scale);

// Draws `text` with its top left corner at (x, y), each font pixel a scale x scale square of
// `rgb`; characters without a glyph are drawn as blanks, pixels outside the image left out.
void draw_text(RgbImage& image, int x, int y, std::string_view text, int scale,
               const std::uint8_t rgb[3]);

}  // namespace varkon::map
