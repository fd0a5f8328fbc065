#pragma once
// The output units' vector code in two builds: lanes::baseline for every x86-64 processor and
// lanes::avx2 for those with AVX2 and fused multiply-add (lanes::avx2_usable() says). The code
// itself is in output_lanes.inc. Functions of lanes::avx2 can only be inlined into functions
// built for that instruction set (__attribute__((target("avx2,fma")))).

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "calculator/engine/exp2_table.h"
#include "calculator/engine/sigmoid.h"
#include "calculator/engine/unit_training.h"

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

// How close to the midpoint between two doubles, in extended units in the last place (1/2048 of
// their spacing), a lane's pair may come before the lane is left to Sigmoid. The pair is good to
// far below one unit and Sigmoid's quotient lies within about 2.5 units of the true value (a
// test watches it), so 8 leaves room; fewer lanes (about 1 in 120) pay for the slow quotient.
inline constexpr int kLanesMargin = 8;

inline constexpr double kLargestDouble = std::numeric_limits<double>::max();

inline bool avx2_usable() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

namespace baseline {
#define VARKON_LANES_AVX2 0
#include "calculator/engine/output_lanes.inc"
#undef VARKON_LANES_AVX2
}  // namespace baseline

#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace avx2 {
#define VARKON_LANES_AVX2 1
#include "calculator/engine/output_lanes.inc"
#undef VARKON_LANES_AVX2
}  // namespace avx2
#pragma GCC pop_options

}  // namespace varkon::lanes

#pragma GCC diagnostic pop
