#pragma once
// The picture of a map for `varkon map`: its values in colours from dark blue (the smallest)
// through green to yellow (the largest; a range drawn_as_one_colour all in the smallest's
// colour), with a bar of that scale beside it labelled with the
// smallest and largest value, and a title. Small maps are drawn enlarged and very large ones
// reduced, so that the picture and its labels read well whatever the map's size.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/maps/grey_image.h"
#include "launcher/maps/result_maps.h"

namespace varkon::map {

struct MapPicture {
  const std::vector<double>* values = nullptr;       // row after row
  const std::vector<std::int32_t>* cover = nullptr;  // 0: no kernel covers the cell
  long rows = 0;
  long cols = 0;
  MapRange range;     // of the covered cells
  std::string title;  // of the characters the pixel font has
};

// The colour of a value `at` of the way from the smallest (0) to the largest (1).
void scale_colour(double at, std::uint8_t rgb[3]);

// The picture: the map enlarged by a whole factor up to about 512 pixels on its longer side
// when it is smaller, reduced by a whole factor to at most 4096 when larger (each pixel the
// mean of the covered cells it holds); cells no kernel covers grey; the scale's bar as tall as
// the map (at least 40 times the font's scale), its largest value at the top; the font's scale
// a 160th of the picture's longer side, at least 2.
RgbImage map_picture_with_scale(const MapPicture& map);

}  // namespace varkon::map
