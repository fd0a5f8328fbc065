#pragma once
// The pieces of the kernel's polar sweep, shared by the fast sweep and the literal one the
// tests keep.

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "map/kernel.h"

namespace varkon::sweep {

// The sweep's constants, in extended precision; r, fx, fy, phi and dphi are kept as doubles.
constexpr long double kTolerance = 0.01L;
constexpr long double kRadialStep = kTolerance / 3;
constexpr long double kFullTurn = 6.283185307179586L;

inline bool is_square(KernelType type) {
  return type != KernelType::CIR_R;
}
inline int reach(KernelType type, int R) {
  return is_square(type) ? 2 * R : R;
}

// The radii every ray samples: r := r + t/3 until the first r beyond the reach.
inline std::vector<double> ray_radii(int rmax) {
  std::vector<double> radii;
  double r = 0.0;
  do {
    r = static_cast<double>(r + kRadialStep);
    radii.push_back(r);
  } while (rmax >= r);
  return radii;
}

inline double angle_step(int R) {
  return static_cast<double>(std::asin(0.01L / R) / 3);
}

inline double next_angle(double phi, double dphi) {
  return static_cast<double>(static_cast<long double>(phi) + dphi);
}

// The cells taken so far, over the whole reach of a sweep.
class Mask {
 public:
  explicit Mask(int rmax)
      : half_(rmax + 2), side_(2 * half_ + 1), free_(std::size_t(side_) * side_, 1) {}
  unsigned char& at(long long ix, long long iy) {
    return free_[std::size_t(iy + half_) * std::size_t(side_) + std::size_t(ix + half_)];
  }

 private:
  int half_;
  int side_;
  std::vector<unsigned char> free_;
};

// One sample of a ray: admits its cell when the sample is within the tolerance of it.
struct Sampler {
  KernelType type;
  int R;
  Mask& mask;
  Kernel& kernel;
  void sample(long double c, long double s, double r) {
    const double fx = static_cast<double>(c * r);
    const double fy = static_cast<double>(s * r);
    const double ix = std::nearbyint(fx);
    const double iy = std::nearbyint(fy);
    const auto x = static_cast<long long>(ix);
    const auto y = static_cast<long long>(iy);
    if (is_square(type) && (std::llabs(y) > R || std::llabs(x) > R)) {
      mask.at(x, y) = 0;  // blocked: beyond the square
      return;
    }
    unsigned char& cell = mask.at(x, y);
    if (cell == 1 && std::fabs(static_cast<long double>(ix) - fx) < kTolerance &&
        std::fabs(static_cast<long double>(iy) - fy) < kTolerance) {
      cell = 0;
      if (kernel.Int_count() >= kMaxKernelCells) {
        throw std::runtime_error("The kernel has more than 100000 cells: R is too large");
      }
      kernel.Int_X.push_back(static_cast<int>(x));
      kernel.Int_Y.push_back(static_cast<int>(y));
    }
  }
};

inline void final_order(Kernel& kernel) {
  if (kernel.type != KernelType::SQRo_R && kernel.type != KernelType::SQCo_R) return;
  const int R = kernel.R;
  const int count = kernel.Int_count();
  int k = 0;
  for (int a = -R; a <= R && k < count; ++a) {
    for (int b = -R; b <= R && k < count; ++b, ++k) {
      const bool rows = kernel.type == KernelType::SQRo_R;
      kernel.Int_X[std::size_t(k)] = rows ? b : a;
      kernel.Int_Y[std::size_t(k)] = rows ? a : b;
    }
  }
}

inline void check_radius(KernelType type, int R) {
  if (R < 1 || R > max_kernel_radius(type)) {
    throw std::runtime_error(std::string("The kernel radius R must be from 1 to ") +
                             std::to_string(max_kernel_radius(type)) + " for " +
                             kernel_type_name(type) + ", not " + std::to_string(R));
  }
}

}  // namespace varkon::sweep
