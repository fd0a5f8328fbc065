/*
 * Builds a kernel by sampling every ray radius at each angle of a sweep that starts at 0, then
 * puts the result in its final order.
 */
#include "tests/literal_kernel.h"

#include "map/kernel_sweep.h"

namespace varkon::literal {

using namespace sweep;

Kernel build_kernel(KernelType type, int R) {
  check_radius(type, R);
  Kernel kernel{type, R, {}, {}};
  Mask mask(reach(type, R));
  Sampler sampler{type, R, mask, kernel};
  const std::vector<double> radii = ray_radii(reach(type, R));
  const double dphi = angle_step(R);
  double phi = 0.0;
  do {
    const long double c = std::cos(static_cast<long double>(phi));
    const long double s = std::sin(static_cast<long double>(phi));
    for (double r : radii) sampler.sample(c, s, r);
    // The test follows the step, so an angle equal to kFullTurn is still sampled.
    phi = next_angle(phi, dphi);
  } while (phi <= kFullTurn);
  final_order(kernel);
  return kernel;
}

}  // namespace varkon::literal
