#pragma once
// The settings of a map, each with its range, its default and what it means, written once for
// every front end: `varkon map`, the Launcher's batch and window, Python's map2d and its
// relatives, and the scripts built on them. Each front end spells the names its own way
// ("--S" on a command line, S= in Python) and refuses a value out of range in its own words, but
// takes and refuses the same values.

#include <array>
#include <string>
#include <string_view>

#include "common/default_method.h"
#include "common/init_file.h"

namespace varkon {

// A whole-number setting: its name as Python spells it (the command lines put "--" before it),
// its range, its default and its help.
struct MapIntOption {
  const char* name;
  int low;
  int high;
  int fallback;
  const char* help;
};

// The kernel's largest radius: its cells must fit the kernel table of 100000.
inline constexpr int kMaxSquareRadius = 157;  // (2R + 1)^2 cells must fit
inline constexpr int kMaxCircleRadius = 178;  // about pi R^2 cells must fit

inline constexpr MapIntOption kStepOption{"S", 1, 1000, 6, "step between positions"};
// R's range is the circle's; a square kernel takes up to kMaxSquareRadius.
inline constexpr MapIntOption kRadiusOption{"R", 1, kMaxCircleRadius, 5, "kernel radius"};
inline constexpr MapIntOption kOffsetOption{"DL", -1000, 1000, 1, "first position on each axis"};
inline constexpr MapIntOption kMethodOption{"method", kFirstMethod, kLastMethod, kLauncherMethod,
                                            "reservoir filling method"};
inline constexpr MapIntOption kEp1Option{"ep1", 1, kMaxEpochs, 4, "epochs of the first run"};
inline constexpr MapIntOption kEp2Option{"ep2", 1, kMaxEpochs, 1, "epochs of the second run"};
// Threads of this process side by side; its default, 0, is one per processor.
inline constexpr MapIntOption kThreadsOption{"threads", 1, 256, 0, "threads side by side"};

inline constexpr std::array<const MapIntOption*, 7> kMapIntOptions{
    &kStepOption, &kRadiusOption, &kOffsetOption, &kMethodOption,
    &kEp1Option,  &kEp2Option,    &kThreadsOption};

// The kernels' names, in the order of KernelType; the first is the default.
inline constexpr std::array<const char*, 4> kKernelNames{"CIR_R", "SQCi_R", "SQRo_R", "SQCo_R"};
inline constexpr const char* kDefaultKernel = kKernelNames[0];

// "CIR_R, SQCi_R, SQRo_R or SQCo_R", for refusals and help.
std::string kernel_names_text();

// "CIR_R|SQCi_R|SQRo_R|SQCo_R", for synopses.
std::string kernel_choices();

// "1 to 1000", "-1000 to 1000".
std::string range_text(const MapIntOption& option);

// "1..6", for synopses.
std::string choices_text(const MapIntOption& option);

// A command line's value of `setting`, within its range; UsageError naming `option` otherwise.
int int_option(const std::string& option, const std::string& text, const MapIntOption& setting);

// The constant a map subtracts first, as a command line gives it: the whole text one finite
// number in C's notation, with a decimal point (12.5, -3, 1e-3). A comma is no decimal mark
// here, as it separates the items of a list on every command line of ours ("--epochs 4,1"):
// "1,5" is refused, not read as 1.5. Throws UsageError naming `option` otherwise.
double constant_option(const std::string& option, std::string_view text);

}  // namespace varkon
