#include "cli/entropy/entropy_command.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <span>
#include <stdexcept>

#include "calculator/engine/batch_engine.h"
#include "calculator/engine/batch_threads.h"
#include "calculator/engine/engine.h"
#include "calculator/engine/entropy.h"
#include "calculator/engine/layout_repeats.h"
#include "calculator/engine/reference_data.h"
#include "cli/entropy/columns_progress.h"
#include "cli/entropy/entropy_options.h"
#include "cli/entropy/scaled_columns.h"
#include "common/init_file.h"
#include "common/processors.h"
#include "common/series_input.h"
#include "platform/processes/worker_pool.h"

namespace varkon::cli {

namespace {

// One column, on one engine whose training spreads over the threads; a terminal sees the epoch
// under way. Values too large for the network end this column the way they end a column of a
// batch: as its error, not as the program's.
BatchEntropy entropy_of_column(const Reference& reference, std::span<const double> series,
                               const EntropyOptions& o) {
  Engine engine(reference, o.threads);
  const bool show_progress = isatty(STDERR_FILENO) != 0;
  EntropyHooks hooks;
  hooks.training.epoch_started = [&](int epoch) {
    if (show_progress) std::fprintf(stderr, "\repoch %d of %d", epoch, engine.state().Epochs);
  };
  BatchEntropy result;
  try {
    result.values = compute_entropy(engine, series, o.method, o.epochs, hooks);
  } catch (const std::runtime_error& error) {
    result.error = std::current_exception();
    result.message = error.what();
  }
  if (show_progress) std::fprintf(stderr, "\r%*s\r", 40, "");
  return result;
}

// Several columns: side by side in the vector lanes, batch after batch on each of the threads,
// one batch engine per thread, or each alone on a thread of its own while that is sooner.
// Result i is what compute_entropy gives series i alone, either way.
std::vector<BatchEntropy> entropy_of_columns(const Reference& reference,
                                             const std::vector<std::vector<double>>& series,
                                             const EntropyOptions& o) {
  const std::vector<std::span<const double>> all(series.begin(), series.end());
  ColumnsProgress progress(all.size(), *std::max_element(o.epochs.begin(), o.epochs.end()));
  BatchThreads how;
  how.threads = o.threads > 0 ? o.threads : calculator_threads();
  how.epoch_started = [&](int epoch) { progress.epoch_started(epoch); };
  how.batch_done = [&](std::size_t columns) { progress.batch_done(columns); };
  return compute_entropy_on_threads(reference, all, o.method, o.epochs, how);
}

int run_entropy(const EntropyOptions& o) {
  // Output for scripts to read: a dot, whatever the user's locale.
  constexpr char separator = '.';
  SeriesInput input = read_series_input(o.input, std::cerr);
  const std::vector<int>& asked = input.columns;
  const ScaledColumns scaled = scale_columns(std::move(input.series), asked, o.scaling);
  if (!scaled.offset_warning.empty()) {
    std::cerr << "varkon: warning: \"" << o.input.file << "\": " << scaled.offset_warning << "\n";
  }

  if (!scaled.series.empty()) {
    const std::string repeats = layout_repeats_text(o.method, int(scaled.series[0].size()));
    if (!repeats.empty()) std::cerr << "varkon: warning: " << repeats << "\n";
  }
  const auto init = read_init_file(o.folder / kInitFileName);
  const Reference reference = load_reference(o.folder, init_line(init, 5));
  if (!reference->prepared_note.empty()) {
    std::cerr << "varkon: warning: " << reference->prepared_note << "\n";
  }
  std::vector<BatchEntropy> results(asked.size());
  if (!scaled.series.empty()) {
    const std::vector<BatchEntropy> computed =
        o.table() ? entropy_of_columns(reference, scaled.series, o)
                  : std::vector<BatchEntropy>{entropy_of_column(reference, scaled.series[0], o)};
    for (std::size_t k = 0; k < computed.size(); ++k) results[scaled.asked_index[k]] = computed[k];
  }
  for (const auto& [k, message] : scaled.failures) {
    results[k].error = std::make_exception_ptr(std::invalid_argument(message));
    results[k].message = message;
  }
  int status = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const BatchEntropy& result = results[i];
    if (result.failed()) {
      std::cerr << "varkon: column " << asked[i] << " of \"" << o.input.file
                << "\": " << result.message << "\n";
      status = 1;
      continue;
    }
    if (o.table()) std::cout << asked[i];
    for (const auto& value : result.values) {
      const std::string text = Engine::varkon_text(*value, separator);
      if (o.table()) {
        std::cout << '\t' << text;
      } else {
        std::cout << text << "\n";
      }
    }
    if (o.table()) std::cout << "\n";
  }
  return status;
}

}  // namespace

int run_entropy(const std::vector<std::string>& args) {
  return run_entropy(parse_entropy(args));
}

}  // namespace varkon::cli
