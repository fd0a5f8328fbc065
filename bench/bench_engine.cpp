// Speed and memory of the entropy engine on the logistic map x(n+1) = 4 x(n) (1 - x(n)),
// x(1) = 0.1, N 19625, method 5; then the batch engine beside the engine of one series, one
// thread each, on the worker's load (series of 81 cells, values 0..255, method 1, epochs 4 and 1).
//   bench_engine [--folder DIR] [--threads T] [--rounds R] [--build B]
//   bench_engine --batch [--rounds R] [--build B]   the batch beside one series only
//   bench_engine --lanes K   the batch alone with K lanes, for its peak memory
// B is the batch build: avx512, avx2 or baseline (by default the widest the processor has); with
// one named, both lane counts are measured.

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "calculator/engine/aligned_doubles.h"
#include "calculator/engine/batch_engine.h"
#include "calculator/engine/batch_lanes.h"
#include "calculator/engine/engine.h"
#include "calculator/engine/entropy.h"
#include "calculator/engine/reference_data.h"
#include "calculator/engine/training_threads.h"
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

// The worker's series: `count` series of 81 cells from the same generator as
// bench/worker_positions.sh.
std::vector<std::vector<double>> worker_series(int count) {
  std::vector<std::vector<double>> out(std::size_t(count), std::vector<double>(81));
  long long x = 12345;
  for (auto& series : out) {
    for (double& v : series) {
      x = (x * 1103515245 + 12345) % 2147483648;
      v = static_cast<double>(x / 8388608);
    }
  }
  return out;
}

// Processor seconds of this thread: the machine is shared, so wall time says less.
double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

template <typename F>
double cpu_seconds(F&& f) {
  const double start = thread_seconds();
  f();
  return thread_seconds() - start;
}

struct BatchFigures {
  double per_series = 0;  // processor seconds per series, epochs 4 and 1
  double sums = 0;        // reservoir sums of 70000 images, per series
};

// The engine of one series (lanes 0) or the batch with `lanes` lanes on `series`. The engines
// are made once, as a worker makes them, and warmed up: their memory is touched before.
BatchFigures measure(const Reference& reference, int lanes,
                     const std::vector<std::vector<double>>& series, LaneBuild build) {
  static Engine one_engine(reference, 1);
  static std::unique_ptr<BatchEngine> batch_engines[9];
  std::vector<std::span<const double>> spans(series.begin(), series.end());
  const double count = static_cast<double>(series.size());
  BatchFigures f;
  if (lanes == 0) {
    Engine& engine = one_engine;
    auto all = [&](std::vector<int> epochs) {
      for (const auto& x : spans) compute_entropy(engine, x, 1, epochs);
    };
    f.per_series = cpu_seconds([&] { all({4, 1}); }) / count;
    NetworkState& st = engine.state();
    std::copy(spans[0].begin(), spans[0].end(), st.Arr_xn.begin() + 1);
    st.N_xn = 81;
    f.sums = 1e9;
    for (int attempt = 0; attempt < 3; ++attempt) {
      engine.initialize_weights();
      engine.fill_reservoir(attempt % 2 + 1);  // another W1 each time: the outputs are made anew
      f.sums = std::min(f.sums, cpu_seconds([&] { engine.compute_reservoir_outputs(); }));
    }
    return f;
  }
  auto& made = batch_engines[lanes];
  if (!made) {
    made = std::make_unique<BatchEngine>(reference, lanes, build);
    compute_entropy_batch(*made, spans, 1, {1});
  }
  BatchEngine& engine = *made;
  f.per_series = cpu_seconds([&] { compute_entropy_batch(engine, spans, 1, {4, 1}); }) / count;
  // The sums alone, straight from the loops.
  const auto w = aligned_doubles(std::size_t(kInputs) * kNeurons * std::size_t(lanes));
  double* w1 = w.get();
  for (std::size_t i = 0; i < std::size_t(kInputs) * kNeurons * std::size_t(lanes); ++i) {
    w1[i] = series[0][i % 81];
  }
  const auto out = aligned_doubles(std::size_t(kTrainImages) * kHidden * std::size_t(lanes));
  auto sums = [&](auto tag) {
    constexpr int L = decltype(tag)::value;
    const auto& k = batch::kernels<L>(build);
    k.reservoir_sums(reference->train_images, w1, 1, kTrainImages, out.get());
    k.reservoir_sums(reference->test_images, w1, 1, kTestImages, out.get());
  };
  f.sums = 1e9;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const double used = cpu_seconds([&] {
      if (lanes == 4) sums(std::integral_constant<int, 4>{});
      if (lanes == 8) sums(std::integral_constant<int, 8>{});
    });
    f.sums = std::min(f.sums, used / lanes);
  }
  return f;
}

// Eight lanes are measured where they are the processor's K or a build is named.
bool eight_lanes(LaneBuild build) {
  return build != LaneBuild::widest || batch_lanes() >= 8;
}

const char* build_name(LaneBuild build) {
  const char* names[] = {"widest", "avx512", "avx2", "baseline"};
  return names[int(build)];
}

