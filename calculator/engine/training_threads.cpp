#include "calculator/engine/training_threads.h"

#include <atomic>
#include <exception>
#include <thread>

#include "calculator/engine/datasets.h"
#include "calculator/engine/unit_training.h"

namespace varkon {

using Clock = std::chrono::steady_clock;

// A group of output units trained by one thread; the width is fixed at compile time so the
// units' sums sit side by side.
class GroupTrainer {
 public:
  virtual ~GroupTrainer() = default;
  virtual void load(const NetworkState& st) = 0;
  virtual void store(NetworkState& st) const = 0;
  virtual void train(const double* h, const double* target, const double* h_next) = 0;
};

template <int NU>
class alignas(128) GroupTrainerOf final : public GroupTrainer {
 public:
  explicit GroupTrainerOf(int first_unit) { group_.first_unit = first_unit; }
  void load(const NetworkState& st) override { group_.load(st); }
  void store(NetworkState& st) const override { group_.store(st); }
  void train(const double* h, const double* target, const double* h_next) override {
    group_.train(h, target, h_next);
  }

 private:
  UnitGroup<NU> group_;
};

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

namespace {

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
      job.group->train(job.hn + std::size_t(t - 1) * kHidden, job.targets[t].data(),
                       t < kTrainImages ? job.hn + std::size_t(t) * kHidden : nullptr);
    }
  } catch (...) {
    *job.error = std::current_exception();
    job.failed->store(1, std::memory_order_release);
  }
  if (!published) job.halted_at->store(kTrainImages, std::memory_order_release);
}

}  // namespace

TrainingThreads::TrainingThreads(int threads, const NetworkState& st) {
  for (int g = 0; g < threads; ++g) {
    const int first = kClasses * g / threads;
    const int last = kClasses * (g + 1) / threads;
    groups_.push_back(make_group(first, last - first));
    groups_.back()->load(st);
  }
}

TrainingThreads::~TrainingThreads() = default;

void TrainingThreads::store(NetworkState& st) const {
  for (const auto& g : groups_) g->store(st);
}

int TrainingThreads::epoch(const double* hn, const std::array<double, kClasses>* targets,
                           const TrainingHooks& hooks, bool& stopped) {
  const int group_count = static_cast<int>(groups_.size());
  int images = kTrainImages;
  // A stop must leave every unit trained on the same images. The calling thread decides when
  // to stop; the helpers then say how far they got, and all units go on to the furthest.
  // Each flag on a cache line of its own: the helpers read them after every image, and a line
  // shared with anything the calling thread writes would bounce between the cores.
  struct alignas(64) Flag {
    std::atomic<int> value{-1};
  };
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
    HelperJob job{
        groups_[std::size_t(g)].get(), hn, targets, &halt, &final_limit, &failed, &halted_at(g),
        &errors[std::size_t(g)]};
    helpers.emplace_back(run_helper, job);
  }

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
    halted_at(0).store(0);
    for (int t = 1; t <= limit; ++t) {
      if ((t & 255) == 1 && hooks.second_passed &&
          Clock::now() - last_shown_ > std::chrono::seconds(1)) {
        hooks.second_passed();
        last_shown_ = Clock::now();
      }
      groups_[0]->train(hn + std::size_t(t - 1) * kHidden, targets[t].data(),
                        t < kTrainImages ? hn + std::size_t(t) * kHidden : nullptr);
      if (failed.load(std::memory_order_relaxed) > 0) {
        halted_at(0).store(0);
        final_limit.store(0, std::memory_order_release);
        halt.store(1, std::memory_order_release);
        break;
      }
      if (!halting && hooks.stop_requested && hooks.stop_requested()) {
        halting = true;
        stopped = true;
        limit = halt_helpers(t);
      }
    }
    images = limit;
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
  return images;
}

}  // namespace varkon
