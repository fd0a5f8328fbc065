/*
 * Counts the processors in the affinity mask, capped for calculators.
 */
#include "common/processors.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

namespace varkon {

int processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  // sysconf gives -1 on failure, which max turns into 1.
  return int(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

int calculator_threads() {
  return std::min(processors(), kMaxCalculatorThreads);
}

}  // namespace varkon
