/*
 * Trains the output weights W2 of a network on the MNIST digits, with its reservoir weights W1
 * left fixed, and measures the share of test digits it recognises. The steps hand their values on
 * through state_: the datasets are loaded, the weights initialised, the reservoir filled, the
 * normalisation computed, then train() and test() run. The costly intermediate values are kept in
 * caches_ and recomputed only when what they came from has changed. Training gives each thread a
 * group of output units, and the threads meet again at the end of every epoch.
 */
#include "calculator/engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>
#include <vector>

#include "calculator/hidden_outputs.h"
#include "calculator/reservoir.h"
#include "calculator/unit_training.h"
#include "common/whole_number.h"

namespace varkon {

namespace {

using Clock = std::chrono::steady_clock;

// Tells the user which quantity failed, for example "The series values are too large for the
// network: a reservoir sum overflowed".
[[noreturn]] void overflow(const std::string& what) {
  throw std::runtime_error("The series values are too large for the network: " + what +
                           " overflowed");
}

// A group of output units trained by one thread; the width is fixed at compile time so the
// units' sums sit side by side.
class GroupTrainer {
 public:
  virtual ~GroupTrainer() = default;
  virtual void load(const NetworkState& st) = 0;
  virtual void store(NetworkState& st) const = 0;
  virtual void train(const double* h, const double* target) = 0;
};

// The alignment also rounds the size up to a multiple of 128 bytes, so two groups trained by
// different threads never share a cache line of up to that size.
template <int NU>
class alignas(128) GroupTrainerOf final : public GroupTrainer {
 public:
  explicit GroupTrainerOf(int first_unit) { group_.first_unit = first_unit; }
  void load(const NetworkState& st) override { group_.load(st); }
  void store(NetworkState& st) const override { group_.store(st); }
  void train(const double* h, const double* target) override { group_.train(h, target); }

 private:
  UnitGroup<NU> group_;
};

// The width is a template argument, so each possible number of units needs its own case. The
// default takes 10, which is right only while the caller passes 1 to 10.
std::unique_ptr<GroupTrainer> make_group(int first_unit, int units) {
  switch (units) {
    case 1:
      return std::make_unique<GroupTrainerOf<1>>(first_unit);
    case 2:
      return std::make_unique<GroupTrainerOf<2>>(first_unit);
    case 3:
      return std::make_unique<GroupTrainerOf<3>>(first_unit);
    case 4:
      return std::make_unique<GroupTrainerOf<4>>(first_unit);
    case 5:
      return std::make_unique<GroupTrainerOf<5>>(first_unit);
    case 6:
      return std::make_unique<GroupTrainerOf<6>>(first_unit);
    case 7:
      return std::make_unique<GroupTrainerOf<7>>(first_unit);
    case 8:
      return std::make_unique<GroupTrainerOf<8>>(first_unit);
    case 9:
      return std::make_unique<GroupTrainerOf<9>>(first_unit);
    default:
      return std::make_unique<GroupTrainerOf<10>>(first_unit);
  }
}

// Runs body(first, last) over 1..count split into `parts` consecutive ranges, one per thread.
template <typename Body>
void parallel_ranges(int count, int parts, Body&& body) {
  // At least one part, and never more parts than items, so no range is empty when count is 1 or
  // more. Ten items in three parts give 1..3, 4..6 and 7..10; the calling thread takes the first.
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
  // All threads are joined before an error is rethrown, since they use the caller's variables by
  // reference.
  for (auto& h : helpers) h.join();
  for (auto& e : errors) {
    if (e) std::rethrow_exception(e);
  }
}

// What a helper thread needs for one epoch of its group of units.
struct HelperJob {
  GroupTrainer* group;
  const double* hn;
  const std::array<double, kClasses>* targets;
  std::atomic<int>* halt;         // above 0 once the calling thread wants to stop
  std::atomic<int>* final_limit;  // the last image every unit trains on, once decided
  std::atomic<int>* failed;       // set above 0 when this helper throws
  std::atomic<int>* halted_at;    // where this helper was when it saw the halt
  std::exception_ptr* error;
};

// Trains one group on the images in order until the epoch ends or a halt is seen. On a halt it
// publishes how many images it has finished, waits for the common limit and then goes on up to it.
// A limit of 0 makes it leave at once. The halt is looked at before an image, never within one, so
// the published count is exact.
void run_helper(HelperJob job) {
  bool published = false;
  int limit = kTrainImages;
  try {
    for (int t = 1; t <= limit; ++t) {
      if (!published && job.halt->load(std::memory_order_acquire) > 0) {
        job.halted_at->store(t - 1, std::memory_order_release);
        published = true;
        while ((limit = job.final_limit->load(std::memory_order_acquire)) < 0) {
          std::this_thread::yield();
        }
        if (t > limit) break;
      }
      // Images count from 1: their hidden values start at row t - 1, while the targets have an
      // unused row 0.
      job.group->train(job.hn + std::size_t(t - 1) * kHidden, job.targets[t].data());
    }
  } catch (...) {
    *job.error = std::current_exception();
    // Stored after the exception, so whoever sees the flag can rely on the error being there. The
    // line after the handler still publishes a position, otherwise halt_helpers() would wait for
    // this thread for ever.
    job.failed->store(1, std::memory_order_release);
  }
  if (!published) job.halted_at->store(kTrainImages, std::memory_order_release);
}

bool all_finite(const double* values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!std::isfinite(values[i])) return false;
  }
  return true;
}

}  // namespace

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
  // Later epochs are still trained but not kept; a longer run then resumes after epoch 1000.
  static constexpr int kMostEpochs = 1000;  // about 4 KB each
  long hn_generation = -1;
  std::array<std::array<double, kClasses>, kHidden> start_W2{};
  double learning_rate = 0.0;
  std::vector<EpochState> after;  // after[e - 1]: the state after epoch e
};

