/*
 * Reads pairs of option and value, then prints the kernel's lines to standard output. Both options
 * are required, and the last of a repeated one counts.
 */
#include "cli/kernel/kernel_command.h"

#include <iostream>
#include <optional>

#include "common/cli_options.h"
#include "map/kernel.h"

namespace varkon::cli {

int run_kernel(const std::vector<std::string>& args) {
  std::optional<KernelType> type;
  std::optional<int> radius;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Checked before the name, so even an unknown option standing last is told it needs a value.
    if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
    const std::string& v = args[++i];
    if (a == "--type") {
      type = kernel_option(a, v);
    } else if (a == "--R") {
      radius = parse_int_option(a, v, kRadiusOption.low, kRadiusOption.high);
    } else {
      throw UsageError("unknown option " + a + did_you_mean(a, {"--type", "--R"}));
    }
  }
  if (!type) throw UsageError("kernel needs --type");
  if (!radius) throw UsageError("kernel needs --R");
  // The radius is checked against the type only here, since the options come in either order.
  check_radius_option("--R", *radius, *type);
  const Kernel kernel = kernel_from_cache(executable_dir() / "Kernels", *type, *radius);
  for (const auto& line : kernel_lines(kernel)) std::cout << line << "\n";
  return 0;
}

}  // namespace varkon::cli
