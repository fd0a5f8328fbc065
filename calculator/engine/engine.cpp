// The engine's steps. Sections: helpers; caches (the reservoir outputs, the normalised values
// and the training memo); datasets; Steps 3 and 4; reservoir outputs; Step 5; normalised
// values; Step 7 (the threads are in training_threads.cpp); Step 8; texts.

#include "calculator/engine/engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>
#include <vector>

#include "calculator/engine/hidden_outputs.h"
#include "calculator/engine/reservoir.h"
#include "calculator/engine/training_threads.h"
#include "calculator/engine/unit_training.h"
#include "common/init_file.h"
#include "common/number_format.h"
#include "common/processors.h"
#include "common/result_line.h"
#include "common/whole_number.h"

namespace varkon {

// ==== Helpers ===================================================================================

namespace {

[[noreturn]] void overflow(const std::string& what) {
  throw std::runtime_error("The series values are too large for the network: " + what +
                           " overflowed");
}

// Runs body(first, last) over 1..count split into `parts` consecutive ranges, one per thread.
template <typename Body>
void parallel_ranges(int count, int parts, Body&& body) {
  parts = std::max(1, std::min(parts, count));
  std::vector<std::thread> helpers;
  std::vector<std::exception_ptr> errors(static_cast<std::size_t>(parts));
  for (int p = 1; p < parts; ++p) {
    helpers.emplace_back([&, p] {
      try {
        body(count * p / parts + 1, count * (p + 1) / parts);
      } catch (...) {
        errors[std::size_t(p)] = std::current_exception();
      }
    });
  }
  try {
    body(1, count / parts);
  } catch (...) {
    errors[0] = std::current_exception();
  }
  for (auto& h : helpers) h.join();
  for (auto& e : errors) {
    if (e) std::rethrow_exception(e);
  }
}

// Looks at the exponent bits only, two values at a time, without a branch: the upper halves of
// the values, 32 bits each, carry the exponents (the lower halves are masked to 0, never 1).
bool all_finite(const double* values, std::size_t count) {
  using Words = std::uint32_t __attribute__((vector_size(16)));
  constexpr std::uint32_t kExponent = 0x7ff00000;
  const Words mask = {0, kExponent, 0, kExponent};
  const Words infinite = {1, kExponent, 1, kExponent};
  Words not_finite = {0, 0, 0, 0};
  std::size_t i = 0;
  for (; i + 2 <= count; i += 2) {
    Words bits;
    std::memcpy(&bits, &values[i], sizeof bits);
    not_finite |= (bits & mask) == infinite;
  }
  for (; i < count; ++i) {
    if (!std::isfinite(values[i])) return false;
  }
  return (not_finite[1] | not_finite[3]) == 0;
}

}  // namespace

// ==== Caches ====================================================================================

// The state after one epoch of training.
struct EpochState {
  std::array<std::array<double, kClasses>, kHidden> W2;
  std::array<std::array<double, kClasses>, kHidden> dW2;
  std::array<double, kClasses> Output_y;
  std::array<double, kClasses> Delta_y;
};

// The training states of the last training start: which normalised values and which starting
// weights, and the state after each epoch.
struct TrainingMemo {
  static constexpr int kMostEpochs = 1000;  // about 4 KB each
  long hn_generation = -1;
  std::array<std::array<double, kClasses>, kHidden> start_W2{};
  double learning_rate = 0.0;
  std::vector<EpochState> after;  // after[e - 1]: the state after epoch e
};

struct Engine::Caches {
  bool raw_valid = false;
  long raw_version = 0;
  std::array<std::array<double, kHidden>, kInputs> raw_w1{};  // the W1 the raw outputs belong to
  std::unique_ptr<PackedReservoir> packed = std::make_unique<PackedReservoir>();
  std::vector<double> raw_train = std::vector<double>(std::size_t(kTrainImages) * kNeurons);
  std::vector<double> raw_test = std::vector<double>(std::size_t(kTestImages) * kNeurons);

  long hn_raw_version = -1;
  long hn_generation = 0;  // counts the recomputations of hn_train
  std::array<double, kHidden> hn_max{}, hn_min{}, hn_mean{};
  std::vector<double> hn_train = std::vector<double>(std::size_t(kTrainImages) * kHidden);

