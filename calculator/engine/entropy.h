#pragma once
// The Varkon entropy of one series: Steps 3 to 8 of the pipeline for one or more epoch counts.
// The one computation behind the command line, START, "START of all columns", the bench and
// the tests; a window shows its steps through the hooks.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "calculator/engine/engine.h"

namespace varkon {

struct EntropyHooks {
  std::function<void(int step)> step_started;  // 3..8, before the step's work
  std::function<void(int step)> step_done;     // after it
  TrainingHooks training;
};

// Fills the reservoir from `series` (x[1..N], 5 to 19625 values) by `method` (1..6), then for
// each count of `epochs` trains from the same start and tests: the Accuracy (percent correct)
// of each, in the order given. One training run serves the list: the longest count is trained
// first and shorter ones resume from the epochs the engine keeps. A count whose training was
// stopped, and every count not trained by then, has no value.
// REQUIRES: the reference data loaded.
std::vector<std::optional<double>> compute_entropy(Engine& engine, std::span<const double> series,
                                                   int method, const std::vector<int>& epochs,
                                                   const EntropyHooks& hooks = {});

}  // namespace varkon
