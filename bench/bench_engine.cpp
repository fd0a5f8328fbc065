// Speed and memory of the entropy engine on the logistic map x(n+1) = 4 x(n) (1 - x(n)),
// x(1) = 0.1, N 19625, method 5; then the batch engine beside the engine of one series, one
// thread each, on the worker's load (series of 81 cells, values 0..255, method 1, epochs 4 and 1).
//   bench_engine [--folder DIR] [--threads T] [--rounds R] [--build B]
//   bench_engine --batch [--rounds R] [--build B]   the batch beside one series only
//   bench_engine --lanes K   the batch alone with K lanes, for its peak memory
//   bench_engine --phases [--rounds R] [--build B]   the batch's phases against the arithmetic
//                            floor of this processor (series of 81 cells, method 1, epochs 4, 1)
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
    k.reservoir_sums(reference->train_images, {w1}, 1, kTrainImages, out.get());
    k.reservoir_sums(reference->test_images, {w1}, 1, kTestImages, out.get());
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

// ---- The phases against the arithmetic floor -------------------------------------------------

// Multiplies and adds a second that one core does with separate (unfused) vector operations of
// W doubles: 14 independent chains of x = x * m + c, so that neither latency nor memory limits
// (with m and c they fill the 16 registers of AVX2).
template <typename V>
struct FloorLoop {
  static constexpr int W = sizeof(V) / sizeof(double);
  static constexpr int kChains = 14;
  // Built without contraction: a multiply and an add, as the engine's sums do.
  __attribute__((always_inline)) static double run(long rounds) {
    V x[kChains];
    for (int i = 0; i < kChains; ++i) {
      for (int l = 0; l < W; ++l) x[i][l] = 1.0 + 0.001 * (i * W + l);
    }
    V m, c;
    for (int l = 0; l < W; ++l) m[l] = 0.999999, c[l] = 0.000001;
    for (long r = 0; r < rounds; ++r) {
#pragma GCC unroll 16
      for (int i = 0; i < kChains; ++i) x[i] = x[i] * m + c;
    }
    double keep = 0;
    for (int i = 0; i < kChains; ++i) keep += x[i][0];
    return keep;
  }
};
constexpr long kFloorRounds = 20'000'000;

using Doubles8 = double __attribute__((vector_size(64)));
using Doubles4 = double __attribute__((vector_size(32)));
using Doubles2 = double __attribute__((vector_size(16)));
__attribute__((target("avx512f"), noinline)) double floor_loop_avx512() {
  return FloorLoop<Doubles8>::run(kFloorRounds);
}
__attribute__((target("avx2"), noinline)) double floor_loop_avx2() {
  return FloorLoop<Doubles4>::run(kFloorRounds);
}
__attribute__((noinline)) double floor_loop_baseline() {
  return FloorLoop<Doubles2>::run(kFloorRounds);
}

template <typename Loop>
double flops_per_second(Loop loop, int width) {
  double keep = 0;
  const double used = cpu_seconds([&] { keep = loop(); });
  if (keep == 0.5) std::printf(" ");
  return double(kFloorRounds) * FloorLoop<Doubles2>::kChains * width * 2 / used;
}

// The floor of the build the batch runs with, in multiplies and adds a second.
double arithmetic_floor(LaneBuild build) {
  if (build == LaneBuild::widest) {
    build = lane_build_usable(LaneBuild::avx512) ? LaneBuild::avx512
            : lane_build_usable(LaneBuild::avx2) ? LaneBuild::avx2
                                                 : LaneBuild::baseline;
  }
  double best = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    best = std::max(best, build == LaneBuild::avx512 ? flops_per_second(floor_loop_avx512, 8)
                          : build == LaneBuild::avx2 ? flops_per_second(floor_loop_avx2, 4)
                                                     : flops_per_second(floor_loop_baseline, 2));
  }
  return best;
}

