/*
 * Trains output units held in a UnitLanes group, and computes their output values, with one of two
 * builds of the same loop bodies. Each train_lanes overload fixes the template size at 1, 2 or 3
 * and hands over to train_lanes_any, which picks the AVX2 or the baseline body at run time;
 * output_values makes the same choice for size 3. Only the wrappers between push_options and
 * pop_options are compiled for AVX2 and FMA, so the code around them still runs on processors
 * without those instructions.
 */
#include "calculator/unit_training.h"

#include "calculator/output_lanes.h"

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

template <int Q>
void train_lanes_any(UnitLanes<Q>& g, int units, double rate, const double* h, const double* target,
                     int first_unit, const double* h_next) {
  // The test must come before the call: on a processor without AVX2 the wrapper would stop at an
  // illegal instruction.
  if (lanes::avx2_usable()) {
    train_lanes_avx2<Q>(g, units, rate, h, target, first_unit, h_next);
  } else {
    lanes::baseline::train_body<Q>(g, units, rate, h, target, first_unit, h_next);
  }
}

}  // namespace

void train_lanes(UnitLanes<1>& g, int units, double rate, const double* h, const double* target,
                 int first_unit, const double* h_next) {
  train_lanes_any<1>(g, units, rate, h, target, first_unit, h_next);
}

void train_lanes(UnitLanes<2>& g, int units, double rate, const double* h, const double* target,
                 int first_unit, const double* h_next) {
  train_lanes_any<2>(g, units, rate, h, target, first_unit, h_next);
}

void train_lanes(UnitLanes<3>& g, int units, double rate, const double* h, const double* target,
                 int first_unit, const double* h_next) {
  train_lanes_any<3>(g, units, rate, h, target, first_unit, h_next);
}

bool output_values(const UnitLanes<3>& g, int units, const double* h, double* sums, double* y) {
  if (lanes::avx2_usable()) return output_values_avx2(g, units, h, sums, y);
  return lanes::baseline::outputs_body<3>(g, units, h, sums, y);
}

}  // namespace varkon
