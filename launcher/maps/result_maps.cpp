/*
 * Turns the three values of each position into maps over the matrix, and the maps into labels,
 * grey pictures and text files. assemble_maps has to run first: it fills the cells and ranges that
 * range_texts, map_picture and write_map_file read. A negated map is never stored; those three
 * derive it from the same cells and range when asked. Cells count from 1 in the maps but from 0 in
 * the assembly's flat arrays.
 */
#include "launcher/maps/result_maps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/number_format.h"
#include "common/result_line.h"
#include "common/text_lines.h"

namespace varkon {

std::string result_list_line(const Estimate& estimate, long t, const ResultValues& values) {
  // With S = 3, NN = 25 and t = 4 the line starts with 37. S is widened to long first, so the
  // product is not computed in int.
  std::string line = std::to_string(long(estimate.S) * t + estimate.NN) + " ";
  line += result_line(values);
  for (char& c : line) {
    if (c == ',') c = '.';
  }
  return line;
}

void assemble_maps(ResultMaps& maps, const std::vector<ResultValues>& values, const Kernel& kernel,
                   const Estimate& estimate, int row_count, int col_count) {
  MapAssembly assembly(map_layout(row_count, col_count, estimate.S, estimate.DL), kernel);
  // When there are fewer values than planned positions, only the positions that have values are
  // added; values beyond N_Files are ignored.
  const long positions = std::min<long>(estimate.N_Files, long(values.size()));
  for (long t = 0; t < positions; ++t) assembly.add(t, values[std::size_t(t)]);
  assembly.finish();

  // Into the store's layout: cells [1..rows][1..columns], all else 0.
  Map* all[] = {&maps.Map_Ep1, &maps.Map_Ep2, &maps.Map_LI};
  // Same order as `all` and `ranges`, since one index k ties a map to its cells and its range. The
  // pointers refer into `assembly`.
  const std::vector<double>* assembled[] = {&assembly.ep1(), &assembly.ep2(), &assembly.li()};
  const MapRange ranges[] = {assembly.ep1_range(), assembly.ep2_range(), assembly.li_range()};
  for (std::size_t k = 0; k < 3; ++k) {
    // Clearing the whole grid removes what a larger matrix may have left outside the new extent.
    all[k]->value.fill(0.0);
    all[k]->range = ranges[k];
  }
  maps.Map_cover.fill(0);
  maps.Row_count = row_count;
  maps.Col_count = col_count;
  for (int i = 1; i <= row_count; ++i) {
    for (int j = 1; j <= col_count; ++j) {
      // Row by row from 0: with 200 columns, cell (2, 3) is 1 * 200 + 2 = 202.
      const std::size_t cell = std::size_t(i - 1) * std::size_t(col_count) + std::size_t(j - 1);
      maps.Map_cover.at(i, j) = assembly.cover()[cell];
      for (std::size_t k = 0; k < 3; ++k) all[k]->at(i, j) = (*assembled[k])[cell];
    }
  }
}

RangeTexts range_texts(const ResultMaps& maps, char separator) {
  auto text = [&](double v) { return format_fixed(v, 4, 3, separator); };
  RangeTexts l;
  l.li_smallest = text(maps.Map_LI.range.smallest);
  l.li_largest = text(maps.Map_LI.range.largest);
  // Negation swaps the ends: 0.2 to 0.9 becomes -0.9 to -0.2.
  l.negated_li_smallest = text(-maps.Map_LI.range.largest);
  l.negated_li_largest = text(-maps.Map_LI.range.smallest);
  l.ep2_smallest = text(maps.Map_Ep2.range.smallest);
  l.ep2_largest = text(maps.Map_Ep2.range.largest);
  l.ep1_smallest = text(maps.Map_Ep1.range.smallest);
  l.ep1_largest = text(maps.Map_Ep1.range.largest);
  return l;
}

RgbImage map_picture(const Map& map, int row_count, int col_count, int width, int height,
                     bool negated) {
  const PictureSize size = picture_size(row_count, col_count, width, height);
  RgbImage image(size.width, size.height);
  const double smallest = map.range.smallest;
  const double largest = map.range.largest;
  // As a map whose values are all equal is drawn (its range widened by 0.001): black, and its
  // negation white.
  if (drawn_as_one_colour(smallest, largest)) {
    // The image is already black as constructed, so only the negation needs filling.
    if (negated) std::fill(image.rgb.begin(), image.rgb.end(), std::uint8_t(255));
    return image;
  }
  for (int y = 0; y < size.height; ++y) {
    const int row = cell_under_pixel(y, size.height, row_count);
    for (int x = 0; x < size.width; ++x) {
      const int col = cell_under_pixel(x, size.width, col_count);
      const double v = map.at(row, col);
      // The negated scale starts at -largest, so the largest value comes out black and the
      // smallest white.
      const ScaleDifferences d = negated ? scale_differences(-v, -largest, -smallest)
                                         : scale_differences(v, smallest, largest);
      image.set_grey(x, y, grey_level(255 * d.offset / d.width));
    }
  }
  return image;
}

void write_map_file(const std::filesystem::path& path, const Map& map, int row_count, int col_count,
                    bool negated) {
  std::string text;
  text.reserve(std::size_t(row_count) * std::size_t(col_count) * 13);
  for (int i = 1; i <= row_count; ++i) {
    for (int j = 1; j <= col_count; ++j) {
      // The tab goes before every value but the first, so no line ends in one.
      if (j > 1) text += '\t';
      const double v = map.at(i, j);
      text += format_map_value(negated ? v * -1 : v);
    }
    text += "\r\n";
  }
  write_file_atomically(path, text);
}

std::string elapsed_minutes_text(double elapsed_seconds, char separator) {
  long whole = static_cast<long>(std::floor(elapsed_seconds));
  if (whole < 0) whole = 0;
  // 90061.7 s is cut to 90061, then to 3661, which is 1 h 1 min 1 s and shows as 61.02.
  whole %= 86400;  // the time of day: whole days are dropped
  const long h = whole / 3600;
  const long m = whole / 60 % 60;
  const long s = whole % 60;
  const double minutes = 60.0 * h + m + s / 60.0;
  return "Time[min]=" + format_decimals(minutes, 2, separator);
}

}  // namespace varkon