// Processor time of each phase of a batch of K series of 81 cells (method 1, epochs 4 and 1),
// per series, from the engine's own step and epoch hooks: Step 5 (the reservoir sums and the
// ranges), each epoch of Step 7, each test (Step 8). The least of `rounds` batches.
void compare_phases(const Reference& reference, int rounds, LaneBuild build) {
  const double floor = arithmetic_floor(build);
  BatchEngine engine(reference, 0, build);
  const int lanes = engine.lanes();
  const auto series = worker_series(lanes);
  std::vector<std::span<const double>> spans(series.begin(), series.end());
  double sums = 1e9, epoch = 1e9, test = 1e9, whole = 1e9;
  for (int round = 0; round <= rounds; ++round) {
    double mark = 0, step5 = 0, epochs = 0, tests = 0;
    int epoch_count = 0, test_count = 0;
    EntropyHooks hooks;
    bool in_epoch = false;
    auto close_epoch = [&] {
      if (in_epoch) epochs += thread_seconds() - mark, ++epoch_count;
      in_epoch = false;
    };
    hooks.step_started = [&](int step) {
      if (step == 8) close_epoch();
      if (step == 5 || step == 8) mark = thread_seconds();
    };
    hooks.step_done = [&](int step) {
      if (step == 5) step5 = thread_seconds() - mark;
      if (step == 8) tests += thread_seconds() - mark, ++test_count;
      if (step == 7) close_epoch();
    };
    hooks.training.epoch_started = [&](int) {
      close_epoch();
      in_epoch = true;
      mark = thread_seconds();
    };
    const double all = cpu_seconds([&] { compute_entropy_batch(engine, spans, 1, {4, 1}, hooks); });
    if (round == 0) continue;  // the first touches the engine's memory
    whole = std::min(whole, all / lanes);
    sums = std::min(sums, step5 / lanes);
    epoch = std::min(epoch, epochs / epoch_count / lanes);
    test = std::min(test, tests / test_count / lanes);
  }
  // What each phase must compute for one series: a multiply and an add per non-zero input and
  // neuron (and the bias weight's add); per training image the update of the 260 weights and the
  // next image's sums, a multiply and an add each; per test image the 260 products and sums.
  const double entries =
      double(reference->train_images.input.size() + reference->test_images.input.size());
  const double sums_flops = entries * kNeurons * 2 + double(kTrainImages + kTestImages) * kNeurons;
  const double epoch_flops = double(kTrainImages) * kHidden * kClasses * 4;
  const double test_flops = double(kTestImages) * kHidden * kClasses * 2;
  std::printf(
      "\nphases of a batch (K %d, build %s; 81 cells, method 1, epochs 4 and 1), processor time "
      "per series, least of %d\narithmetic floor of this core: %.1f Gflop/s (separate multiplies "
      "and adds)\n",
      lanes, build_name(build), rounds, floor * 1e-9);
  std::printf("  %-26s %10s %10s %8s\n", "phase", "time", "floor", "share");
  auto line = [&](const char* what, double used, double flops) {
    std::printf("  %-26s %8.3f ms %8.3f ms %7.0f %%\n", what, used * 1e3, flops / floor * 1e3,
                flops / floor / used * 100);
  };
  line("Step 5 (sums and ranges)", sums, sums_flops);
  // The sums alone, straight from the loops, with W1 stored whole and with its 81 rows that
  // repeat (as the engine stores it for these series).
  const auto w = aligned_doubles(std::size_t(kInputs) * kNeurons * std::size_t(lanes));
  for (std::size_t i = 0; i < std::size_t(kInputs) * kNeurons * std::size_t(lanes); ++i) {
    w[i] = series[0][(i / std::size_t(lanes)) % 81];
  }
  const auto out = aligned_doubles(std::size_t(kTrainImages) * kHidden * std::size_t(lanes));
  // The table of the series' values the engine reads them from with method 1 (2 x 81 rows of
  // the lanes' values) after the rows, where the engine puts it too.
  double* table = w.get() + std::size_t(81) * kNeurons * std::size_t(lanes);
  for (int m = 0; m < 2 * 81; ++m) {
    for (int l = 0; l < lanes; ++l) table[m * lanes + l] = series[std::size_t(l)][m % 81];
  }
  int neuron_row[kNeurons];
  for (int j = 0; j < kNeurons; ++j) neuron_row[j] = kInputs * j % 81;
  const batch::ReservoirLayout layouts[] = {
      {w.get(), kInputs}, {w.get(), 81}, {table, 81, neuron_row}};
  const char* names[] = {"  the sums, 785 rows", "  the sums, 81 rows", "  the sums, 162 values"};
  double least[3] = {1e9, 1e9, 1e9};
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < 3; ++k) {
      const double used = cpu_seconds([&] {
        auto sums_of = [&](auto tag) {
          constexpr int L = decltype(tag)::value;
          const auto& sums = batch::kernels<L>(build).reservoir_sums;
          sums(reference->train_images, layouts[k], 1, kTrainImages, out.get());
          sums(reference->test_images, layouts[k], 1, kTestImages, out.get());
        };
        if (lanes == 4) sums_of(std::integral_constant<int, 4>{});
        if (lanes == 8) sums_of(std::integral_constant<int, 8>{});
      });
      least[k] = std::min(least[k], used / lanes);
    }
  }
  for (int k = 0; k < 3; ++k) line(names[k], least[k], sums_flops);
  line("one training epoch", epoch, epoch_flops);
  line("one test", test, test_flops);
  std::printf("  %-26s %8.3f ms\n", "the whole series", whole * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path folder = VARKON_DEFAULT_FOLDER;
  int threads = 0;
  int lanes = -1;
  int rounds = 2;
  bool batch_only = false;
  bool phases_only = false;
  LaneBuild build = LaneBuild::widest;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--batch") == 0) {
      batch_only = true;
      continue;
    }
    if (std::strcmp(argv[i], "--phases") == 0) {
      phases_only = true;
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
  if (phases_only) {
    compare_phases(reference, rounds, build);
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
