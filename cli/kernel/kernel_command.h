#pragma once
// `varkon kernel --type T --R n`: the kernel the Launcher cuts series with, printed as its
// kernel file holds it.

#include <string>
#include <vector>

namespace varkon::cli {

// Runs `varkon kernel` with the arguments after "kernel"; returns 0. Throws UsageError for a
// bad command line.
int run_kernel(const std::vector<std::string>& args);

}  // namespace varkon::cli
