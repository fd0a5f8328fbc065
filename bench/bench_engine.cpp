// Speed and memory of the entropy engine on the logistic map x(n+1) = 4 x(n) (1 - x(n)),
// x(1) = 0.1, N 19625, method 5.
//   bench_engine [--folder DIR] [--threads T]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "calculator/engine.h"
#include "calculator/entropy.h"
#include "calculator/reference_data.h"
#include "tests/literal_steps.h"

namespace {

using namespace varkon;
using Clock = std::chrono::steady_clock;

template <typename F>
double seconds(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void logistic_series(NetworkState& st) {
  st.N_xn = 19625;
  double x = 0.1;
  for (int s = 1; s <= st.N_xn; ++s) {
    st.Arr_xn[s] = x;
    x = 4 * x * (1 - x);
  }
}

double peak_memory_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

void run(Engine& engine, const char* label) {
  NetworkState& st = engine.state();
  engine.set_training_memo(false);  // every training below is measured from scratch
  std::printf("\n%s (%d thread%s)\n", label, engine.threads(), engine.threads() == 1 ? "" : "s");
  std::optional<double> accuracy;
  double start_total = seconds([&] {
    logistic_series(st);
    accuracy =
        compute_entropy(engine, std::span(st.Arr_xn).subspan(1, std::size_t(st.N_xn)), 5, {100})[0];
  });
  std::printf("  full START, 100 epochs            %8.3f s   Varkon=%s\n", start_total,
              Engine::varkon_text(*accuracy, '.').c_str());

  logistic_series(st);
  engine.initialize_weights();
  engine.fill_reservoir(1);  // outputs for another W1 first, so the next ones are computed anew
  engine.compute_reservoir_outputs();
  engine.initialize_weights();
  const double fill = seconds([&] { engine.fill_reservoir(5); });
  const double outputs = seconds([&] { engine.compute_reservoir_outputs(); });
  const double step5 = seconds([&] { engine.compute_normalisation(); });
  st.Epochs = 1;
  const double first_epoch = seconds([&] { engine.train({}); });
  engine.initialize_weights();
  engine.fill_reservoir(5);
  const double epoch = seconds([&] { engine.train({}); });
  const double step8 = seconds([&] { engine.test(); });
  std::printf("  Step 4 (method 5)                 %8.4f s\n", fill);
  std::printf("  reservoir outputs, 70000 images   %8.4f s\n", outputs);
  std::printf("  Step 5 (outputs cached)           %8.4f s\n", step5);
  std::printf("  one epoch of Step 7 (first)       %8.4f s (with the normalised values)\n",
              first_epoch);
  std::printf("  one epoch of Step 7               %8.4f s\n", epoch);
  std::printf("  Step 8 (outputs cached)           %8.4f s\n", step8);
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path folder = VARKON_DEFAULT_FOLDER;
  int threads = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--folder") == 0) folder = argv[i + 1];
    if (std::strcmp(argv[i], "--threads") == 0) threads = std::atoi(argv[i + 1]);
  }
  Reference reference;
  const double load = seconds([&] { reference = load_reference(folder, "Path="); });
  std::printf("dataset load and image lists        %8.3f s\n", load);
  auto engine = std::make_unique<Engine>(reference, threads);
  run(*engine, "engine");
  std::printf("peak memory, one engine            %8.1f MB\n", peak_memory_mb());
  if (threads == 0 && engine->threads() > 1) {
    auto single = std::make_unique<Engine>(reference, 1);
    run(*single, "engine");
  }

  // The same epoch through the literal loops, on the same state.
  NetworkState& st = engine->state();
  logistic_series(st);
  engine->initialize_weights();
  engine->fill_reservoir(5);
  engine->compute_normalisation();
  st.Epochs = 1;
  auto literal_state = std::make_unique<NetworkState>(st);
  const double fast = seconds([&] { engine->train({}); });
  const double literal = seconds([&] { literal::step7(*literal_state, engine->datasets()); });
  std::printf("\nliteral epoch of Step 7             %8.3f s   fast %.4f s   ratio %.0f   %s\n",
              literal, fast, literal / fast, literal_state->W2 == st.W2 ? "same W2" : "W2 DIFFERS");
  return 0;
}
