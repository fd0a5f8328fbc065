#pragma once
// The kernel: the cells around a position, in the order their values form a series. Built by a
// polar sweep: rays from the centre, sampled in small radial steps; a cell joins the kernel
// when a sample comes within the tolerance of it, in the order the samples reach the cells.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/map_options.h"

namespace varkon {

// In the order of kKernelNames.
enum class KernelType { CIR_R, SQCi_R, SQRo_R, SQCo_R };

inline constexpr int kMaxKernelCells = 100000;

// The type's name in kKernelNames.
const char* kernel_type_name(KernelType type);
std::optional<KernelType> kernel_type_from_name(const std::string& name);

struct Kernel {
  KernelType type = KernelType::CIR_R;
  int R = 0;
  std::vector<int> Int_X;  // column offsets, to the right; element k - 1 is cell k
  std::vector<int> Int_Y;  // row offsets, downwards
  int Int_count() const { return static_cast<int>(Int_X.size()); }
};

// The largest R a kernel of this type may have (the kernel table holds 100000 cells).
int max_kernel_radius(KernelType type);

// A command line's kernel name; UsageError naming `option` and the names when it is none.
KernelType kernel_option(const std::string& option, const std::string& text);

// UsageError naming `option` when R lies beyond max_kernel_radius(type).
void check_radius_option(const std::string& option, int R, KernelType type);

// Builds the kernel: the sweep, then the final order of the type (the sweep order for CIR_R and
// SQCi_R, rows for SQRo_R, columns for SQCo_R). `progress` hears 0..100 now and then.
// REQUIRES: 1 <= R <= max_kernel_radius(type).
Kernel build_kernel(KernelType type, int R,
                    const std::function<void(int percent)>& progress = nullptr);

// A kernel once built is kept in `folder` (created when missing) as a text file per type and R,
// and read back, after checking it, instead of being built again.
Kernel kernel_from_cache(const std::filesystem::path& folder, KernelType type, int R,
                         const std::function<void(int percent)>& progress = nullptr);

// The kernel as text: "Int_count=" and the count, then one line per cell, column offset and row
// offset separated by a blank.
std::vector<std::string> kernel_lines(const Kernel& kernel);

}  // namespace varkon
