#pragma once
// The reservoir filling methods (1 to 6), and the one each program computes with when none is
// chosen.

namespace varkon {

inline constexpr int kFirstMethod = 1;
inline constexpr int kLastMethod = 6;

// The calculator's: its window's first choice, its batch's when the init file names none, and
// so `varkon entropy` and Python's entropy and entropy_many, which compute as it does.
inline constexpr int kCalculatorMethod = 5;

// The Launcher's: its window's first choice, its batch's when the template names none, and so
// `varkon map` and Python's map2d, which give its maps.
inline constexpr int kLauncherMethod = 1;

}  // namespace varkon
