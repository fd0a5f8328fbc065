#pragma once
// The logistic function of eight sums at once for processors with AVX-512: sigmoid4 of
// output_lanes.inc step for step on vectors of eight, so that every lane gets the same bits
// (the same IEEE operations in the same order; the one fused multiply-add is a product's exact
// error). Functions here can only be inlined into functions built for AVX-512
// (__attribute__((target("avx512f,avx512vl,avx2,fma")))).

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "calculator/engine/output_lanes.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace varkon::lanes {

using v8 = double __attribute__((vector_size(64)));
using v8i = std::int64_t __attribute__((vector_size(64)));

#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl,avx2,fma")
namespace avx512 {

VARKON_LANES_INLINE v8 splat8(double x) {
  return v8{x, x, x, x, x, x, x, x};
}

VARKON_LANES_INLINE void two_sum(const v8& a, const v8& b, v8& s, v8& e) {
  s = a + b;
  const v8 bb = s - a;
  e = (a - (s - bb)) + (b - bb);
}

VARKON_LANES_INLINE void fast_two_sum(const v8& a, const v8& b, v8& s, v8& e) {
  s = a + b;
  e = b - (s - a);
}

VARKON_LANES_INLINE void two_product(const v8& a, const v8& b, v8& p, v8& e) {
  p = a * b;
  e = reinterpret_cast<v8>(_mm512_fmsub_pd(
      reinterpret_cast<__m512d>(a), reinterpret_cast<__m512d>(b), reinterpret_cast<__m512d>(p)));
}

// Sigmoid of the eight lanes of x. Lanes whose bit in the returned mask is set are not done
// (their y is meaningless) and must be computed by Sigmoid.
VARKON_LANES_INLINE unsigned sigmoid8(const v8& x_in, v8& y) {
  const v8i in_range = (x_in > splat8(-kFastRange)) & (x_in < splat8(kFastRange));
  const v8 x = in_range ? x_in : splat8(0.0);
  const v8 yv = -x;
  constexpr double kInvStep = static_cast<double>(0x2e2a8eca5705fc2fp-53L);  // 256 / ln 2
  constexpr double kShift = 0x1.8p52;
  const v8 shifted = yv * splat8(kInvStep) + splat8(kShift);
  const v8 kf = shifted - splat8(kShift);
  v8i k;
  std::memcpy(&k, &shifted, sizeof k);
  k -= 0x4338000000000000LL;
  constexpr double kStepHi = static_cast<double>(0x162e42ffp-37L);
  constexpr double kStepLo = static_cast<double>(-0x5c610ca86c3898dp-101L);
  const v8 a = yv - kf * splat8(kStepHi);
  v8 rh, rl;
  two_sum(a, -(kf * splat8(kStepLo)), rh, rl);
  const v8 q =
      rh * rh *
          (splat8(0.5) +
           rh * (splat8(1.0 / 6) +
                 rh * (splat8(1.0 / 24) + rh * (splat8(1.0 / 120) + rh * splat8(1.0 / 720))))) +
      rh * rl;
  const v8 pl = rl + q;
  const v8i j = k & 255;
  const v8i m = k >> 8;
  // The masked gather, from zeros: the plain one starts from an undefined vector, which GCC 12
  // warns about.
  const __m512d none = _mm512_setzero_pd();
  const v8 thi = reinterpret_cast<v8>(
      _mm512_mask_i64gather_pd(none, 0xff, reinterpret_cast<__m512i>(j), kExp2Pairs.hi, 8));
  const v8 tlo = reinterpret_cast<v8>(
      _mm512_mask_i64gather_pd(none, 0xff, reinterpret_cast<__m512i>(j), kExp2Pairs.lo, 8));
  v8 uh, ul;
  two_product(thi, rh, uh, ul);
  v8 sh, sl;
  fast_two_sum(thi, uh, sh, sl);
  const v8 tail = sl + (((ul + thi * pl) + tlo) + tlo * rh);
  v8 th, tl;
  fast_two_sum(sh, tail, th, tl);
  const v8i scale_bits = (m + 1023) << 52;
  v8 scale;
  std::memcpy(&scale, &scale_bits, sizeof scale);
  th *= scale;
  tl *= scale;
  v8 dh, dl;
  two_sum(splat8(1.0), th, dh, dl);
  dl += tl;
  const v8 q0 = splat8(1.0) / dh;
  v8 ph, pe;
  two_product(q0, dh, ph, pe);
  const v8 residual = ((splat8(1.0) - ph) - pe) - q0 * dl;
  const v8 correction = q0 * residual;
  v8 s, rest;
  fast_two_sum(q0, correction, s, rest);
  v8i s_bits;
  std::memcpy(&s_bits, &s, sizeof s_bits);
  const v8i exponent_bits = s_bits & 0x7ff0000000000000LL;
  v8 power;
  std::memcpy(&power, &exponent_bits, sizeof power);
  const v8i narrower = ((s_bits & 0x000fffffffffffffLL) == 0) & (rest < splat8(0.0));
  const v8 half_spacing = power * (narrower ? splat8(0x1p-54) : splat8(0x1p-53));
  const v8 limit = half_spacing * splat8(1.0 - kLanesMargin / 1024.0);
  const v8 abs_rest = rest < splat8(0.0) ? -rest : rest;
  const v8i clear = in_range & (abs_rest < limit);
  y = s;
  return ~static_cast<unsigned>(_mm512_test_epi64_mask(reinterpret_cast<__m512i>(clear),
                                                       reinterpret_cast<__m512i>(clear))) &
         255u;
}

}  // namespace avx512
#pragma GCC pop_options

}  // namespace varkon::lanes

#pragma GCC diagnostic pop
