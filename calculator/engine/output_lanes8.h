#pragma once
// The logistic function of eight sums at once for processors with AVX-512: the code of
// logistic_lanes.inc on vectors of eight, so that every lane gets the bits sigmoid4 gives it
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

// The logistic function (logistic_lanes.inc) on vectors of eight.
using LV = v8;
using LVI = v8i;

VARKON_LANES_INLINE v8 lv_splat(double x) {
  return splat8(x);
}

VARKON_LANES_INLINE v8 lv_product_error(const v8& a, const v8& b, const v8& p) {
  return reinterpret_cast<v8>(_mm512_fmsub_pd(
      reinterpret_cast<__m512d>(a), reinterpret_cast<__m512d>(b), reinterpret_cast<__m512d>(p)));
}

// The masked gather, from zeros: the plain one starts from an undefined vector, which GCC 12
// warns about.
VARKON_LANES_INLINE void lv_table(const v8i& j, v8& hi, v8& lo) {
  const __m512d none = _mm512_setzero_pd();
  hi = reinterpret_cast<v8>(
      _mm512_mask_i64gather_pd(none, 0xff, reinterpret_cast<__m512i>(j), kExp2Pairs.hi, 8));
  lo = reinterpret_cast<v8>(
      _mm512_mask_i64gather_pd(none, 0xff, reinterpret_cast<__m512i>(j), kExp2Pairs.lo, 8));
}

VARKON_LANES_INLINE unsigned lv_not_clear(const v8i& clear) {
  return ~static_cast<unsigned>(_mm512_test_epi64_mask(reinterpret_cast<__m512i>(clear),
                                                       reinterpret_cast<__m512i>(clear))) &
         255u;
}

#include "calculator/engine/logistic_lanes.inc"

// Sigmoid of the eight lanes of x. Lanes whose bit in the returned mask is set are not done
// (their y is meaningless) and must be computed by Sigmoid.
VARKON_LANES_INLINE unsigned sigmoid8(const v8& x, v8& y) {
  const v8 in[1] = {x};
  v8 out[1];
  unsigned redo[1];
  logistic_many<1>(in, out, redo);
  y = out[0];
  return redo[0];
}

}  // namespace avx512
#pragma GCC pop_options

}  // namespace varkon::lanes

#pragma GCC diagnostic pop
