#pragma once
// What a series' offset does to its value, and the scalings that take the offset (and the scale)
// away before the series fills the reservoir.
//
// Every reservoir unit sums the same image pixels weighted by series values. A series far from
// zero against its spread weights every pixel by nearly the same number, so the 25 units see
// nearly one input (the image's total ink) and the value drifts to that of a constant series:
// noise plus 100 gives the value of a constant, a sine offset by a tenth of its amplitude
// loses its periodic value. Scale alone changes nothing measurable; the offset decides.

#include <span>
#include <string>
#include <vector>

namespace varkon {

enum class Scaling {
  None,        // the values as given
  RemoveMean,  // x - mean
  Normalise,   // (x - mean) / standard deviation: the z-score, mean 0 and spread 1
};

// The numbers the offset note quotes. The mean is the values' sum in order divided by their
// count; the standard deviation that of the whole population (divided by the count).
struct SeriesSpread {
  double min = 0.0;
  double max = 0.0;
  double mean = 0.0;
  double deviation = 0.0;
};

// REQUIRES: values not empty, every one finite.
SeriesSpread series_spread(std::span<const double> values);

// True when the mean lies further from 0 than one standard deviation: most values then sit on
// one side of zero and the offset, not the series' shape, sets much of the value (uniform noise
// so offset loses 5 % of its value at 20 epochs, a sine all of its own).
bool offset_dominates(const SeriesSpread& spread);

// What offset_dominates means for the value, as every route words it before naming its remedy.
inline constexpr const char* kOffsetConsequence =
    "the mean is further from 0 than one standard deviation, so the network's units see nearly "
    "the same input and the value tends to that of a constant series";

// "values from A to B, mean M, standard deviation D", numbers in six significant digits.
std::string spread_text(const SeriesSpread& spread);

// The series after `scaling`, each value computed in double from the mean and deviation above:
// x - mean, or (x - mean) / deviation. Throws std::invalid_argument when normalising a constant
// series (no spread to scale by) or when the values are too large for their mean or deviation
// to be a finite double.
// REQUIRES: values not empty, every one finite.
std::vector<double> scaled_series(std::span<const double> values, Scaling scaling);

}  // namespace varkon
