#include "calculator/engine/batch_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "calculator/engine/alone_threads.h"
#include "calculator/engine/batch_lanes.h"
#include "calculator/engine/reservoir.h"
#include "calculator/engine/sigmoid.h"
#include "calculator/engine/unit_training.h"
#include "tests/literal_steps.h"
#include "tests/series_lines.h"

namespace varkon {
namespace {

const Reference& reference() {
  static const Reference loaded =
      load_reference(std::filesystem::path(VARKON_CALCULATOR_DIR), "Path=");
  return loaded;
}

std::vector<double> series_of(int n, const std::function<double(int)>& x) {
  std::vector<double> v(static_cast<std::size_t>(n));
  for (int s = 1; s <= n; ++s) v[std::size_t(s - 1)] = x(s);
  return v;
}

// Every build the processor can run, each with both lane counts.
struct LaneSetup {
  LaneBuild build;
  int lanes;
};

std::vector<LaneSetup> setups() {
  std::vector<LaneSetup> out;
  for (LaneBuild b : {LaneBuild::avx512, LaneBuild::avx2, LaneBuild::baseline}) {
    if (!lane_build_usable(b)) continue;
    for (int lanes : {4, 8}) out.push_back({b, lanes});
  }
  return out;
}

std::string name(const LaneSetup& s) {
  const char* names[] = {"widest", "avx512", "avx2", "baseline"};
  return std::string(names[int(s.build)]) + " x" + std::to_string(s.lanes);
}

// What compute_entropy returns for one series alone, or the message it throws.
struct Alone {
  std::vector<std::optional<double>> values;
  std::string message;
  bool invalid_argument = false;
  // After Step 5 and after the longest count's training.
  std::unique_ptr<NetworkState> state;
};

Alone alone(std::span<const double> x, int method, const std::vector<int>& epochs,
            const EntropyHooks& hooks = {}) {
  static Engine engine(reference(), 2);
  Alone a;
  try {
    a.values = compute_entropy(engine, x, method, epochs, hooks);
    if (!epochs.empty()) {
      // The longest count again: it resumes from the epochs the engine kept.
      compute_entropy(engine, x, method, {*std::max_element(epochs.begin(), epochs.end())});
    }
    a.state = std::make_unique<NetworkState>(engine.state());
  } catch (const std::invalid_argument& e) {
    a.message = e.what();
    a.invalid_argument = true;
  } catch (const std::exception& e) {
    a.message = e.what();
  }
  return a;
}

void expect_same(const BatchEntropy& batch, const Alone& a, const std::string& what) {
  EXPECT_EQ(batch.message, a.message) << what;
  EXPECT_EQ(batch.values, a.values) << what;
  if (!a.message.empty()) {
    bool invalid = false;
    try {
      std::rethrow_exception(batch.error);
    } catch (const std::invalid_argument&) {
      invalid = true;
    } catch (...) {
    }
    EXPECT_EQ(invalid, a.invalid_argument) << what;
  }
}

// Each batch's series against the engine of one series, for every build: series of different
// lengths and contents, lanes that overflow beside lanes that do not, a length refused, and
// batches smaller and larger than the lane count.
TEST(BatchEngine, EverySeriesGetsWhatItGetsAlone) {
  struct Case {
    const char* name;
    int method;
    std::vector<int> epochs;
    std::vector<std::vector<double>> series;
  };
  // Every neuron's raw output 50 for every image: empty ranges, the raw values kept.
  std::vector<double> bias_only(5, 0.0);
  bias_only[0] = 50.0;
  std::vector<double> alternating = series_of(50, [](int s) { return s % 2 ? 1e308 : -1e308; });
  const Case cases[] = {
      {"mixed lengths, method 5, epochs 2 and 1",
       5,
       {2, 1},
       {series_of(19625, logistic), series_of(1000, [](int s) { return std::sin(0.1 * s); }),
        series_of(5000, pseudo_random), series_of(777, logistic),
        series_of(1000, [](int s) { return s <= 785 ? 0.0 : std::sin(0.1 * s); }),
        series_of(100, [](int) { return 0.0; }), series_of(5, [](int s) { return s * 0.25; }),
        series_of(12345, pseudo_random), series_of(2000, logistic)}},
      {"overflows beside good lanes, method 2",
       2,
       {1},
       {series_of(3000, pseudo_random), bias_only, series_of(100, [](int s) { return s * 1e306; }),
        std::vector<double>(4, 1.0), series_of(19625, logistic)}},
      {"interpolated, a weight overflows, method 3",
       3,
       {1, 0},
       {series_of(5000, pseudo_random), alternating, series_of(19625, logistic)}},
      {"row order, method 4", 4, {1}, {series_of(3000, pseudo_random), series_of(700, logistic)}},
      {"one series, method 6", 6, {1}, {series_of(4321, pseudo_random)}},
      {"method 1, no epochs", 1, {}, {series_of(1000, logistic), bias_only}},
      // W1 repeating every few inputs in every lane (its first rows alone are stored), beside a
      // lane that overflows; then periods whose common multiple is too long to store fewer.
      {"method 1, rows repeating every 81 inputs",
       1,
       {4, 1},
       {series_of(81, pseudo_random), series_of(27, logistic),
        series_of(81, [](int s) { return s * 1e306; }), series_of(9, pseudo_random),
        series_of(81, [](int s) { return std::sin(0.3 * s) * 255; }),
        series_of(81, [](int) { return 7.0; }), series_of(81, pseudo_random),
        series_of(81, logistic), series_of(27, pseudo_random)}},
      {"method 1, periods 81 and 100", 1, {1}, {series_of(81, logistic), series_of(100, logistic)}},
      {"method 4, rows repeating every 12 inputs",
       4,
       {1},
       {series_of(100, pseudo_random), series_of(50, logistic), series_of(75, pseudo_random)}},
  };
  for (const auto& c : cases) {
    std::vector<std::span<const double>> spans(c.series.begin(), c.series.end());
    std::vector<Alone> expected;
    for (const auto& s : c.series) expected.push_back(alone(s, c.method, c.epochs));
    for (const LaneSetup& setup : setups()) {
      BatchEngine engine(reference(), setup.lanes, setup.build);
      const auto got = compute_entropy_batch(engine, spans, c.method, c.epochs);
      ASSERT_EQ(got.size(), c.series.size());
      const std::size_t last_batch =
          (got.size() - 1) / std::size_t(setup.lanes) * std::size_t(setup.lanes);
      for (std::size_t i = 0; i < got.size(); ++i) {
        const std::string what =
            std::string(c.name) + ", " + name(setup) + ", series " + std::to_string(i);
        expect_same(got[i], expected[i], what);
        if (i < last_batch || !expected[i].message.empty()) continue;
        // The bits behind the values, which a last-place difference rarely changes.
        const auto& lane = engine.last_state(int(i - last_batch));
        const NetworkState& st = *expected[i].state;
        EXPECT_EQ(lane.H_max, st.H_max) << what;
        EXPECT_EQ(lane.H_min, st.H_min) << what;
        EXPECT_EQ(lane.H_mean, st.H_mean) << what;
        if (!c.epochs.empty()) {
          EXPECT_EQ(lane.W2, st.W2) << what;
        }
      }
    }
  }
}

// The literal values of each series computed alone, against every build's batch of them.
void literal_accuracy_of_every_build(const std::vector<std::vector<double>>& series) {
  std::vector<double> literal;
  std::vector<std::unique_ptr<NetworkState>> states;
  for (const auto& x : series) {
    auto st = std::make_unique<NetworkState>();
    st->N_xn = static_cast<int>(x.size());
    std::copy(x.begin(), x.end(), st->Arr_xn.begin() + 1);
    st->W2 = {};
    for (auto& row : st->W2) row.fill(0.5);
    fill_reservoir(*st, 1);
    literal::step5(*st, reference()->datasets);
    st->Epochs = 1;
    literal::step7(*st, reference()->datasets);
    literal::step8(*st, reference()->datasets);
    literal.push_back(st->Accuracy);
    states.push_back(std::move(st));
  }
  std::vector<std::span<const double>> spans(series.begin(), series.end());
  for (const LaneSetup& setup : setups()) {
    BatchEngine engine(reference(), setup.lanes, setup.build);
    const auto got = compute_entropy_batch(engine, spans, 1, {1});
    for (std::size_t i = 0; i < series.size(); ++i) {
      ASSERT_EQ(got[i].values.size(), 1u) << name(setup) << ": " << got[i].message;
      EXPECT_EQ(got[i].values[0], literal[i]) << name(setup) << ", series " << i;
      const auto& lane = engine.last_state(int(i));
      EXPECT_EQ(lane.H_max, states[i]->H_max) << name(setup) << ", series " << i;
      EXPECT_EQ(lane.H_min, states[i]->H_min) << name(setup) << ", series " << i;
      EXPECT_EQ(lane.H_mean, states[i]->H_mean) << name(setup) << ", series " << i;
      EXPECT_EQ(lane.W2, states[i]->W2) << name(setup) << ", series " << i;
    }
  }
}

// The literal steps judge every build directly, too: with W1 stored whole, and with series
// short enough that it repeats every 81 inputs and only its first rows are stored.
TEST(BatchEngine, EveryBuildGivesTheLiteralAccuracy) {
  for (const auto& series :
       {std::vector<std::vector<double>>{series_of(3000, pseudo_random),
                                         series_of(19625, logistic)},
        std::vector<std::vector<double>>{series_of(81, pseudo_random), series_of(27, logistic)}}) {
    literal_accuracy_of_every_build(series);
  }
}

// The raw outputs of images first..last as the plainest loop computes them, in the rows of the
// batch layout (slot 0 left out): every sum from 0, the bias weight first, then each non-zero input
// in input order.
std::vector<double> plain_sums(const SparseImages& images, const double* w, int lanes, int first,
                               int last) {
  const std::size_t row = std::size_t(kHidden) * std::size_t(lanes);
  const std::size_t w_row = std::size_t(kNeurons) * std::size_t(lanes);
  std::vector<double> out(std::size_t(last - first + 1) * row);
  for (int t = first; t <= last; ++t) {
    double* s = &out[std::size_t(t - first) * row + std::size_t(lanes)];
    for (std::size_t k = 0; k < w_row; ++k) s[k] = 0.0 + w[k];
    for (std::uint32_t e = images.start[std::size_t(t - 1)]; e < images.start[std::size_t(t)];
         ++e) {
      const double x = images.byte[e] / 255.0;
      const double* wi = w + std::size_t(images.input[e]) * w_row;
      for (std::size_t k = 0; k < w_row; ++k) s[k] = s[k] + x * wi[k];
    }
  }
  return out;
}

// Images that reach the edges of the loops: none of the inputs, all of them (every chunk of every
// pass, whatever its size, has inputs), only the first or the last, then random ones, sparse and
// dense, more than a block of them.
SparseImages edge_images() {
  std::vector<std::vector<int>> inputs = {{}, {}, {784}, {1}, {1, 784}};
  for (int q = 1; q <= kPixels; ++q) inputs[1].push_back(q);
  std::mt19937 rng(11);
  for (int t = 0; t < 300; ++t) {
    const double density = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    inputs.emplace_back();
    for (int q = 1; q <= kPixels; ++q) {
      if (std::uniform_real_distribution<double>(0.0, 1.0)(rng) < density)
        inputs.back().push_back(q);
    }
  }
  SparseImageLists images;
  images.start.push_back(0);
  for (const auto& list : inputs) {
    for (int q : list) {
      images.input.push_back(static_cast<std::uint16_t>(q));
      images.byte.push_back(static_cast<std::uint8_t>(1 + (q * 37 + images.start.size()) % 255));
    }
    images.start.push_back(static_cast<std::uint32_t>(images.input.size()));
  }
  return view_of(std::move(images));
}

// Every build's reservoir sums against the plain loop, bit for bit, over real and edge images and
// ranges that start and end inside blocks; slot 0 and the rows outside the range stay as they were.
TEST(BatchEngine, ReservoirSumsOfEveryBuildAreThePlainSums) {
  const SparseImages edges = edge_images();
  struct Range {
    const char* name;
    const SparseImages* images;
    int first, last;
  };
  const Range ranges[] = {
      {"test images", &reference()->test_images, 1, kTestImages},
      {"training images 3..300", &reference()->train_images, 3, 300},
      {"one image", &reference()->train_images, 130, 130},
      {"edge images", &edges, 1, edges.count()},
      {"edge images 2..", &edges, 2, edges.count() - 1},
  };
  const std::uint64_t kUntouched = 0x7ff4dead0000beefull;  // a NaN no sum gives
  auto check = [&](auto lanes_tag, LaneBuild build, const batch::ReservoirLayout& w1,
                   const std::string& held, const Range& r, const std::vector<double>& expected) {
    constexpr int L = decltype(lanes_tag)::value;
    const std::size_t row = batch::kRow<L>;
    // The rows up to one past the range.
    const int rows = std::min(r.images->count(), r.last + 1);
    std::vector<std::uint64_t> out(std::size_t(rows) * row, kUntouched);
    batch::kernels<L>(build).reservoir_sums(*r.images, w1, r.first, r.last,
                                            reinterpret_cast<double*>(out.data()));
    int wrong = 0, touched = 0;
    for (int t = 1; t <= rows; ++t) {
      for (std::size_t k = 0; k < row; ++k) {
        const std::uint64_t got = out[std::size_t(t - 1) * row + k];
        if (t < r.first || t > r.last || k < std::size_t(L)) {
          touched += got != kUntouched;
        } else {
          std::uint64_t want;
          std::memcpy(&want, &expected[std::size_t(t - r.first) * row + k], sizeof want);
          wrong += got != want;
        }
      }
    }
    const std::string what = name({build, L}) + ", " + r.name + ", " + held;
    EXPECT_EQ(wrong, 0) << what;
    EXPECT_EQ(touched, 0) << what;
  };
  std::mt19937_64 rng(23);
  for (int lanes : {4, 8}) {
    // Weights whose magnitudes differ widely, so that a sum added in another order (or started
    // from the bias weight rather than from 0) has other bits; -0 among the bias weights.
    const std::size_t n = std::size_t(kInputs) * kNeurons * std::size_t(lanes);
    std::vector<double> storage(n + 8);
    double* w = storage.data() + (8 - reinterpret_cast<std::uintptr_t>(storage.data()) / 8 % 8) % 8;
    for (std::size_t i = 0; i < n; ++i) {
      const double m = std::uniform_real_distribution<double>(-1.0, 1.0)(rng);
      w[i] = std::ldexp(m, std::uniform_int_distribution<int>(-20, 20)(rng));
    }
    for (std::size_t i = 0; i < std::size_t(kNeurons) * std::size_t(lanes); i += 3) w[i] = -0.0;
    // W1 stored whole, and W1 repeating every P inputs with only its first P rows stored: one
    // row, a few, a series' length, and one short of all of them.
    const std::size_t w_row = std::size_t(kNeurons) * std::size_t(lanes);
    std::vector<double> repeated_storage(n + 8);
    double* repeated = repeated_storage.data() + (w - storage.data());
    auto each_build = [&](const batch::ReservoirLayout& w1, const std::string& held) {
      for (const Range& r : ranges) {
        const auto expected = plain_sums(*r.images, repeated, lanes, r.first, r.last);
        for (const LaneSetup& s : setups()) {
          if (s.lanes != lanes) continue;
          if (lanes == 4) check(std::integral_constant<int, 4>{}, s.build, w1, held, r, expected);
          if (lanes == 8) check(std::integral_constant<int, 8>{}, s.build, w1, held, r, expected);
        }
      }
    };
    for (int period : {kInputs, 1, 7, 81, 200, kInputs - 1}) {
      for (std::size_t i = 0; i < std::size_t(kInputs); ++i) {
        std::copy_n(w + i % std::size_t(period) * w_row, w_row, repeated + i * w_row);
      }
      each_build({w, period}, std::to_string(period) + " rows stored");
    }
    // The weights from a table of 2 P rows of values, each neuron from its own row on.
    for (int period : {1, 7, 81, 200}) {
      int neuron_row[kNeurons];
      for (int& r : neuron_row) r = std::uniform_int_distribution<int>(0, period - 1)(rng);
      neuron_row[0] = 0;
      neuron_row[kNeurons - 1] = period - 1;
      for (std::size_t i = 0; i < std::size_t(kInputs); ++i) {
        for (int j = 0; j < kNeurons; ++j) {
          const std::size_t from =
              (i % std::size_t(period) + std::size_t(neuron_row[j])) * std::size_t(lanes);
          std::copy_n(w + from, lanes, repeated + i * w_row + std::size_t(j * lanes));
        }
      }
      each_build({w, period, neuron_row}, "a table of " + std::to_string(2 * period) + " rows");
    }
  }
}

// Sums near a rounding midpoint of the logistic function are left to its extended quotient;
// whichever lane they fall in, every output has the bits of Sigmoid.
TEST(BatchEngine, EveryLaneOfTheTestOutputsHasTheBitsOfSigmoid) {
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> wide(-40.0, 40.0);
  // Beside random sums: those whose outputs lie near 0.5 and 1.0, where the spacing of doubles
  // halves below the value, and those at and past the edge of the fast range.
  std::vector<double> edges = {0.0,
                               -0.0,
                               1e-300,
                               -1e-300,
                               47.999,
                               -47.999,
                               48.0,
                               -48.0,
                               100.0,
                               -11355.0,
                               4.9e-324,
                               -4.9e-324,
                               std::nextafter(kFastRange, 0.0),
                               -std::nextafter(kFastRange, 0.0)};
  for (double tiny = 0x1p-60; tiny < 0x1p-45; tiny *= 1.37)
    edges.push_back(tiny), edges.push_back(-tiny);
  for (double big = 36.0; big < 38.0; big += 0.01) edges.push_back(big);
  auto check = [&](auto lanes_tag, LaneBuild build) {
    constexpr int L = decltype(lanes_tag)::value;
    const auto& k = batch::kernels<L>(build);
    auto units = std::make_unique<batch::BatchUnits<L>>();
    alignas(64) double h[batch::kRow<L>] = {};
    for (int l = 0; l < L; ++l) h[l] = 1.0;
    alignas(64) double sums[kClasses * L], y[kClasses * L];
    int mismatches = 0;
    for (int round = 0; round < 3000; ++round) {
      for (int j = 0; j < kHidden; ++j) {
        for (int u = 0; u < kClasses; ++u) {
          for (int l = 0; l < L; ++l) {
            // Every edge value visits every lane and unit in the first rounds.
            const std::size_t e = std::size_t(round) + std::size_t(u * L + l);
            units->w[j][u][l] = j != 0                      ? 0.25
                                : round < int(edges.size()) ? edges[e % edges.size()]
                                                            : wide(rng);
          }
        }
      }
      const unsigned all = (1u << L) - 1;
      EXPECT_EQ(k.test(*units, h, all, sums, y), 0u);
      for (int u = 0; u < kClasses; ++u) {
        for (int l = 0; l < L; ++l) mismatches += y[u * L + l] != Sigmoid(units->w[0][u][l]);
      }
    }
    EXPECT_EQ(mismatches, 0) << "build " << int(build) << " x" << L;
  };
  for (const LaneSetup& s : setups()) {
    if (s.lanes == 4) check(std::integral_constant<int, 4>{}, s.build);
    if (s.lanes == 8) check(std::integral_constant<int, 8>{}, s.build);
  }
}

// An output sum out of range fails its lane alone, naming the first unit with such a sum; every
// other lane trains on exactly as the units of one series do.
TEST(BatchEngine, AnOutputSumOutOfRangeStopsItsLaneOnly) {
  const auto* targets = reference()->datasets.Train_targets.data();
  // The spoilt lane first, last and in between: each lane's bit of every mask is looked at.
  auto check = [&](auto lanes_tag, LaneBuild build, int spoilt) {
    constexpr int L = decltype(lanes_tag)::value;
    constexpr int kImages = 40;
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> small(-1.5, 1.5);
    std::vector<double> hn(std::size_t(kImages + 1) * batch::kRow<L>);
    for (std::size_t i = 0; i < hn.size(); ++i) hn[i] = i % batch::kRow<L> < L ? 1.0 : small(rng);
    auto units = std::make_unique<batch::BatchUnits<L>>();
    for (auto& row : units->w) {
      for (auto& unit : row) {
        for (double& w : unit) w = small(rng) / 10;
      }
    }
    units->w[0][7][spoilt] = -1e6;  // units 7 and 3 sink, 7 at once, 3 later
    units->w[0][3][spoilt] = -11000;
    // The same networks, lane by lane, as units of one series.
    std::vector<std::unique_ptr<UnitGroup<kClasses>>> alone;
    std::vector<std::vector<double>> h_alone(L);
    for (int l = 0; l < L; ++l) {
      alone.push_back(std::make_unique<UnitGroup<kClasses>>());
      for (int j = 0; j < kHidden; ++j) {
        for (int u = 0; u < kClasses; ++u) alone.back()->weight(j, u) = units->w[j][u][l];
      }
      for (int t = 0; t <= kImages; ++t) {
        for (int j = 0; j < kHidden; ++j) {
          h_alone[std::size_t(l)].push_back(hn[std::size_t(t) * batch::kRow<L> + j * L + l]);
        }
      }
    }
    unsigned live = (1u << L) - 1;
    int failed[L] = {};
    // In two calls, as a stop asked between them would split the epoch.
    batch::kernels<L>(build).train(*units, hn.data(), targets, 1, 15, 0.2, &live, failed);
    batch::kernels<L>(build).train(*units, hn.data(), targets, 16, kImages, 0.2, &live, failed);
    EXPECT_EQ(live, ((1u << L) - 1) & ~(1u << spoilt)) << int(build) << " x" << L;
    EXPECT_EQ(failed[spoilt], 7) << int(build) << " x" << L << ", lane " << spoilt;
    for (int l = 0; l < L; ++l) {
      if (l == spoilt) continue;
      const double* h = h_alone[std::size_t(l)].data();
      for (int t = 1; t <= kImages; ++t) {
        alone[std::size_t(l)]->train(h + (t - 1) * kHidden, targets[t].data(), h + t * kHidden);
      }
      bool same = true;
      for (int j = 0; j < kHidden; ++j) {
        for (int u = 0; u < kClasses; ++u) {
          same = same && alone[std::size_t(l)]->weight(j, u) == units->w[j][u][l];
        }
      }
      EXPECT_TRUE(same) << "lane " << l << ", build " << int(build) << " x" << L;
    }
  };
  for (const LaneSetup& s : setups()) {
    for (int spoilt : {0, 2, s.lanes - 1}) {
      if (s.lanes == 4) check(std::integral_constant<int, 4>{}, s.build, spoilt);
      if (s.lanes == 8) check(std::integral_constant<int, 8>{}, s.build, spoilt);
    }
  }
}

// A stop ends the batch under way with no values, as it ends the training of a series alone;
// the batches after it are not computed.
TEST(BatchEngine, AStopLeavesNoValues) {
  const std::vector<std::vector<double>> series(
      10, series_of(2000, [](int s) { return std::cos(0.01 * s); }));
  std::vector<std::span<const double>> spans(series.begin(), series.end());
  int asked = 0;
  EntropyHooks hooks;
  hooks.training.stop_requested = [&] { return ++asked == 200; };
  BatchEngine engine(reference());
  const auto got = compute_entropy_batch(engine, spans, 1, {2, 1}, hooks);
  EXPECT_EQ(asked, 200);
  for (const auto& r : got) {
    EXPECT_FALSE(r.failed()) << r.message;
    EXPECT_EQ(r.values, (std::vector<std::optional<double>>{std::nullopt, std::nullopt}));
  }
  asked = 0;
  EXPECT_EQ(alone(series[0], 1, {2, 1}, hooks).values, got[0].values);
}

// Spread over threads, each series gets what it gets alone whichever way it is computed: each on
// an engine of its own while the series are few, in batches of the lanes once they are many;
// a series that overflows fails alone. A stop leaves values of none computed since.
TEST(BatchEngine, SeriesOnThreadsGetWhatTheyGetAloneEitherWay) {
  std::vector<double> overflowing = series_of(100, [](int s) { return s * 1e306; });
  std::vector<std::vector<double>> series;
  for (int k = 0; k < 18; ++k) {
    series.push_back(k == 1 ? overflowing : series_of(300 + 17 * k, [k](int s) {
      return std::sin(0.1 * s * (k + 1));
    }));
  }
  struct Case {
    std::size_t count;
    int threads;
    bool alone;
  };
  for (const Case c : {Case{3, 3, true}, Case{12, 6, true}, Case{18, 1, false}}) {
    ASSERT_EQ(sooner_alone(long(c.count), c.threads), c.alone) << c.count << " on " << c.threads;
    const std::vector<std::span<const double>> spans(series.begin(),
                                                     series.begin() + std::ptrdiff_t(c.count));
    BatchThreads how;
    how.threads = threads_for(c.threads, long(c.count));
    std::atomic<std::size_t> done{0};
    how.batch_done = [&](std::size_t n) { done += n; };
    const auto got = compute_entropy_on_threads(reference(), spans, 1, {2, 1}, how);
    ASSERT_EQ(got.size(), c.count);
    EXPECT_EQ(done.load(), c.count);
    for (std::size_t i = 0; i < c.count; ++i) {
      expect_same(got[i], alone(series[i], 1, {2, 1}),
                  std::to_string(c.count) + " series, series " + std::to_string(i));
    }
  }
  BatchThreads stopped;
  stopped.threads = 3;
  stopped.wait = [](const std::function<bool()>&, const std::function<void()>& stop) { stop(); };
  // Series that the network takes: one that overflows may meet its overflow before the stop,
  // and fail, however soon the stop comes.
  const std::vector<std::span<const double>> spans = {series[0], series[2], series[3]};
  for (const auto& r : compute_entropy_on_threads(reference(), spans, 1, {2, 1}, stopped)) {
    EXPECT_FALSE(r.failed()) << r.message;
    for (const auto& value : r.values) EXPECT_FALSE(value.has_value());
  }
}

TEST(BatchEngine, RefusesWhatItCannotCompute) {
  EXPECT_THROW(BatchEngine(reference(), 5), std::invalid_argument);
  BatchEngine engine(reference(), 4, LaneBuild::baseline);
  const std::vector<double> x(100, 1.0);
  const std::span<const double> one[] = {x};
  EXPECT_THROW(compute_entropy_batch(engine, one, 0, {1}), std::invalid_argument);
  EXPECT_THROW(compute_entropy_batch(engine, one, 7, {1}), std::invalid_argument);
  EXPECT_TRUE(compute_entropy_batch(engine, {}, 1, {1}).empty());
  EXPECT_TRUE(batch_lanes() == 4 || batch_lanes() == 8);
}

}  // namespace
}  // namespace varkon