// The results are kept in a chain: sparse images, raw outputs, normalised values, training states.
// Each link remembers the counter or the values of the link before it and is rebuilt when they
// differ. Loading new data therefore reaches the training memo too, although the memo looks only
// at hn_generation. The -1 values match no counter, so everything is built on first use.
struct Engine::Caches {
  long data_generation = 0;
  long sparse_generation = -1;
  SparseImages train_images;
  SparseImages test_images;

  bool raw_valid = false;
  long raw_version = 0;
  std::array<std::array<double, kHidden>, kInputs> raw_w1{};  // the W1 the raw outputs belong to
  std::unique_ptr<PackedReservoir> packed = std::make_unique<PackedReservoir>();
  // One row of kNeurons values per image, without the constant unit: neuron j of image t is at (t
  // - 1) * kNeurons + j - 1. The rows of hn_train are kHidden wide and begin with the constant 1.
  std::vector<double> raw_train = std::vector<double>(std::size_t(kTrainImages) * kNeurons);
  std::vector<double> raw_test = std::vector<double>(std::size_t(kTestImages) * kNeurons);

  long hn_raw_version = -1;
  long hn_generation = 0;  // counts the recomputations of hn_train
  std::array<double, kHidden> hn_max{}, hn_min{}, hn_mean{};
  std::vector<double> hn_train = std::vector<double>(std::size_t(kTrainImages) * kHidden);

  TrainingMemo memo;
};

Engine::Engine(int threads)
    : state_(std::make_unique<NetworkState>()),
      data_(std::make_unique<Datasets>()),
      caches_(std::make_unique<Caches>()) {
  // hardware_concurrency() may answer 0 when it does not know; the clamp turns that into 1. The
  // upper bound leaves every thread at least one output unit.
  if (threads <= 0) threads = static_cast<int>(std::thread::hardware_concurrency());
  threads_ = std::clamp(threads, 1, kClasses);
}

Engine::~Engine() = default;

bool Engine::load_datasets(const std::string& mnist_dir, const std::filesystem::path& t_pattern,
                           const LoadProgress& progress) {
  // Called before the loading, so that a load that throws halfway cannot leave results of the old
  // digits marked as valid.
  datasets_changed();
  load_mnist(*data_, mnist_dir, progress);
  if (progress) progress("Load T_pattern", 100);
  t_pattern_found_ = load_t_pattern(*data_, t_pattern);
  // Cleared even when the T-pattern was not found; require_datasets() then tells that case apart
  // by t_pattern_found_.
  datasets_pending_ = false;
  return t_pattern_found_;
}

