// The batch engine. Sections: helpers; buffers; Steps 3 and 4; Step 5; normalised values; the
// test of one epoch count; Step 7 with its tests; results.

#include "calculator/engine/batch_engine.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <numeric>
#include <stdexcept>

#include "calculator/engine/aligned_doubles.h"
#include "calculator/engine/batch_lanes.h"
#include "calculator/engine/reservoir.h"
#include "calculator/engine/sigmoid.h"

namespace varkon {

// ==== Helpers ===================================================================================

namespace {

using Clock = std::chrono::steady_clock;

// The messages the engine of one series throws, word for word.
std::string overflow_message(const std::string& what) {
  return "The series values are too large for the network: " + what + " overflowed";
}

std::string output_sum_message(int unit) {
  return overflow_message("the output sum of class " + std::to_string(unit));
}

// Images per block of the passes over the rows of outputs that follow one another: a block's
// rows (some 400 KB with eight lanes) stay in the cache from one pass to the next.
constexpr int kRowBlock = 256;

// Above this many rows a repeating W1 no longer stays in the cache better than the whole one.
constexpr int kMostRepeatedRows = 200;

}  // namespace

// ==== Buffers ===================================================================================

struct BatchEngine::Buffers {
  // The doubles of each buffer for `lanes` lanes.
  static std::size_t w1_count(int lanes) { return std::size_t(kInputs) * kNeurons * lanes; }
  static std::size_t train_count(int lanes) { return std::size_t(kTrainImages) * kHidden * lanes; }
  static std::size_t test_count(int lanes) { return std::size_t(kTestImages) * kHidden * lanes; }

  AlignedDoubles w1;     // the L reservoirs side by side (batch_lanes.h)
  AlignedDoubles train;  // per training image a row of raw outputs, normalised in place
  AlignedDoubles test;   // per test image a row of raw outputs
  std::unique_ptr<NetworkState> scratch = std::make_unique<NetworkState>();
  explicit Buffers(int lanes)
      : w1(aligned_doubles(w1_count(lanes))),
        train(aligned_doubles(train_count(lanes))),
        test(aligned_doubles(test_count(lanes))) {}
};

std::size_t BatchEngine::working_bytes(int lanes) {
  if (lanes == 0) lanes = batch_lanes();
  return aligned_doubles_footprint(Buffers::w1_count(lanes)) +
         aligned_doubles_footprint(Buffers::train_count(lanes)) +
         aligned_doubles_footprint(Buffers::test_count(lanes)) + sizeof(NetworkState) +
         sizeof(LaneState) * std::size_t(lanes);
}

BatchEngine::BatchEngine(const Reference& reference, int lanes, LaneBuild build)
    : reference_(reference), lanes_(lanes == 0 ? batch_lanes() : lanes), build_(build) {
  if (lanes_ != 4 && lanes_ != 8) {
    throw std::invalid_argument("A batch computes 4 or 8 series side by side, not " +
                                std::to_string(lanes_));
  }
  if (!lane_build_usable(build)) {
    throw std::invalid_argument("This processor cannot run the batch build asked for");
  }
  buffers_ = std::make_unique<Buffers>(lanes_);
  last_.resize(std::size_t(lanes_));
}

BatchEngine::~BatchEngine() = default;

namespace {

// What one lane's series has come to so far: alive, or the first error its engine would throw.
template <int L>
struct Lanes {
  unsigned live = 0;
  std::array<std::string, L> failure;
  void fail(int lane, const std::string& message) {
    if ((live >> lane & 1u) == 0) return;
    failure[std::size_t(lane)] = message;
    live &= ~(1u << lane);
  }
};

template <int L>
class Batch {
 public:
  Batch(BatchEngine::Buffers& buffers, const ReferenceData& reference, LaneBuild build,
        const EntropyHooks& hooks)
      : b_(buffers), ref_(reference), kernels_(batch::kernels<L>(build)), hooks_(hooks) {}

  // The state of every lane as the engine of one series would hold it.
  void keep(std::vector<BatchEngine::LaneState>& last) const;

