#pragma once
// The results of a run put back on the matrix: each position's three values (the entropy after
// Ep1 and after Ep2 epochs, the learning inertia) spread over the cells its kernel covered,
// averaged by cover, drawn as grey pictures and saved as text matrices.

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result_line.h"
#include "launcher/maps/grey_image.h"
#include "launcher/maps/matrix_file.h"
#include "launcher/maps/positions.h"
#include "map/kernel.h"
#include "map/map_assembly.h"

namespace varkon {

// A line of the result list for position t (from 0): S x t + NN, a blank, the result line of
// the position's values (the first line of its result file), every "," made ".".
std::string result_list_line(const Estimate& estimate, long t, const ResultValues& values);

// One map over the matrix, cells [row 1..1000][column 1..1000].
struct Map {
  double& at(int i, int j) { return value.at(i, j); }
  double at(int i, int j) const { return value.at(i, j); }
  Grid<double> value;
  MapRange range;
};

struct ResultMaps {
  int cover(int i, int j) const { return Map_cover.at(i, j); }
  Map Map_Ep1;
  Map Map_Ep2;
  Map Map_LI;
  Grid<int> Map_cover;
  int Row_count = 0;
  int Col_count = 0;
};

// Assembly, by the map's own (MapAssembly): each position's values spread over its kernel's
// cells by the same walk and mirroring as the series (a cell still outside after one reflection
// is skipped), averaged by cover, each map's range found over the covered cells (a range
// without width gets 0.001 added to its largest value); then laid into the store's cells.
void assemble_maps(ResultMaps& maps, const std::vector<ResultValues>& values, const Kernel& kernel,
                   const Estimate& estimate, int row_count, int col_count);

// The ranges of the maps as texts: smallest and largest, 3 decimals, at most 4 significant
// digits. The negated inertia runs from minus the largest inertia to minus the smallest.
struct RangeTexts {
  std::string ep1_smallest, ep1_largest;
  std::string ep2_smallest, ep2_largest;
  std::string li_smallest, li_largest;
  std::string negated_li_smallest, negated_li_largest;
};
RangeTexts range_texts(const ResultMaps& maps, char separator);

// The picture of a map (or of its negation) in a box of `width` x `height`, its size
// picture_size's: the map's smallest value black, its largest white; all black when its range is
// drawn as one colour (white for the negation, as for a map of equal values).
RgbImage map_picture(const Map& map, int row_count, int col_count, int width, int height,
                     bool negated);

// A map as a text matrix: one line per row, values in the 5-digit exponent form with a dot,
// separated by tabs, lines ended by CR LF; the negated map has every value times -1.
void write_map_file(const std::filesystem::path& path, const Map& map, int row_count, int col_count,
                    bool negated);

// "Time[min]=" and the minutes of the time of day of an elapsed time (whole days dropped),
// two decimals.
std::string elapsed_minutes_text(double elapsed_seconds, char separator);

}  // namespace varkon