void Engine::datasets_changed() {
  ++caches_->data_generation;
  caches_->raw_valid = false;
}

void Engine::require_datasets(const char* step) const {
  if (datasets_pending_) {
    throw std::runtime_error(std::string(step) +
                             " needs the MNIST-10 digits and the T-pattern: run Step 2 first");
  }
  if (!data_->t_pattern_complete()) {
    throw std::runtime_error(
        std::string(step) + " needs a complete T-pattern of 784 pixels; " +
        (t_pattern_found_ ? "the loaded one lists only " + std::to_string(data_->t_pattern_count)
                          : std::string("the T-pattern file was not found")));
  }
}

// Clears W1, so it has to run before fill_reservoir(). W2 gets the same start each time, which is
// what lets train() recognise a repeated start and use its memo. The normalisation values and the
// number of epochs are left as they are.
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
  // The qualified name calls the free function rather than this method again. No cache is marked
  // here, because ensure_raw_outputs() compares W1 itself.
  varkon::fill_reservoir(*state_, method);
}

void Engine::ensure_raw_outputs() {
  Caches& c = *caches_;
  const NetworkState& st = *state_;
  if (c.sparse_generation != c.data_generation) {
    c.train_images = make_sparse_images(*data_, true);
    c.test_images = make_sparse_images(*data_, false);
    c.sparse_generation = c.data_generation;
    c.raw_valid = false;
  }
  // A comparison of the bytes, so any change to W1 is noticed whoever made it, and refilling the
  // reservoir with the same weights costs no recomputation.
  if (c.raw_valid && std::memcmp(&c.raw_w1, &st.W1, sizeof st.W1) == 0) return;
  for (int i = 0; i < kInputs; ++i) {
    if (!all_finite(&st.W1[std::size_t(i)][1], kNeurons)) overflow("a reservoir weight");
  }
  // The buffers are overwritten from here on; if a check below throws, they must not pass for
  // valid at the next call.
  c.raw_valid = false;
  pack_reservoir(st, *c.packed);
  parallel_ranges(kTrainImages, threads_, [&](int first, int last) {
    compute_raw_outputs(c.train_images, *c.packed, first, last, c.raw_train.data());
  });
  parallel_ranges(kTestImages, threads_, [&](int first, int last) {
    compute_raw_outputs(c.test_images, *c.packed, first, last, c.raw_test.data());
  });
  if (!all_finite(c.raw_train.data(), c.raw_train.size()) ||
      !all_finite(c.raw_test.data(), c.raw_test.size())) {
    overflow("a reservoir sum");
  }
  c.raw_w1 = st.W1;
  c.raw_valid = true;
  ++c.raw_version;
}

void Engine::compute_normalisation() {
  require_datasets("Step 5");
  ensure_raw_outputs();
  NetworkState& st = *state_;
  const Caches& c = *caches_;
  // The search starts from 0 and 100, so a neuron's maximum is never below 0 and its minimum never
  // above 100. Unit 0 is the constant one and gets an empty range.
  st.H_max.fill(0.0);
  st.H_min.fill(100.0);
  st.H_max[0] = 1.0;
  st.H_min[0] = 1.0;
  for (int t = 1; t <= kTrainImages; ++t) {
    const double* raw = &c.raw_train[std::size_t(t - 1) * kNeurons];
    for (int j = 1; j <= kNeurons; ++j) {
      const double h = raw[j - 1];
      if (h > st.H_max[std::size_t(j)]) st.H_max[std::size_t(j)] = h;
      if (h < st.H_min[std::size_t(j)]) st.H_min[std::size_t(j)] = h;
    }
  }
  for (int j = 1; j <= kNeurons; ++j) {
    const double range = st.H_max[std::size_t(j)] - st.H_min[std::size_t(j)];
    if (!std::isfinite(range)) overflow("the range of a reservoir neuron");
    double sum = 0.0;
    // The extremes come from all training images but the mean from the first 1000 only, taken
    // after the scaling. With a minimum of 2 and a maximum of 6, a raw 5 counts as (5 - 2) / 4 -
    // 0.5 = 0.25.
    for (int t = 1; t <= 1000; ++t) {
      double h = c.raw_train[std::size_t(t - 1) * kNeurons + std::size_t(j - 1)];
      if (range != 0.0) h = (h - st.H_min[std::size_t(j)]) / range - 0.5;
      sum = sum + h;
    }
    if (!std::isfinite(sum)) overflow("the mean of a reservoir neuron");
    st.H_mean[std::size_t(j)] = sum / 1000;
    // The state shows the raw outputs of image 1000, the last one in the mean, and not its scaled
    // values.
    st.Hidden_h[std::size_t(j)] = c.raw_train[std::size_t(999) * kNeurons + std::size_t(j - 1)];
  }
  st.Hidden_h[0] = 1.0;
}