  // Computes series.size() <= L series into out.
  void run(std::span<const std::span<const double>> series, int method,
           const std::vector<int>& epochs, bool& stopped, BatchEntropy* out);

 private:
  template <typename Work>
  void step(int number, Work&& work) {
    if (hooks_.step_started) hooks_.step_started(number);
    work();
    if (hooks_.step_done) hooks_.step_done(number);
  }
  void fill(std::span<const std::span<const double>> series, int method);
  void table_of_values();
  void sums_and_ranges();
  void normalise_rows(double* rows, int first, int last, double (&check)[kHidden][L]) const;
  void normalise_training_images(int last);
  void normalise_test_images();
  // The accuracy (count of correct test images) of every live lane with the weights as they are,
  // or the error its test would throw.
  void test(std::array<int, L>& correct, std::array<std::string, L>& error) const;
  bool train_epoch(const TrainingHooks& hooks);

  BatchEngine::Buffers& b_;
  const ReferenceData& ref_;
  const batch::Kernels<L>& kernels_;
  const EntropyHooks& hooks_;
  Lanes<L> lanes_;
  batch::Normalisation<L> norm_;
  std::unique_ptr<batch::BatchUnits<L>> units_ = std::make_unique<batch::BatchUnits<L>>();
  std::array<int, L> failed_unit_{};
  int period_ = kInputs;  // the rows of W1 stored in b_.w1 (batch_lanes.h)
  std::array<int, kNeurons> neuron_row_{};
  batch::ReservoirLayout layout_;  // how the sums read W1
  int normalised_ = 0;             // the training images normalised so far, from the first on
  double train_check_[kHidden][L] = {};
  double most_[kHidden][L] = {}, least_[kHidden][L] = {};
  Clock::time_point last_shown_ = Clock::now();
};

// ==== Steps 3 and 4 =============================================================================

// The period in inputs of the W1 that the cyclic fillings give (or kInputs): row i + P is row i
// when cells P inputs apart hold the same value of the series, which takes P a multiple of the
// series' length in column order, and 25 P a multiple of it in row order.
int repeating_period(int method, int n) {
  if (method == 1) return n;
  if (method == 4) return n / std::gcd(n, kNeurons);
  return kInputs;
}

// Whether every row of W1 from `period` on has the bits of the row `period` before it.
bool repeats_every(const NetworkState& st, int period) {
  for (int i = period; i < kInputs; ++i) {
    if (std::memcmp(&st.W1[std::size_t(i)][1], &st.W1[std::size_t(i - period)][1],
                    sizeof(double) * kNeurons) != 0) {
      return false;
    }
  }
  return true;
}

template <int L>
void Batch<L>::fill(std::span<const std::span<const double>> series, int method) {
  double* w = b_.w1.get();
  // Where W1 repeats every few inputs in every lane, only its first rows are stored: the sums
  // read them from the cache instead of all 785 from memory, and add the same values.
  period_ = 1;
  for (int lane = 0; lane < L; ++lane) {
    if ((lanes_.live >> lane & 1u) == 0) continue;
    const int n = static_cast<int>(series[std::size_t(lane)].size());
    period_ = std::min(std::lcm(period_, repeating_period(method, n)), kInputs);
  }
  if (period_ > kMostRepeatedRows) period_ = kInputs;
  NetworkState& st = *b_.scratch;
  for (bool again = true; again;) {
    again = false;
    std::fill(w, w + std::size_t(period_) * batch::kReservoirRow<L>, 0.0);
    for (int lane = 0; lane < L; ++lane) {
      if ((lanes_.live >> lane & 1u) == 0) continue;
      const auto x = series[std::size_t(lane)];
      for (auto& row : st.W1) row.fill(0.0);
      std::copy(x.begin(), x.end(), st.Arr_xn.begin() + 1);
      std::fill(st.Arr_xn.begin() + 1 + std::ptrdiff_t(x.size()), st.Arr_xn.end(), 0.0);
      st.N_xn = static_cast<int>(x.size());
      fill_reservoir(st, method);
      bool finite = true;
      for (int i = 0; i < kInputs; ++i) {
        for (int j = 1; j <= kNeurons; ++j) finite = finite && std::isfinite(st.W1[i][j]);
      }
      if (!finite) {
        lanes_.fail(lane, overflow_message("a reservoir weight"));
        continue;
      }
      // The period is trusted only as far as the rows are seen to repeat with it.
      if (period_ < kInputs && !repeats_every(st, period_)) {
        period_ = kInputs;
        again = true;
        break;
      }
      for (int i = 0; i < period_; ++i) {
        double* row = w + std::size_t(i) * batch::kReservoirRow<L>;
        for (int j = 1; j <= kNeurons; ++j) row[(j - 1) * L + lane] = st.W1[i][j];
      }
    }
  }
  layout_ = {w, period_, nullptr};
  if (period_ < kInputs && method == 1 && kernels_.sums_from_table) table_of_values();
}

// In column order a repeating W1 holds nothing but the series' values: neuron j's column is
// neuron 1's shifted by the cells before it. The sums then read the weights from a table of
// 2 P rows of the lanes' values, which stays in the fastest cache, in place of P rows of 25.
// The table is used only where it is seen to give every stored weight.
template <int L>
void Batch<L>::table_of_values() {
  const int p = period_;
  const double* w = b_.w1.get();
  double* table = b_.w1.get() + std::size_t(p) * batch::kReservoirRow<L>;
  for (int m = 0; m < 2 * p; ++m) {
    std::memcpy(table + std::size_t(m) * L, w + std::size_t(m % p) * batch::kReservoirRow<L>,
                sizeof(double) * L);
  }
  for (int j = 0; j < kNeurons; ++j) neuron_row_[j] = static_cast<int>(long(kInputs) * j % p);
  for (int i = 0; i < p; ++i) {
    for (int j = 0; j < kNeurons; ++j) {
      const double* stored = w + std::size_t(i) * batch::kReservoirRow<L> + std::size_t(j) * L;
      if (std::memcmp(stored, table + std::size_t(i + neuron_row_[j]) * L, sizeof(double) * L) !=
          0) {
        return;
      }
    }
  }
  layout_ = {table, p, neuron_row_.data()};
}

// ==== Step 5 ====================================================================================

template <int L>
void Batch<L>::sums_and_ranges() {
  double* train = b_.train.get();
  double* test = b_.test.get();
  // h - h is +0 for every finite value and NaN for ever after once one is not.
  double check[L] = {};
  auto& most = most_;
  auto& least = least_;
  for (int j = 1; j < kHidden; ++j) {
    for (int l = 0; l < L; ++l) most[j][l] = 0.0, least[j][l] = 100.0;
  }
  // The ranges are scanned a block of images at a time just after the block's sums, while its
  // rows are still in the cache; the images go in their order, so the ranges are the same.
  for (int t = 1; t <= kTrainImages; t += kRowBlock) {
    const int last = std::min(kTrainImages, t + kRowBlock - 1);
    kernels_.reservoir_sums(ref_.train_images, layout_, t, last, train);
    kernels_.scan_rows(train + std::size_t(t - 1) * batch::kRow<L>, last - t + 1, most, least,
                       check);
  }
  for (int t = 1; t <= kTestImages; t += kRowBlock) {
    const int last = std::min(kTestImages, t + kRowBlock - 1);
    kernels_.reservoir_sums(ref_.test_images, layout_, t, last, test);
    kernels_.scan_rows(test + std::size_t(t - 1) * batch::kRow<L>, last - t + 1, nullptr, nullptr,
                       check);
  }
  for (int lane = 0; lane < L; ++lane) {
    if (check[lane] != 0.0) lanes_.fail(lane, overflow_message("a reservoir sum"));
  }

  for (int j = 1; j < kHidden; ++j) {
    for (int l = 0; l < L; ++l) norm_.divisor[j][l] = 1.0;
  }
  for (int lane = 0; lane < L; ++lane) {
    if ((lanes_.live >> lane & 1u) == 0) continue;
    for (int j = 1; j <= kNeurons; ++j) {
      const double range = most[j][lane] - least[j][lane];
      if (!std::isfinite(range)) {
        lanes_.fail(lane, overflow_message("the range of a reservoir neuron"));
        break;
      }
      double sum = 0.0;
      for (int t = 1; t <= 1000; ++t) {
        double h = train[std::size_t(t - 1) * batch::kRow<L> + std::size_t(j * L + lane)];
        if (range != 0.0) h = (h - least[j][lane]) / range - 0.5;
        sum = sum + h;
      }
      if (!std::isfinite(sum)) {
        lanes_.fail(lane, overflow_message("the mean of a reservoir neuron"));
        break;
      }
      norm_.min[j][lane] = least[j][lane];
      norm_.divisor[j][lane] = range != 0.0 ? range : 1.0;
      norm_.mean[j][lane] = sum / 1000;
      norm_.scaled[j][lane] = range != 0.0 ? ~std::uint64_t{0} : 0;
    }
  }
  for (int lane = 0; lane < L; ++lane) {
    norm_.kept[lane] = (lanes_.live >> lane & 1u) != 0 ? ~std::uint64_t{0} : 0;
  }
}

// ==== Normalised values =========================================================================

// Images first..last of `rows` normalised in place; check[j][l] gathers h - h of each value.
template <int L>
void Batch<L>::normalise_rows(double* rows, int first, int last,
                              double (&check)[kHidden][L]) const {
  kernels_.normalise_rows(norm_, rows + std::size_t(first - 1) * batch::kRow<L>, last - first + 1,
                          check);
}

// The training images not yet normalised, up to image `last`: the first epoch normalises each
// block of images just before it trains on it, while the rows are in the cache.
template <int L>
void Batch<L>::normalise_training_images(int last) {
  if (normalised_ >= last) return;
  normalise_rows(b_.train.get(), normalised_ + 1, last, train_check_);
  normalised_ = last;
  if (last < kTrainImages) return;
  for (int lane = 0; lane < L; ++lane) {
    for (int j = 1; j < kHidden; ++j) {
      if (train_check_[j][lane] != 0.0) {
        lanes_.fail(lane, overflow_message("a normalised neuron output"));
        break;
      }
    }
  }
}

// The test images, normalised once for every test.
template <int L>
void Batch<L>::normalise_test_images() {
  double unused[kHidden][L] = {};
  normalise_rows(b_.test.get(), 1, kTestImages, unused);
}

// ==== The test of one epoch count ===============================================================

template <int L>
void Batch<L>::test(std::array<int, L>& correct, std::array<std::string, L>& error) const {
  correct.fill(0);
  unsigned live = lanes_.live;
  alignas(64) double sums[kClasses * L];
  alignas(64) double y[kClasses * L];
  for (int t = 1; t <= kTestImages; ++t) {
    const double* h = b_.test.get() + std::size_t(t - 1) * batch::kRow<L>;
    const unsigned bad = kernels_.test(*units_, h, live, sums, y);
    if (bad != 0) {
      for (int lane = 0; lane < L; ++lane) {
        if ((bad >> lane & 1u) == 0) continue;
        for (int k = 0; k < kClasses; ++k) {
          const double s = sums[k * L + lane];
          if (!std::isfinite(s)) {
            error[std::size_t(lane)] = overflow_message("an output sum");
            break;
          }
          if (!(s >= kSigmoidLowest)) {
            error[std::size_t(lane)] = output_sum_message(k);
            break;
          }
        }
      }
      live &= ~bad;
    }
    const int label = ref_.datasets.Test_labels[std::size_t(t)];
    for (int lane = 0; lane < L; ++lane) {
      if ((live >> lane & 1u) == 0) continue;
      // Class 1 wins a tie with every class before it, as in the engine of one series.
      int best = 1;
      for (int k = 0; k < kClasses; ++k) {
        if (y[k * L + lane] > y[best * L + lane]) best = k;
      }
      if (label == best) ++correct[std::size_t(lane)];
    }
  }
}

// ==== Step 7 with its tests =====================================================================

// One epoch over the training images; false when a stop was asked (after the image it was asked
// at). Lanes whose output sums leave the range fail on the way, their weights checked after.
template <int L>
bool Batch<L>::train_epoch(const TrainingHooks& hooks) {
  const double* hn = b_.train.get();
  const auto* targets = ref_.datasets.Train_targets.data();
  const unsigned before = lanes_.live;
  unsigned live = before;
  bool stopped = false;
  // The updates go in blocks of images between the looks at the clock and the stop: a kernel
  // call per image would load and store every weight of the K networks each time, and cost the
  // threads executor and Python (which always give a stop) most of what the lanes save. A stop
  // waits at most one block, well under a millisecond.
  const int block = 256;
  for (int t = 1; t <= kTrainImages && !stopped; t += block) {
    if ((t & 255) == 1 && hooks.second_passed &&
        Clock::now() - last_shown_ > std::chrono::seconds(1)) {
      hooks.second_passed();
      last_shown_ = Clock::now();
    }
    const int last = std::min(kTrainImages, t + block - 1);
    // The update of the block's last image sums the next image's outputs: its row, too.
    normalise_training_images(std::min(kTrainImages, last + 1));
    kernels_.train(*units_, hn, targets, t, last, 0.2, &live, failed_unit_.data());
    if (hooks.stop_requested && hooks.stop_requested()) stopped = true;
  }
  // A normalised value out of range is its lane's first error, as it is before any training in
  // the engine of one series: the rest are normalised now if a stop came first.
  normalise_training_images(kTrainImages);
  for (int lane = 0; lane < L; ++lane) {
    if ((before & ~live) >> lane & 1u) lanes_.fail(lane, output_sum_message(failed_unit_[lane]));
  }
  for (int lane = 0; lane < L; ++lane) {
    if ((lanes_.live >> lane & 1u) == 0) continue;
    bool finite = true;
    for (int j = 0; j < kHidden; ++j) {
      for (int k = 0; k < kClasses; ++k) finite = finite && std::isfinite(units_->w[j][k][lane]);
    }
    if (!finite) lanes_.fail(lane, overflow_message("an output weight"));
  }
  return !stopped;
}

// ==== Results ===================================================================================

template <int L>
void Batch<L>::run(std::span<const std::span<const double>> series, int method,
                   const std::vector<int>& epochs, bool& stopped, BatchEntropy* out) {
  const int count = static_cast<int>(series.size());
  for (int lane = 0; lane < count; ++lane) {
    const std::size_t n = series[std::size_t(lane)].size();
    if (n < std::size_t(kMinSeriesLength) || n > std::size_t(kMaxSeriesLength)) {
      out[lane].error = std::make_exception_ptr(
          std::invalid_argument("A series needs 5 to 19625 values, not " + std::to_string(n)));
    } else {
      lanes_.live |= 1u << lane;
    }
  }
  const unsigned started = lanes_.live;

  step(3, [] {});
  step(4, [&] { fill(series, method); });
  step(5, [&] {
    if (lanes_.live != 0) sums_and_ranges();
  });

  // Longest first, as the engine of one series trains and tests them: its first error is ours.
  std::vector<std::size_t> order(epochs.size());
  std::iota(order.begin(), order.end(), std::size_t(0));
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return epochs[a] > epochs[b]; });
  std::map<int, std::pair<std::array<int, L>, std::array<std::string, L>>> tested;
  std::array<std::string, L> stop_error;
  bool halted = false;
  if (!epochs.empty() && lanes_.live != 0) {
    normalise_test_images();
    int most = 1;
    for (int e : epochs) most = std::max(most, e);
    auto& u = *units_;
    for (auto& row : u.w) {
      for (auto& unit : row) std::fill(unit, unit + L, 0.5);
    }
    u.summed = nullptr;
    step(6, [] {});
    if (hooks_.step_started) hooks_.step_started(7);
    for (int e = 1; e <= most && lanes_.live != 0; ++e) {
      if (hooks_.training.epoch_started) hooks_.training.epoch_started(e);
      if (!train_epoch(hooks_.training)) {
        halted = true;
        std::array<int, L> ignored;
        test(ignored, stop_error);
        break;
      }
      const bool wanted =
          std::any_of(epochs.begin(), epochs.end(), [&](int c) { return std::max(1, c) == e; });
      if (wanted) {
        auto& [correct, error] = tested[e];
        step(8, [&] { test(correct, error); });
      }
    }
    if (hooks_.step_done) hooks_.step_done(7);
  }
  stopped = halted;

