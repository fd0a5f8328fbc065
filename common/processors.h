#pragma once
// How many threads to compute on when the user names none: one per processor this process may
// use, and for a calculator's computation at most as many as its training can share out.

namespace varkon {

// The most threads one computation of a calculator uses: its training shares out the 10 classes
// of the reference data, so an 11th thread would have nothing to do. The calculator, `varkon
// entropy` and Python's entropy take no more, and the Launcher's workers no more each.
inline constexpr int kMaxCalculatorThreads = 10;

// The processors this process may use (those its affinity mask allows; at least 1).
int processors();

// One thread per processor, at most kMaxCalculatorThreads: what a calculator's computation
// uses when no thread count is named.
int calculator_threads();

}  // namespace varkon