  TrainingMemo memo;
};

// ==== Datasets ==================================================================================

namespace {

// The training shares out the classes: that is where the programs' limit of threads comes from.
static_assert(kMaxCalculatorThreads == kClasses);

int thread_count(int threads) {
  if (threads <= 0) return calculator_threads();
  return std::clamp(threads, 1, kClasses);
}

}  // namespace

Engine::Engine(int threads) : Engine(Reference(), threads) {}

Engine::Engine(const Reference& reference, int threads)
    : state_(std::make_unique<NetworkState>()),
      reference_(reference),
      caches_(std::make_unique<Caches>()),
      threads_(thread_count(threads)) {}

Engine::~Engine() = default;

const Datasets& Engine::datasets() const {
  if (!reference_) throw std::logic_error("The engine has no datasets before Step 2");
  return reference_->datasets;
}

bool Engine::load_datasets(const std::string& mnist_dir, const std::filesystem::path& t_pattern,
                           const LoadProgress& progress) {
  reference_ = load_partial_reference(mnist_dir, t_pattern, progress);
  // The outputs kept belong to the images of the reference before.
  caches_->raw_valid = false;
  return reference_->t_pattern_found;
}

void Engine::require_datasets(const char* step) const {
  if (!reference_) {
    throw std::runtime_error(std::string(step) +
                             " needs the MNIST-10 digits and the T-pattern: run Step 2 first");
  }
  if (!reference_->complete()) {
    throw std::runtime_error(
        std::string(step) + " needs a complete T-pattern of 784 pixels; " +
        (reference_->t_pattern_found
             ? "the loaded one lists only " + std::to_string(reference_->datasets.t_pattern_count)
             : std::string("the T-pattern file was not found")));
  }
}

// ==== Steps 3 and 4 =============================================================================

void Engine::initialize_weights() {
  NetworkState& st = *state_;
  st.Input_x.fill(0.0);
  st.Hidden_h.fill(0.0);
  st.Output_y.fill(0.0);
  st.Delta_y.fill(0.0);
  for (auto& row : st.W1) row.fill(0.0);
  for (auto& row : st.dW2) row.fill(0.0);
  for (auto& row : st.W2) row.fill(0.5);
}

void Engine::fill_reservoir(int method) {
  varkon::fill_reservoir(*state_, method);
}

// ==== Reservoir outputs =========================================================================

void Engine::compute_reservoir_outputs() {
  require_datasets("The reservoir outputs");
  ensure_raw_outputs();
}

void Engine::ensure_raw_outputs() {
  Caches& c = *caches_;
  const NetworkState& st = *state_;
  if (c.raw_valid && std::memcmp(&c.raw_w1, &st.W1, sizeof st.W1) == 0) return;
  for (int i = 0; i < kInputs; ++i) {
    if (!all_finite(&st.W1[std::size_t(i)][1], kNeurons)) overflow("a reservoir weight");
  }
  c.raw_valid = false;
  pack_reservoir(st, *c.packed);
  parallel_ranges(kTrainImages, threads_, [&](int first, int last) {
    compute_raw_outputs(reference_->train_images, *c.packed, first, last, c.raw_train.data());
  });
  parallel_ranges(kTestImages, threads_, [&](int first, int last) {
    compute_raw_outputs(reference_->test_images, *c.packed, first, last, c.raw_test.data());
  });
  if (!all_finite(c.raw_train.data(), c.raw_train.size()) ||
      !all_finite(c.raw_test.data(), c.raw_test.size())) {
    overflow("a reservoir sum");
  }
  c.raw_w1 = st.W1;
  c.raw_valid = true;
  ++c.raw_version;
}

// ==== Step 5 ====================================================================================

void Engine::compute_normalisation() {
  require_datasets("Step 5");
  ensure_raw_outputs();
  NetworkState& st = *state_;
  const Caches& c = *caches_;
  st.H_max.fill(0.0);
  st.H_min.fill(100.0);
  st.H_max[0] = 1.0;
  st.H_min[0] = 1.0;
  // Written as selections, so the neurons are searched side by side; a value equal to the
  // current maximum or minimum changes nothing, as with the two tests.
  double most[kHidden], least[kHidden];
  std::copy(st.H_max.begin(), st.H_max.end(), most);
  std::copy(st.H_min.begin(), st.H_min.end(), least);
  for (int t = 1; t <= kTrainImages; ++t) {
    const double* raw = &c.raw_train[std::size_t(t - 1) * kNeurons];
    for (int j = 1; j <= kNeurons; ++j) {
      const double h = raw[j - 1];
      most[j] = h > most[j] ? h : most[j];
      least[j] = h < least[j] ? h : least[j];
    }
  }
  std::copy(most, most + kHidden, st.H_max.begin());
  std::copy(least, least + kHidden, st.H_min.begin());
  for (int j = 1; j <= kNeurons; ++j) {
    const double range = st.H_max[std::size_t(j)] - st.H_min[std::size_t(j)];
    if (!std::isfinite(range)) overflow("the range of a reservoir neuron");
    double sum = 0.0;
    for (int t = 1; t <= 1000; ++t) {
      double h = c.raw_train[std::size_t(t - 1) * kNeurons + std::size_t(j - 1)];
      if (range != 0.0) h = (h - st.H_min[std::size_t(j)]) / range - 0.5;
      sum = sum + h;
    }
    if (!std::isfinite(sum)) overflow("the mean of a reservoir neuron");
    st.H_mean[std::size_t(j)] = sum / 1000;
    st.Hidden_h[std::size_t(j)] = c.raw_train[std::size_t(999) * kNeurons + std::size_t(j - 1)];
  }
  st.Hidden_h[0] = 1.0;
}

// ==== Normalised values =========================================================================

namespace {

// What normalises a neuron's raw output v: (v - min) / range - 0.5 - mean, or v itself when the
// range is empty. Kept per neuron, 1..25, so that the loop over the neurons has no branch: every
// neuron is scaled (by 1 when its range is empty) and a mask of bits picks the value kept.
struct Normalisation {
  double min[kHidden];
  double divisor[kHidden];
  double mean[kHidden];
  std::uint64_t scaled[kHidden];  // all ones where the range is not empty
  explicit Normalisation(const NetworkState& st) {
    for (int j = 0; j < kHidden; ++j) {
      const auto jj = std::size_t(j);
      const double range = st.H_max[jj] - st.H_min[jj];
      min[j] = st.H_min[jj];
      divisor[j] = range != 0.0 ? range : 1.0;
      mean[j] = st.H_mean[jj];
      scaled[j] = range != 0.0 ? ~std::uint64_t{0} : 0;
    }
  }
};

// `check`, when given, gathers h - h per neuron: +0 for every finite value, NaN for ever after
// once a value is not finite; so the values are checked where they are made.
void normalise(const double* raw, const Normalisation& n, double* h, double* check = nullptr) {
  h[0] = 1.0;
  for (int j = 1; j <= kNeurons; ++j) {
    const double v = raw[j - 1];
    const double scaled = (v - n.min[j]) / n.divisor[j] - 0.5 - n.mean[j];
    std::uint64_t scaled_bits, raw_bits;
    std::memcpy(&scaled_bits, &scaled, sizeof scaled_bits);
    std::memcpy(&raw_bits, &v, sizeof raw_bits);
    const std::uint64_t bits = (scaled_bits & n.scaled[j]) | (raw_bits & ~n.scaled[j]);
    std::memcpy(&h[j], &bits, sizeof bits);
  }
  if (check == nullptr) return;
  for (int j = 1; j <= kNeurons; ++j) check[j] = check[j] + (h[j] - h[j]);
}

}  // namespace

void Engine::ensure_normalised_train() {
  ensure_raw_outputs();
  Caches& c = *caches_;
  const NetworkState& st = *state_;
  if (c.hn_raw_version == c.raw_version && c.hn_max == st.H_max && c.hn_min == st.H_min &&
      c.hn_mean == st.H_mean) {
    return;
  }
  c.hn_raw_version = -1;
  const Normalisation n(st);
  double check[kHidden] = {};
  for (int t = 1; t <= kTrainImages; ++t) {
    normalise(&c.raw_train[std::size_t(t - 1) * kNeurons], n,
              &c.hn_train[std::size_t(t - 1) * kHidden], check);
  }
  for (int j = 1; j <= kNeurons; ++j) {
    if (check[j] != 0.0) overflow("a normalised neuron output");
  }
  c.hn_max = st.H_max;
  c.hn_min = st.H_min;
  c.hn_mean = st.H_mean;
  c.hn_raw_version = c.raw_version;
  ++c.hn_generation;
}

// ==== Step 7 ====================================================================================

bool Engine::train(const TrainingHooks& hooks) {
  require_datasets("Step 7");
  NetworkState& st = *state_;
  if (st.Epochs < 1) {
    throw std::runtime_error("Step 7 needs the number of training epochs: run Step 6 first");
  }
  ensure_normalised_train();
  st.Learning_rate = 0.2;
  st.Epoch_current = 0;

  TrainingMemo& memo = caches_->memo;
  const bool same_start = training_memo_ && memo.hn_generation == caches_->hn_generation &&
                          memo.start_W2 == st.W2 && memo.learning_rate == st.Learning_rate;
  if (!same_start) {
    memo.hn_generation = training_memo_ ? caches_->hn_generation : -1;
    memo.start_W2 = st.W2;
    memo.learning_rate = st.Learning_rate;
    memo.after.clear();
  } else if (!memo.after.empty()) {
    const int resume = std::min<int>(st.Epochs, static_cast<int>(memo.after.size()));
    const EpochState& kept = memo.after[std::size_t(resume - 1)];
    st.W2 = kept.W2;
    st.dW2 = kept.dW2;
    st.Output_y = kept.Output_y;
    st.Delta_y = kept.Delta_y;
    st.Epoch_current = resume;
    if (hooks.epoch_started) hooks.epoch_started(resume);
    if (resume == st.Epochs) return true;
  }

  TrainingThreads threads(threads_, st);
  const double* hn = caches_->hn_train.data();
  bool stopped = false;
  do {
    ++st.Epoch_current;
    if (hooks.epoch_started) hooks.epoch_started(st.Epoch_current);
    threads.epoch(hn, reference_->datasets.Train_targets.data(), hooks, stopped);
    threads.store(st);
    for (const auto& row : st.W2) {
      if (!all_finite(row.data(), row.size())) overflow("an output weight");
    }
    if (stopped) break;
    if (training_memo_ && st.Epoch_current == static_cast<int>(memo.after.size()) + 1 &&
        st.Epoch_current <= TrainingMemo::kMostEpochs) {
      memo.after.push_back({st.W2, st.dW2, st.Output_y, st.Delta_y});
    }
  } while (st.Epoch_current != st.Epochs);
  return !stopped;
}

// ==== Step 8 ====================================================================================

void Engine::test() {
  require_datasets("Step 8");
  ensure_raw_outputs();
  NetworkState& st = *state_;
  const Caches& c = *caches_;
  st.Count_correct = 0;
  st.Count_tested = 0;
  double h[kHidden];
  const Normalisation n(st);
  auto units = std::make_unique<UnitGroup<kClasses>>();  // the ten units' weights side by side
  units->load(st);
  for (int t = 1; t <= kTestImages; ++t) {
    normalise(&c.raw_test[std::size_t(t - 1) * kNeurons], n, h);
    double sums[kClasses];
    if (!output_values(units->lanes, kClasses, h, sums, st.Output_y.data())) {
      for (int k = 0; k < kClasses; ++k) {
        if (!std::isfinite(sums[k])) overflow("an output sum");
        check_output_sum(sums[k], k);
      }
    }
    int best = 1;
    ++st.Count_tested;
    for (int k = 0; k < kClasses; ++k) {
      if (st.Output_y[std::size_t(k)] > st.Output_y[std::size_t(best)]) best = k;
    }
    if (reference_->datasets.Test_labels[std::size_t(t)] == best) ++st.Count_correct;
  }
  std::copy(h, h + kHidden, st.Hidden_h.begin());
  st.Accuracy = static_cast<double>(st.Count_correct) / st.Count_tested * 100;
}

// ==== Texts =====================================================================================

std::string Engine::varkon_text(double accuracy, char separator) {
  return entropy_text(accuracy, separator);
}

void Engine::set_training_memo(bool on) {
  training_memo_ = on;
  caches_->memo = TrainingMemo{};
}

int epochs_from_text(const std::string& text) {
  // A count beyond the limit is refused, not cut to it: either would train for hours or days
  // on what is most likely a slip of the keyboard.
  if (const std::string refusal = epochs_refusal(text); !refusal.empty()) {
    throw std::runtime_error(refusal);
  }
  return std::max(1, leading_whole_number(text));
}

}  // namespace varkon
