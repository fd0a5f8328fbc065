#pragma once
// The logistic function of four sums at once, with the bits of Sigmoid. Each lane computes
// 1 / (1 + e^(-x)) as a pair of doubles (a leading double and the rest below it), good to far
// more than extended precision, and so knows on which side of the midpoint between two doubles
// the true value lies. Sigmoid's extended quotient lies within a few extended units in the last
// place of the true value, so where the pair is well clear of the midpoint both round to the
// same double; lanes near a midpoint, or outside the range, are left to Sigmoid itself.
//
// Only IEEE double additions, subtractions and multiplications in a fixed order, so every
// instruction set gives the same bits; the functions are inlined into code built for several.

#include <cstdint>
#include <cstring>

#include "calculator/exp2_table.h"
#include "calculator/sigmoid.h"

// Every function here is inlined into its caller, so no vector ever crosses a call and the
// warning that such calls differ between instruction sets does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace varkon::lanes {

using v4 = double __attribute__((vector_size(32)));
using v4i = std::int64_t __attribute__((vector_size(32)));

#define VARKON_LANES_INLINE inline __attribute__((always_inline))

// 2^(j/256) for j = 0..255 as a leading double and the rest.
struct Exp2Pairs {
  double hi[256];
  double lo[256];
  constexpr Exp2Pairs() : hi(), lo() {
    for (int j = 0; j < 256; ++j) {
      hi[j] = static_cast<double>(kExp2Table[j].hi);
      lo[j] = static_cast<double>((kExp2Table[j].hi - hi[j]) + kExp2Table[j].lo);
    }
  }
};
inline constexpr Exp2Pairs kExp2Pairs;

VARKON_LANES_INLINE v4 splat(double x) {
  return v4{x, x, x, x};
}

// a + b = s + e exactly, whatever their sizes.
VARKON_LANES_INLINE void two_sum(const v4& a, const v4& b, v4& s, v4& e) {
  s = a + b;
  const v4 bb = s - a;
  e = (a - (s - bb)) + (b - bb);
}

// a + b = s + e exactly when |a| >= |b|.
VARKON_LANES_INLINE void fast_two_sum(const v4& a, const v4& b, v4& s, v4& e) {
  s = a + b;
  e = b - (s - a);
}

// a * b = p + e exactly (Dekker's product: no fused multiply-add needed).
VARKON_LANES_INLINE void two_product(const v4& a, const v4& b, v4& p, v4& e) {
  const v4 split = splat(134217729.0);  // 2^27 + 1
  const v4 ca = split * a;
  const v4 ah = ca - (ca - a);
  const v4 al = a - ah;
  const v4 cb = split * b;
  const v4 bh = cb - (cb - b);
  const v4 bl = b - bh;
  p = a * b;
  e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// Sigmoid of the four lanes of x. Lanes whose bit in the returned mask is set are not done
// (their y is meaningless) and must be computed by Sigmoid.
VARKON_LANES_INLINE unsigned sigmoid4(const v4& x_in, v4& y) {
  const v4i in_range = (x_in > splat(-kFastRange)) & (x_in < splat(kFastRange));
  // Lanes out of range compute on 0 so that nothing overflows; they are redone anyway.
  const v4 x = in_range ? x_in : splat(0.0);
  const v4 yv = -x;
  // y = k ln2/256 + r with k whole and |r| <= ln2/512. Adding 1.5 * 2^52 rounds y 256/ln2 to a
  // whole number held in the low bits.
  constexpr double kInvStep = static_cast<double>(0x2e2a8eca5705fc2fp-53L);  // 256 / ln 2
  constexpr double kShift = 0x1.8p52;
  const v4 shifted = yv * splat(kInvStep) + splat(kShift);
  const v4 kf = shifted - splat(kShift);
  v4i k;
  std::memcpy(&k, &shifted, sizeof k);
  k -= 0x4338000000000000LL;  // the bits of 1.5 * 2^52: k itself, in two's complement
  // ln2/256 = step_hi + step_lo; step_hi has 29 bits, so k step_hi is exact and y - k step_hi
  // too (both are multiples of 2^-62 and the difference is below 2^-9).
  constexpr double kStepHi = static_cast<double>(0x162e42ffp-37L);
  constexpr double kStepLo = static_cast<double>(-0x5c610ca86c3898dp-101L);
  const v4 a = yv - kf * splat(kStepHi);
  v4 rh, rl;
  two_sum(a, -(kf * splat(kStepLo)), rh, rl);
  // e^r - 1 = rh + rl + q; the first term left out is below 2^-78.
  const v4 q =
      rh * rh *
          (splat(0.5) +
           rh * (splat(1.0 / 6) +
                 rh * (splat(1.0 / 24) + rh * (splat(1.0 / 120) + rh * splat(1.0 / 720))))) +
      rh * rl;
  const v4 pl = rl + q;
  // e^y = 2^m 2^(j/256) e^r, k = 256 m + j.
  const v4i j = k & 255;
  const v4i m = k >> 8;
  v4 thi, tlo;
  for (int lane = 0; lane < 4; ++lane) {
    thi[lane] = kExp2Pairs.hi[j[lane]];
    tlo[lane] = kExp2Pairs.lo[j[lane]];
  }
  v4 uh, ul;
  two_product(thi, rh, uh, ul);
  v4 sh, sl;
  fast_two_sum(thi, uh, sh, sl);
  const v4 tail = sl + (((ul + thi * pl) + tlo) + tlo * rh);
  v4 th, tl;
  fast_two_sum(sh, tail, th, tl);
  const v4i scale_bits = (m + 1023) << 52;
  v4 scale;
  std::memcpy(&scale, &scale_bits, sizeof scale);
  th *= scale;
  tl *= scale;
  // 1 + e^y, then its reciprocal with one correction step.
  v4 dh, dl;
  two_sum(splat(1.0), th, dh, dl);
  dl += tl;
  const v4 q0 = splat(1.0) / dh;
  v4 ph, pe;
  two_product(q0, dh, ph, pe);
  const v4 residual = ((splat(1.0) - ph) - pe) - q0 * dl;
  const v4 correction = q0 * residual;
  // The nearest double s and what is left over: |rest| <= half a unit in the last place of s.
  v4 s, rest;
  fast_two_sum(q0, correction, s, rest);
  // Half the spacing of doubles at s, from its exponent; below a power of two (1.0 for large x)
  // the spacing is half as wide.
  v4i s_bits;
  std::memcpy(&s_bits, &s, sizeof s_bits);
  const v4i exponent_bits = s_bits & 0x7ff0000000000000LL;
  v4 power;
  std::memcpy(&power, &exponent_bits, sizeof power);
  const v4i narrower = ((s_bits & 0x000fffffffffffffLL) == 0) & (rest < splat(0.0));
  const v4 half_spacing = power * (narrower ? splat(0x1p-54) : splat(0x1p-53));
  const v4 limit = half_spacing * splat(1.0 - kSigmoidMargin / 1024.0);
  const v4 abs_rest = rest < splat(0.0) ? -rest : rest;
  const v4i clear = in_range & (abs_rest < limit);
  y = s;
  unsigned redo = 0;
  for (int lane = 0; lane < 4; ++lane) {
    if (clear[lane] == 0) redo |= 1u << lane;
  }
  return redo;
}

}  // namespace varkon::lanes

#pragma GCC diagnostic pop