namespace {

// Hidden values of one image from its raw outputs: [0] = 1, then each neuron scaled into its
// range, shifted by 0.5 and by its mean; a neuron with an empty range keeps its raw output.
void normalise(const double* raw, const NetworkState& st, double* h) {
  h[0] = 1.0;
  for (int j = 1; j <= kNeurons; ++j) {
    const auto jj = std::size_t(j);
    double v = raw[j - 1];
    // Avoids a division by zero; such a neuron does not have its mean subtracted either.
    // Otherwise, with minimum 2, maximum 6 and mean 0.1, a raw 5 becomes 0.75 - 0.5 - 0.1 = 0.15.
    if (st.H_max[jj] - st.H_min[jj] != 0.0) {
      v = (v - st.H_min[jj]) / (st.H_max[jj] - st.H_min[jj]) - 0.5 - st.H_mean[jj];
    }
    h[j] = v;
  }
}

}  // namespace

void Engine::ensure_normalised_train() {
  ensure_raw_outputs();
  Caches& c = *caches_;
  const NetworkState& st = *state_;
  // The normalisation values are compared as well as the raw version, because they live in the
  // shared state and can change while the raw outputs stay the same.
  if (c.hn_raw_version == c.raw_version && c.hn_max == st.H_max && c.hn_min == st.H_min &&
      c.hn_mean == st.H_mean) {
    return;
  }
  // Stays -1 if the check below throws, so half-checked values are never reused.
  c.hn_raw_version = -1;
  for (int t = 1; t <= kTrainImages; ++t) {
    normalise(&c.raw_train[std::size_t(t - 1) * kNeurons], st,
              &c.hn_train[std::size_t(t - 1) * kHidden]);
  }
  if (!all_finite(c.hn_train.data(), c.hn_train.size())) overflow("a normalised neuron output");
  c.hn_max = st.H_max;
  c.hn_min = st.H_min;
  c.hn_mean = st.H_mean;
  c.hn_raw_version = c.raw_version;
  ++c.hn_generation;
}

