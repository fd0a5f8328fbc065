#pragma once
// The kernel's polar sweep sample by sample, exactly as described: slow; the fast sweep must
// give the same cells in the same order.

#include "map/kernel.h"

namespace varkon::literal {

Kernel build_kernel(KernelType type, int R);

}  // namespace varkon::literal