// One epoch of the training loops alone on made-up normalised values, per series: the units of
// one series (as one thread trains them) and the batch loops of each lane count. The least of
// `rounds` tries, so other work on the machine counts less.
void compare_epochs(const Reference& reference, int rounds, LaneBuild build) {
  const auto* targets = reference->datasets.Train_targets.data();
  std::vector<double> hn(std::size_t(kTrainImages) * kHidden * 8);
  std::uint64_t x = 88172645463325252ull;
  for (std::size_t i = 0; i < hn.size(); ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    hn[i] = i % (kHidden * 8) < 8 ? 1.0 : double(x % 3000) / 1000.0 - 1.5;
  }
  double one = 1e9, four = 1e9, eight = 1e9;
  for (int round = 0; round < rounds; ++round) {
    one = std::min(one, cpu_seconds([&] {
                     auto st = std::make_unique<NetworkState>();
                     for (auto& row : st->W2) row.fill(0.5);
                     TrainingThreads threads(1, *st);
                     bool stopped = false;
                     threads.epoch(hn.data(), targets, {}, stopped);
                   }));
    auto batch_epoch = [&](auto tag) {
      constexpr int L = decltype(tag)::value;
      auto units = std::make_unique<batch::BatchUnits<L>>();
      for (auto& row : units->w) {
        for (auto& unit : row) std::fill(unit, unit + L, 0.5);
      }
      unsigned live = (1u << L) - 1;
      int failed[L];
      return cpu_seconds([&] {
               batch::kernels<L>(build).train(*units, hn.data(), targets, 1, kTrainImages, 0.2,
                                              &live, failed);
             }) /
             L;
    };
    four = std::min(four, batch_epoch(std::integral_constant<int, 4>{}));
    if (eight_lanes(build)) eight = std::min(eight, batch_epoch(std::integral_constant<int, 8>{}));
  }
  std::printf("\none epoch of the training loops, per series (least of %d)\n", rounds);
  std::printf("  one series %8.4f s   batch K=4 %8.4f s (%.2f)", one, four, four / one);
  if (eight_lanes(build)) std::printf("   batch K=8 %8.4f s (%.2f)", eight, eight / one);
  std::printf("\n");
}

void compare_batches(const Reference& reference, int rounds, LaneBuild build) {
  compare_epochs(reference, 2 * rounds + 1, build);
  const auto series = worker_series(16);
  std::printf(
      "\nbatch beside one series at a time (16 series of 81 cells, method 1, one thread,"
      " processor seconds per series; K %d on this processor, build %s)\n",
      batch_lanes(), build_name(build));
  std::printf("  %-16s %12s %12s\n", "", "epochs 4,1", "sums");
  for (int round = 1; round <= rounds; ++round) {
    for (int lanes : {0, 4, 8}) {
      if (lanes == 8 && !eight_lanes(build)) continue;
      const BatchFigures f = measure(reference, lanes, series, build);
      char label[32];
      std::snprintf(label, sizeof label, lanes == 0 ? "one series" : "batch K=%d", lanes);
      std::printf("  %-16s %10.4f s %10.4f s   (round %d)\n", label, f.per_series, f.sums, round);
    }
  }
  // Results: the batch must give the same values.
  Engine engine(reference, 1);
  BatchEngine batch(reference, 0, build);
  std::vector<std::span<const double>> spans(series.begin(), series.end());
  const auto got = compute_entropy_batch(batch, spans, 1, {4, 1});
  int same = 0;
  for (std::size_t i = 0; i < series.size(); ++i) {
    same += got[i].values == compute_entropy(engine, spans[i], 1, {4, 1});
  }
  std::printf("  values of the batch equal those of one series: %d of %zu\n", same, series.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path folder = VARKON_DEFAULT_FOLDER;
  int threads = 0;
  int lanes = -1;
  int rounds = 2;
  bool batch_only = false;
  LaneBuild build = LaneBuild::widest;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--batch") == 0) {
      batch_only = true;
      continue;
    }
    if (i + 1 == argc) break;
    const char* value = argv[++i];
    if (std::strcmp(argv[i - 1], "--folder") == 0) folder = value;
    if (std::strcmp(argv[i - 1], "--threads") == 0) threads = std::atoi(value);
    if (std::strcmp(argv[i - 1], "--lanes") == 0) lanes = std::atoi(value);
    if (std::strcmp(argv[i - 1], "--rounds") == 0) rounds = std::atoi(value);
    if (std::strcmp(argv[i - 1], "--build") == 0) {
      for (LaneBuild b : {LaneBuild::avx512, LaneBuild::avx2, LaneBuild::baseline}) {
        if (std::strcmp(value, build_name(b)) == 0) build = b;
      }
      if (build == LaneBuild::widest || !lane_build_usable(build)) {
        std::fprintf(stderr, "no usable build \"%s\" on this processor\n", value);
        return 2;
      }
    }
  }
  Reference reference;
  const double load = seconds([&] { reference = load_reference(folder, "Path="); });
  std::printf("dataset load and image lists        %8.3f s\n", load);
  if (lanes >= 0) {
    const auto series = worker_series(lanes == 0 ? 1 : lanes);
    std::vector<std::span<const double>> spans(series.begin(), series.end());
    if (lanes == 0) {
      Engine engine(reference, 1);
      compute_entropy(engine, spans[0], 1, {4, 1});
    } else {
      BatchEngine engine(reference, lanes, build);
      compute_entropy_batch(engine, spans, 1, {4, 1});
    }
    std::printf("peak memory, %-22s %8.1f MB\n",
                lanes == 0 ? "one series" : ("batch K=" + std::to_string(lanes)).c_str(),
                peak_memory_mb());
    return 0;
  }
  if (batch_only) {
    compare_batches(reference, rounds, build);
    return 0;
  }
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

  // Last, so that the peak memory above is one engine's alone.
  compare_batches(reference, rounds, build);
  return 0;
}
