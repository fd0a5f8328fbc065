#include "map/kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "common/checksum.h"
#include "common/cli_options.h"
#include "common/text_lines.h"
#include "map/kernel_sweep.h"

namespace varkon {

using namespace sweep;

const char* kernel_type_name(KernelType type) {
  return kKernelNames[std::size_t(type)];
}

std::optional<KernelType> kernel_type_from_name(const std::string& name) {
  for (std::size_t k = 0; k < kKernelNames.size(); ++k) {
    if (name == kKernelNames[k]) return KernelType(k);
  }
  return std::nullopt;
}

int max_kernel_radius(KernelType type) {
  return is_square(type) ? kMaxSquareRadius : kMaxCircleRadius;
}

KernelType kernel_option(const std::string& option, const std::string& text) {
  const std::optional<KernelType> type = kernel_type_from_name(text);
  if (!type) {
    throw UsageError(option + " must be " + kernel_names_text() + ", not \"" + text + "\"");
  }
  return *type;
}

void check_radius_option(const std::string& option, int R, KernelType type) {
  if (R > max_kernel_radius(type)) {
    throw UsageError(option + " must be from 1 to " + std::to_string(max_kernel_radius(type)) +
                     " for " + kernel_type_name(type));
  }
}

// The same sweep visiting only the samples that can admit a cell. A sample admits a cell only
// when both its coordinates lie within the tolerance of whole numbers; along a ray that happens
// in short windows of r around the crossings of the lattice lines of the steeper axis, and only
// where the other coordinate is near a whole number too. Every sample in such a window is
// treated exactly as the full sweep treats it, in the same order.
Kernel build_kernel(KernelType type, int R, const std::function<void(int percent)>& progress) {
  check_radius(type, R);
  Kernel kernel{type, R, {}, {}};
  Mask mask(reach(type, R));
  Sampler sampler{type, R, mask, kernel};
  const std::vector<double> radii = ray_radii(reach(type, R));
  const double r_last = radii.back();
  const double dphi = angle_step(R);
  constexpr double kWindow = 0.0105;  // the tolerance, with room for rounding
  double phi = 0.0;
  long rays = 0;
  do {
    const long double c = std::cos(static_cast<long double>(phi));
    const long double s = std::sin(static_cast<long double>(phi));
    const double cx = static_cast<double>(c);
    const double sy = static_cast<double>(s);
    const bool along_x = std::fabs(cx) >= std::fabs(sy);
    const double a = std::fabs(along_x ? cx : sy);  // at least 0.7
    const double b = along_x ? sy : cx;
    for (int k = 0; k <= a * r_last + 1; ++k) {
      const double r_low = std::max(0.0, (k - kWindow) / a);
      const double r_high = (k + kWindow) / a;
      double o1 = b * r_low;
      double o2 = b * r_high;
      if (o1 > o2) std::swap(o1, o2);
      if (std::floor(o2 + kWindow) < std::ceil(o1 - kWindow)) continue;  // no lattice point
      auto first = std::lower_bound(radii.begin(), radii.end(), r_low);
      const auto last = std::upper_bound(first, radii.end(), r_high);
      for (; first != last; ++first) sampler.sample(c, s, *first);
    }
    phi = next_angle(phi, dphi);
    if (progress && ++rays % 4096 == 0) {
      progress(static_cast<int>(100 * phi / static_cast<double>(kFullTurn)));
    }
  } while (phi <= kFullTurn);
  final_order(kernel);
  if (progress) progress(100);
  return kernel;
}

std::vector<std::string> kernel_lines(const Kernel& kernel) {
  std::vector<std::string> lines;
  lines.reserve(std::size_t(kernel.Int_count()) + 1);
  lines.push_back("Int_count=" + std::to_string(kernel.Int_count()));
  for (int k = 0; k < kernel.Int_count(); ++k) {
    lines.push_back(std::to_string(kernel.Int_X[std::size_t(k)]) + " " +
                    std::to_string(kernel.Int_Y[std::size_t(k)]));
  }
  return lines;
}

namespace {

// Version 2 files end with a checksum of every line before it: a kept kernel that was changed
// (two lines swapped) would silently change the order of every series.
constexpr const char* kCacheHeader = "Varkon kernel 2";

std::string checksum_line(const std::vector<std::string>& lines, std::size_t count) {
  // The start kept files were written with (one digit short of the usual offset).
  Fnv1a hash(1469598103934665603ull);
  for (std::size_t i = 0; i < count; ++i) hash.add(lines[i]).add("\n");
  return "Checksum=" + hash.hex();
}

std::filesystem::path cache_file(const std::filesystem::path& folder, KernelType type, int R) {
  return folder / (std::string(kernel_type_name(type)) + "_" + std::to_string(R) + ".txt");
}

// A kept kernel, when the file is whole and sound: its header names the type and R, the count
// matches its lines, every cell is within reach and listed once, the centre comes first, and
// a square kernel holds every cell of its square.
std::optional<Kernel> read_cached(const std::filesystem::path& path, KernelType type, int R) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  std::vector<std::string> lines;
  try {
    lines = read_lines(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (lines.size() < 3 || lines[0] != kCacheHeader ||
      lines[1] != std::string(kernel_type_name(type)) + " R=" + std::to_string(R)) {
    return std::nullopt;
  }
  const std::string count_prefix = "Int_count=";
  if (lines[2].rfind(count_prefix, 0) != 0) return std::nullopt;
  const long count = std::strtol(lines[2].c_str() + count_prefix.size(), nullptr, 10);
  if (count < 1 || count > kMaxKernelCells || lines.size() != std::size_t(count) + 4 ||
      lines.back() != checksum_line(lines, lines.size() - 1)) {
    return std::nullopt;
  }
  lines.pop_back();
  Kernel kernel{type, R, {}, {}};
  std::set<std::pair<int, int>> seen;
  const int limit = reach(type, R) + 1;
  for (std::size_t i = 3; i < lines.size(); ++i) {
    char* end = nullptr;
    const long x = std::strtol(lines[i].c_str(), &end, 10);
    if (end == lines[i].c_str() || *end != ' ') return std::nullopt;
    char* end2 = nullptr;
    const long y = std::strtol(end + 1, &end2, 10);
    if (end2 == end + 1 || *end2 != '\0') return std::nullopt;
    if (std::labs(x) > limit || std::labs(y) > limit || !seen.insert({int(x), int(y)}).second) {
      return std::nullopt;
    }
    kernel.Int_X.push_back(int(x));
    kernel.Int_Y.push_back(int(y));
  }
  if (type != KernelType::SQRo_R && type != KernelType::SQCo_R &&
      (kernel.Int_X[0] != 0 || kernel.Int_Y[0] != 0)) {
    return std::nullopt;
  }
  if (is_square(type) && count != long(2 * R + 1) * (2 * R + 1)) return std::nullopt;
  return kernel;
}

}  // namespace

Kernel kernel_from_cache(const std::filesystem::path& folder, KernelType type, int R,
                         const std::function<void(int percent)>& progress) {
  check_radius(type, R);
  const auto path = cache_file(folder, type, R);
  if (auto kept = read_cached(path, type, R)) return *kept;
  Kernel kernel = build_kernel(type, R, progress);
  // Kept for next time; a folder that cannot be written only means building it again.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::vector<std::string> lines = {
      kCacheHeader, std::string(kernel_type_name(type)) + " R=" + std::to_string(R)};
  const auto body = kernel_lines(kernel);
  lines.insert(lines.end(), body.begin(), body.end());
  lines.push_back(checksum_line(lines, lines.size()));
  try {
    write_lines(path, lines);
  } catch (const std::exception&) {
  }
  return kernel;
}

}  // namespace varkon
