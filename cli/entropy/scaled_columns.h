#pragma once
// The columns of `varkon entropy` as computed, after --remove-mean or --normalise, and the
// warning for columns whose offset dominates their spread when neither is given.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "calculator/engine/series_scaling.h"

namespace varkon::cli {

// The columns as computed, after --remove-mean or --normalise; a column that cannot be scaled
// (a constant one normalised) fails alone, as a column too large for the network does.
struct ScaledColumns {
  std::vector<std::vector<double>> series;                    // the columns that can be computed
  std::vector<std::size_t> asked_index;                       // series[k] is asked[asked_index[k]]
  std::vector<std::pair<std::size_t, std::string>> failures;  // asked index, why
  std::string offset_warning;  // empty when no column's offset dominates
};

// Scales each column as asked (`asked` holds their numbers from 1, for the messages); a column
// that cannot be scaled is a failure of its own, the others are kept.
ScaledColumns scale_columns(std::vector<std::vector<double>> columns, const std::vector<int>& asked,
                            Scaling scaling);

}  // namespace varkon::cli
