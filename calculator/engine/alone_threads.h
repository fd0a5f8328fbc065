#pragma once
// A few series computed each alone, one engine of one thread per series, the series spread over
// several threads: sooner than the vector lanes while the series are too few to fill a batch of
// lanes on every thread, since a batch costs the same however few of its lanes hold a series.

#include <span>
#include <vector>

#include "calculator/engine/batch_threads.h"

namespace varkon {

// What a batch of the lanes costs against one series alone on one thread, however few of its
// lanes hold a series: `bench_engine --batch` measures 3.2 for 4 lanes and 4.2 for 8. The lower
// is taken, so that the lanes are left only where they plainly lose.
inline constexpr long kBatchCostInSeries = 3;

// Whether `series` series are computed sooner each alone on `threads` threads than in batches
// of batch_lanes() on as many.
bool sooner_alone(long series, int threads);

// compute_entropy of each series on an engine of one thread, the series taken in turn by at most
// how.threads threads (how.take_engine and how.give_back are not used; how.batch_done hears 1
// for each series): result i is exactly what compute_entropy gives series i alone, or its error
// (values too large for the network). A stop leaves the series not computed without values;
// any other error is thrown once the threads have ended.
std::vector<BatchEntropy> compute_entropy_alone_on_threads(
    const Reference& reference, std::span<const std::span<const double>> series, int method,
    const std::vector<int>& epochs, const BatchThreads& how);

}  // namespace varkon