  for (int lane = 0; lane < count; ++lane) {
    if ((started >> lane & 1u) == 0) continue;
    BatchEntropy& r = out[lane];
    std::string error = lanes_.failure[std::size_t(lane)];
    if (error.empty() && halted) error = stop_error[std::size_t(lane)];
    if (error.empty() && !halted) {
      r.values.assign(epochs.size(), std::nullopt);
      for (std::size_t i : order) {
        const auto& [correct, errors] = tested.at(std::max(1, epochs[i]));
        if (!errors[std::size_t(lane)].empty()) {
          error = errors[std::size_t(lane)];
          break;
        }
        r.values[i] = static_cast<double>(correct[std::size_t(lane)]) / kTestImages * 100;
      }
    }
    if (!error.empty()) {
      r.values.clear();
      r.error = std::make_exception_ptr(std::runtime_error(error));
    } else if (halted) {
      r.values.assign(epochs.size(), std::nullopt);
    }
  }
}

template <int L>
void Batch<L>::keep(std::vector<BatchEngine::LaneState>& last) const {
  for (int l = 0; l < L; ++l) {
    BatchEngine::LaneState& s = last[std::size_t(l)];
    s.H_max[0] = s.H_min[0] = 1.0;
    s.H_mean[0] = 0.0;
    for (int j = 1; j < kHidden; ++j) {
      s.H_max[std::size_t(j)] = most_[j][l];
      s.H_min[std::size_t(j)] = least_[j][l];
      s.H_mean[std::size_t(j)] = norm_.mean[j][l];
    }
    for (int j = 0; j < kHidden; ++j) {
      for (int k = 0; k < kClasses; ++k) s.W2[std::size_t(j)][std::size_t(k)] = units_->w[j][k][l];
    }
  }
}

