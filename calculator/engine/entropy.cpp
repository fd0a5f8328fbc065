/*
 * Runs one series through the engine: Steps 3 to 5 once, then Steps 6 to 8 for each epoch count.
 * All steps share the engine's NetworkState, so afterwards it holds the results of the last count
 * run, not of the last one listed.
 */
#include "calculator/engine/entropy.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace varkon {

std::vector<std::optional<double>> compute_entropy(Engine& engine, std::span<const double> series,
                                                   int method, const std::vector<int>& epochs,
                                                   const EntropyHooks& hooks) {
  if (series.size() < std::size_t(kMinSeriesLength) ||
      series.size() > std::size_t(kMaxSeriesLength)) {
    throw std::invalid_argument("A series needs 5 to 19625 values, not " +
                                std::to_string(series.size()));
  }
  NetworkState& st = engine.state();
  auto step = [&](int number, auto&& work) {
    if (hooks.step_started) hooks.step_started(number);
    work();
    if (hooks.step_done) hooks.step_done(number);
  };
  // The window has put its series in place already.
  if (series.data() != &st.Arr_xn[1]) {
    std::copy(series.begin(), series.end(), st.Arr_xn.begin() + 1);
    // Clears what a longer earlier series left beyond the new end.
    std::fill(st.Arr_xn.begin() + 1 + std::ptrdiff_t(series.size()), st.Arr_xn.end(), 0.0);
  }
  st.N_xn = static_cast<int>(series.size());

  step(3, [&] { engine.initialize_weights(); });
  step(4, [&] { engine.fill_reservoir(method); });
  step(5, [&] { engine.compute_normalisation(); });

  // Longest first: every shorter count then resumes from an epoch already kept.
  std::vector<std::size_t> order(epochs.size());
  std::iota(order.begin(), order.end(), std::size_t(0));
  // Sorts positions, not counts: epochs {5, 20, 5} give the order 1, 0, 2, so each result still
  // lands in its caller's slot.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return epochs[a] > epochs[b]; });
  const auto start = st.W2;
  std::vector<std::optional<double>> values(epochs.size());
  for (std::size_t i : order) {
    // Training changes W2, so each count gets back the weights that Steps 3 to 5 left.
    st.W2 = start;
    bool trained = false;
    step(6, [&] { st.Epochs = std::max(1, epochs[i]); });
    step(7, [&] { trained = engine.train(hooks.training); });
    step(8, [&] { engine.test(); });
    // Step 8 has tested the partly trained weights by now, but their accuracy is not returned; the
    // shorter counts still waiting stay empty too.
    if (!trained) break;
    values[i] = st.Accuracy;
  }
  return values;
}

}  // namespace varkon