bool Engine::train(const TrainingHooks& hooks) {
  require_datasets("Step 7");
  NetworkState& st = *state_;
  // The epoch loop below ends only when its counter equals Epochs, so a value below 1 would never
  // be reached.
  if (st.Epochs < 1) {
    throw std::runtime_error("Step 7 needs the number of training epochs: run Step 6 first");
  }
  ensure_normalised_train();
  st.Learning_rate = 0.2;
  st.Epoch_current = 0;

  TrainingMemo& memo = caches_->memo;
  // The memo holds only for the same normalised values, the same starting W2 and the same learning
  // rate. Calling train() again on weights already trained is normally a new start and clears it.
  const bool same_start = training_memo_ && memo.hn_generation == caches_->hn_generation &&
                          memo.start_W2 == st.W2 && memo.learning_rate == st.Learning_rate;
  if (!same_start) {
    memo.hn_generation = training_memo_ ? caches_->hn_generation : -1;
    memo.start_W2 = st.W2;
    memo.learning_rate = st.Learning_rate;
    memo.after.clear();
  } else if (!memo.after.empty()) {
    // With 5 epochs kept, a run of 3 restores the state after epoch 3 and returns without
    // training; a run of 8 restores epoch 5 and trains 6 to 8. The hook hears of the resumed epoch
    // only, not of those before it.
    const int resume = std::min<int>(st.Epochs, static_cast<int>(memo.after.size()));
    const EpochState& kept = memo.after[std::size_t(resume - 1)];
    st.W2 = kept.W2;
    st.dW2 = kept.dW2;
    st.Output_y = kept.Output_y;
    st.Delta_y = kept.Delta_y;
    st.Epoch_current = resume;
    images_in_last_epoch_ = kTrainImages;
    if (hooks.epoch_started) hooks.epoch_started(resume);
    if (resume == st.Epochs) return true;
  }

  const int group_count = threads_;
  std::vector<std::unique_ptr<GroupTrainer>> groups;
  for (int g = 0; g < group_count; ++g) {
    // Ten units on 4 threads begin at 0, 2, 5 and 7, which makes groups of 2, 3, 2 and 3.
    const int first = kClasses * g / group_count;
    const int last = kClasses * (g + 1) / group_count;
    groups.push_back(make_group(first, last - first));
    groups.back()->load(st);
  }

  const double* hn = caches_->hn_train.data();
  const auto& targets = data_->Train_targets;
  auto train_image = [&](GroupTrainer& group, int t) {
    group.train(hn + std::size_t(t - 1) * kHidden, targets[std::size_t(t)].data());
  };

  auto last_shown = Clock::now();
  bool stopped = false;
  do {
    ++st.Epoch_current;
    if (hooks.epoch_started) hooks.epoch_started(st.Epoch_current);

    // A stop must leave every unit trained on the same images. The calling thread decides when
    // to stop; the helpers then say how far they got, and all units go on to the furthest.
    // Each flag on a cache line of its own: the helpers read them after every image, and a line
    // shared with anything the calling thread writes would bounce between the cores.
    struct alignas(64) Flag {
      std::atomic<int> value{-1};
    };
    // Made anew for each epoch, so that every flag starts at -1, meaning not yet set. They outlive
    // the helpers, which are joined before the epoch ends.
    auto flags = std::make_unique<Flag[]>(static_cast<std::size_t>(group_count) + 3);
    std::atomic<int>& halt = flags[0].value;         // -1 runs on, 1 asks the helpers to halt
    std::atomic<int>& failed = flags[1].value;       // 1 once a helper has thrown
    std::atomic<int>& final_limit = flags[2].value;  // the last image every unit trains on
    auto halted_at = [&](int g) -> std::atomic<int>& { return flags[std::size_t(g) + 3].value; };
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(group_count));

    std::vector<std::thread> helpers;
    for (int g = 1; g < group_count; ++g) {
      // The helper works on copies of what it needs, never through the calling thread's stack,
      // whose lines that thread keeps writing.
      HelperJob job{groups[std::size_t(g)].get(),
                    hn,
                    targets.data(),
                    &halt,
                    &final_limit,
                    &failed,
                    &halted_at(g),
                    &errors[std::size_t(g)]};
      helpers.emplace_back(run_helper, job);
    }

    // Returns the image up to which all units train. If the calling thread has done 1000 images
    // and the helpers 1003 and 998, everybody goes on to 1003. The limit may be stored only after
    // every position is in, since a helper leaves its wait as soon as it sees one.
    auto halt_helpers = [&](int reached) {
      halt.store(1, std::memory_order_release);
      int furthest = reached;
      for (int g = 0; g < group_count; ++g) {
        int at;
        while ((at = halted_at(g).load(std::memory_order_acquire)) < 0) std::this_thread::yield();
        furthest = std::max(furthest, at);
      }
      final_limit.store(furthest, std::memory_order_release);
      return furthest;
    };

    try {
      int limit = kTrainImages;
      bool halting = false;
      // halt_helpers() waits for this slot too, so the calling thread fills its own in advance; 0
      // cannot change the maximum.
      halted_at(0).store(0);
      for (int t = 1; t <= limit; ++t) {
        // Reads the clock only at images 1, 257, 513 and so on, to keep it out of the inner work.
        if ((t & 255) == 1 && hooks.second_passed &&
            Clock::now() - last_shown > std::chrono::seconds(1)) {
          hooks.second_passed();
          last_shown = Clock::now();
        }
        train_image(*groups[0], t);
        if (failed.load(std::memory_order_relaxed) > 0) {
          halted_at(0).store(0);
          // The limit goes in before the halt, so a helper that sees the halt finds 0 and ends
          // instead of waiting. The handler below keeps the same order.
          final_limit.store(0, std::memory_order_release);
          halt.store(1, std::memory_order_release);
          break;
        }
        if (!halting && hooks.stop_requested && hooks.stop_requested()) {
          halting = true;
          stopped = true;
          // The loop goes on to the common limit, which may lie beyond the image where the stop
          // was asked for.
          limit = halt_helpers(t);
        }
      }
      images_in_last_epoch_ = limit;
      if (!halting) halted_at(0).store(kTrainImages);
    } catch (...) {
      errors[0] = std::current_exception();
      final_limit.store(0, std::memory_order_release);
      halt.store(1, std::memory_order_release);
    }
    for (auto& h : helpers) h.join();
    for (auto& e : errors) {
      if (e) std::rethrow_exception(e);
    }
    // Reached only when no thread failed; after an error the state keeps the weights of the epoch
    // before, though Epoch_current has already moved on. The groups are not loaded again: they
    // carry their own weights into the next epoch.
    for (auto& g : groups) g->store(st);
    for (const auto& row : st.W2) {
      if (!all_finite(row.data(), row.size())) overflow("an output weight");
    }
    // Leaves before the memo is extended, because an epoch that was cut short must not be taken
    // for a whole one later.
    if (stopped) break;
    // Keeps the list without gaps, so that after[e - 1] really belongs to epoch e.
    if (training_memo_ && st.Epoch_current == static_cast<int>(memo.after.size()) + 1 &&
        st.Epoch_current <= TrainingMemo::kMostEpochs) {
      memo.after.push_back({st.W2, st.dW2, st.Output_y, st.Delta_y});
    }
  } while (st.Epoch_current != st.Epochs);
  return !stopped;
}

