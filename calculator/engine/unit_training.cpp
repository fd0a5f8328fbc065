/*
 * Chooses at run time, on each call, between an AVX2 and FMA build and a baseline build of the
 * same training and output loops, so one program runs on processors with or without those
 * instructions.
 */
#include "calculator/engine/unit_training.h"

#include "calculator/engine/output_lanes.h"

// The vector helpers are all inlined (see output_lanes.h): no call passes a vector.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace varkon {

namespace {

#pragma GCC push_options
#pragma GCC target("avx2,fma")

template <int Q>
void train_lanes_avx2(UnitLanes<Q>& g, int units, double rate, const double* h,
                      const double* target, int first_unit, const double* h_next) {
  lanes::avx2::train_body<Q>(g, units, rate, h, target, first_unit, h_next);
}

bool output_values_avx2(const UnitLanes<3>& g, int units, const double* h, double* sums,
                        double* y) {
  return lanes::avx2::outputs_body<3>(g, units, h, sums, y);
}

#pragma GCC pop_options

}  // namespace

template <int Q>
void train_lanes(UnitLanes<Q>& g, int units, double rate, const double* h, const double* target,
                 int first_unit, const double* h_next) {
  if (lanes::avx2_usable()) {
    train_lanes_avx2<Q>(g, units, rate, h, target, first_unit, h_next);
  } else {
    lanes::baseline::train_body<Q>(g, units, rate, h, target, first_unit, h_next);
  }
}

// The template body is visible only in this source file, so callers link against these three
// widths. UnitGroup picks Q as (NU + 3) / 4: 4 units give 1, 5 give 2, 10 give 3.
template void train_lanes<1>(UnitLanes<1>&, int, double, const double*, const double*, int,
                             const double*);
template void train_lanes<2>(UnitLanes<2>&, int, double, const double*, const double*, int,
                             const double*);
template void train_lanes<3>(UnitLanes<3>&, int, double, const double*, const double*, int,
                             const double*);

// Three vectors make 12 lanes, which hold all 10 output units with two to spare.
bool output_values(const UnitLanes<3>& g, int units, const double* h, double* sums, double* y) {
  if (lanes::avx2_usable()) return output_values_avx2(g, units, h, sums, y);
  return lanes::baseline::outputs_body<3>(g, units, h, sums, y);
}

}  // namespace varkon
