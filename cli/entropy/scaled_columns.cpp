/*
 * Sorts the columns into those ready to compute and those that failed, moving or scaling each in
 * turn. Offsets are examined only when no scaling is asked, and many such columns share one
 * warning.
 */
#include "cli/entropy/scaled_columns.h"

#include <stdexcept>

namespace varkon::cli {

ScaledColumns scale_columns(std::vector<std::vector<double>> columns, const std::vector<int>& asked,
                            Scaling scaling) {
  ScaledColumns out;
  int offset_columns = 0;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (scaling == Scaling::None) {
      const SeriesSpread spread = series_spread(columns[k]);
      // The count rises for every such column, but only the first writes its details.
      if (offset_dominates(spread) && offset_columns++ == 0) {
        out.offset_warning = "column " + std::to_string(asked[k]) + ": " + spread_text(spread);
      }
      out.series.push_back(std::move(columns[k]));
    } else {
      try {
        out.series.push_back(scaled_series(columns[k], scaling));
      } catch (const std::invalid_argument& error) {
        out.failures.emplace_back(k, std::string("cannot be scaled: ") + error.what());
        continue;
      }
    }
    // Failed columns skip this: if the second of three fails, the indices are 0 and 2.
    out.asked_index.push_back(k);
  }
  if (offset_columns > 0) {
    // Three such columns among five add " (and 2 other columns of 5)".
    const std::string others = offset_columns == 1
                                   ? ""
                                   : " (and " + std::to_string(offset_columns - 1) +
                                         " other column" + (offset_columns == 2 ? "" : "s") +
                                         " of " + std::to_string(columns.size()) + ")";
    out.offset_warning += others + ": " + kOffsetConsequence +
                          "; --normalise or --remove-mean reads the series' shape";
  }
  return out;
}

}  // namespace varkon::cli