template <int L>
void run_all(BatchEngine::Buffers& buffers, const ReferenceData& reference, LaneBuild build,
             std::span<const std::span<const double>> series, int method,
             const std::vector<int>& epochs, const EntropyHooks& hooks,
             std::vector<BatchEntropy>& out, std::vector<BatchEngine::LaneState>& last) {
  bool stopped = false;
  for (std::size_t first = 0; first < series.size(); first += L) {
    const std::size_t count = std::min<std::size_t>(L, series.size() - first);
    if (stopped) {
      for (std::size_t i = first; i < first + count; ++i) {
        out[i].values.assign(epochs.size(), std::nullopt);
      }
      continue;
    }
    Batch<L> batch(buffers, reference, build, hooks);
    batch.run(series.subspan(first, count), method, epochs, stopped, &out[first]);
    batch.keep(last);
  }
}

}  // namespace

std::vector<BatchEntropy> compute_entropy_batch(BatchEngine& engine,
                                                std::span<const std::span<const double>> series,
                                                int method, const std::vector<int>& epochs,
                                                const EntropyHooks& hooks) {
  if (method < 1 || method > 6) {
    throw std::invalid_argument("The filling method is 1 to 6, not " + std::to_string(method));
  }
  if (!engine.reference_ || !engine.reference_->complete()) {
    throw std::runtime_error("A batch needs the MNIST-10 digits and a complete T-pattern");
  }
  std::vector<BatchEntropy> out(series.size());
  if (engine.lanes_ == 8) {
    run_all<8>(*engine.buffers_, *engine.reference_, engine.build_, series, method, epochs, hooks,
               out, engine.last_);
  } else {
    run_all<4>(*engine.buffers_, *engine.reference_, engine.build_, series, method, epochs, hooks,
               out, engine.last_);
  }
  for (auto& r : out) {
    if (!r.error) continue;
    try {
      std::rethrow_exception(r.error);
    } catch (const std::exception& e) {
      r.message = e.what();
    }
  }
  return out;
}

}  // namespace varkon
