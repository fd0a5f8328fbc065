/*
 * Draws short labels into an RGB image from a table of 5 x 7 patterns. draw_text looks up each
 * character and paints one square of pixels for every '#', while text_width gives the extent of
 * the same layout, so the two must keep to one cell width.
 */
#include "cli/map/pixel_font.h"

namespace varkon::map {

namespace {

struct Glyph {
  char c;
  // Top row first; draw_text indexes 5 characters of each string.
  const char* rows[kGlyphHeight];  // '#' drawn
};

constexpr Glyph kGlyphs[] = {
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {'+', {"     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     "}},
    {'=', {"     ", "     ", "#####", "     ", "#####", "     ", "     "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'e', {"     ", "     ", " ### ", "#   #", "#####", "#    ", " ### "}},
    {'p', {"     ", "#### ", "#   #", "#   #", "#### ", "#    ", "#    "}},
};

const Glyph* glyph(char c) {
  for (const Glyph& g : kGlyphs) {
    if (g.c == c) return &g;
  }
  return nullptr;
}

}  // namespace

// The blank column after the last character is taken off: "0.5" at scale 2 is (3 * 6 - 1) * 2 = 34
// pixels. Empty text needs its own case, as the formula would give -scale.
int text_width(std::string_view text, int scale) {
  return text.empty() ? 0 : (int(text.size()) * kGlyphAdvance - 1) * scale;
}

void draw_text(RgbImage& image, int x, int y, std::string_view text, int scale,
               const std::uint8_t rgb[3]) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    const Glyph* g = glyph(text[k]);
    // The blank cell still takes its width, because the next position is computed from k.
    if (g == nullptr) continue;
    const int left = x + int(k) * kGlyphAdvance * scale;
    for (int row = 0; row < kGlyphHeight; ++row) {
      for (int col = 0; col < 5; ++col) {
        if (g->rows[row][col] != '#') continue;
        for (int dy = 0; dy < scale; ++dy) {
          for (int dx = 0; dx < scale; ++dx) {
            const int px = left + col * scale + dx;
            const int py = y + row * scale + dy;
            // Tested for each pixel, so a label crossing an edge keeps its visible part and the
            // index below stays within the picture.
            if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
            // Rows follow one another without padding, 3 bytes a pixel; size_t keeps the product
            // from overflowing int.
            std::uint8_t* p =
                &image.rgb[(std::size_t(py) * std::size_t(image.width) + std::size_t(px)) * 3];
            p[0] = rgb[0];
            p[1] = rgb[1];
            p[2] = rgb[2];
          }
        }
      }
    }
  }
}

}  // namespace varkon::map
