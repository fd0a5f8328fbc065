#pragma once
// The logistic function of the output units: its definition, and a faster way to the same bits.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "calculator/exp2_table.h"

namespace varkon {

// Below this the exponential of -x leaves the extended range: such an output sum means the
// series values were too large for the network, and the run ends with an error instead.
inline constexpr double kSigmoidLowest = -11356.0;

// The logistic function 1 / (1 + e^(-x)), computed in extended precision and rounded to double.
// This is the definition; FastSigmoid gives the same bits sooner. REQUIRES: x >= kSigmoidLowest.
inline double Sigmoid(double x) {
  const long double e = std::exp(-static_cast<long double>(x));
  return static_cast<double>(1.0L / (1.0L + e));
}

// FastSigmoid computes its own quotient for |x| below this; output sums stay well inside it.
inline constexpr double kFastRange = 48.0;

// How close to the midpoint between two doubles, in units of the extended quotient's last
// place (1/2048 of the spacing of doubles), FastSigmoid leaves the rounding to Sigmoid. Both
// quotients lie within a few such units of the true value; the margin is several times that.
inline constexpr int kSigmoidMargin = 32;

// 2^m for m = -70..70 (e^48 < 2^70), as extended numbers.
struct PowersOfTwo {
  static constexpr int kRange = 70;
  long double value[2 * kRange + 1];
  constexpr PowersOfTwo() : value() {
    long double up = 1.0L;
    long double down = 1.0L;
    value[kRange] = 1.0L;
    for (int m = 1; m <= kRange; ++m) {
      up *= 2.0L;
      down /= 2.0L;
      value[kRange + m] = up;
      value[kRange - m] = down;
    }
  }
};
inline constexpr PowersOfTwo kPowersOfTwo;

// 1 / (1 + e^(-x)) in extended precision from an exponential of our own: a 256-entry table and
// a short polynomial. Within a few units in the last extended place of the true value.
// REQUIRES: -kFastRange < x < kFastRange.
inline long double sigmoid_quotient(double x) {
  const long double y = -static_cast<long double>(x);
  // y = (256 m + j) ln2/256 + r with |r| <= ln2/512; k times the constant's leading part is
  // exact for every k here.
  constexpr long double kInvStep = 0x2e2a8eca5705fc2fp-53L;  // 256 / ln 2
  constexpr long double kStepHi = 0x162e42ffp-37L;           // ln 2 / 256, leading 29 bits
  constexpr long double kStepLo = -0x5c610ca86c3898dp-101L;  // ln 2 / 256 - kStepHi
  // Adding and taking away 3 * 2^62 rounds to a whole number in extended precision, much sooner
  // than the library's rounding functions.
  constexpr long double kRound = 0x3p62L;
  const long double kf = (y * kInvStep + kRound) - kRound;
  const long double r = (y - kf * kStepHi) - kf * kStepLo;
  const int k = static_cast<int>(static_cast<double>(kf));
  const int j = k & 255;
  const int m = (k - j) / 256;
  // e^r - 1 for |r| <= 0.00136; the first neglected term is below 2^-66.
  const long double p =
      r * (1.0L + r * (0.5L + r * (1.0L / 6 + r * (1.0L / 24 + r * (1.0L / 120)))));
  const long double t = kExp2Table[j].hi + (kExp2Table[j].hi * p + kExp2Table[j].lo);
  return 1.0L / (1.0L + t * kPowersOfTwo.value[m + PowersOfTwo::kRange]);
}

// Sigmoid(x), bit for bit, without the slow extended exponential in almost every case.
// sigmoid_quotient and the quotient Sigmoid computes both lie within a few extended units in
// the last place of the true value, so when sigmoid_quotient is well clear of the midpoint
// between two doubles, both round to the same double. Quotients near a midpoint (about 3 in
// 100) and arguments outside the fast range are handed to Sigmoid itself.
inline double FastSigmoid(double x) {
  if (!(x > -kFastRange && x < kFastRange)) return Sigmoid(x);
  const long double v = sigmoid_quotient(x);
  // The 11 bits below a double's precision: 1024 is the midpoint between two doubles.
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  const int below = static_cast<int>(bits & 0x7ff);
  if (below > 1024 - kSigmoidMargin && below < 1024 + kSigmoidMargin) return Sigmoid(x);
  return static_cast<double>(v);
}

}  // namespace varkon