void Engine::test() {
  require_datasets("Step 8");
  ensure_raw_outputs();
  NetworkState& st = *state_;
  const Caches& c = *caches_;
  st.Count_correct = 0;
  st.Count_tested = 0;
  double h[kHidden];
  for (int t = 1; t <= kTestImages; ++t) {
    // Test images are scaled with the extremes and mean of the training images, so their values
    // may fall outside the training range.
    normalise(&c.raw_test[std::size_t(t - 1) * kNeurons], st, h);
    for (int k = 0; k < kClasses; ++k) {
      double s = 0.0;
      for (int j = 0; j < kHidden; ++j) s = s + h[j] * st.W2[std::size_t(j)][std::size_t(k)];
      if (!std::isfinite(s)) overflow("an output sum");
      check_output_sum(s, k);
      st.Output_y[std::size_t(k)] = FastSigmoid(s);
    }
    // The search starts at class 1 and moves only to a strictly greater output: if all outputs are
    // equal the answer is 1, and between equal later classes the lower one wins.
    int best = 1;
    ++st.Count_tested;
    for (int k = 0; k < kClasses; ++k) {
      if (st.Output_y[std::size_t(k)] > st.Output_y[std::size_t(best)]) best = k;
    }
    if (data_->Test_labels[std::size_t(t)] == best) ++st.Count_correct;
  }
  std::copy(h, h + kHidden, st.Hidden_h.begin());
  // A percentage: 9712 correct out of 10000 give 97.12, which varkon_text() writes as 0.9712.
  st.Accuracy = static_cast<double>(st.Count_correct) / st.Count_tested * 100;
}

std::string Engine::varkon_text(double accuracy, char separator) {
  char buffer[64];
  // Four decimals of the fraction are two of the percentage. The point is replaced afterwards, so
  // a comma as separator gives "0,9712".
  std::snprintf(buffer, sizeof buffer, "%.4f", accuracy / 100);
  std::string text = buffer;
  for (char& ch : text) {
    if (ch == '.') ch = separator;
  }
  return text;
}

void Engine::set_training_memo(bool on) {
  training_memo_ = on;
  // Switching either way drops the kept states and their memory; the fresh memo's generation of -1
  // matches no start.
  caches_->memo = TrainingMemo{};
}

int epochs_from_text(const std::string& text) {
  // Numbers below 1 become 1, the least that train() accepts.
  return std::max(1, leading_whole_number(text));
}

}  // namespace varkon
