#pragma once
// Step 7's output units spread over threads. Each of the 10 units trains on a sequence of its
// own, so units are grouped, a group per thread, without changing any sum or its order; a stop
// leaves every unit trained on the same images.

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "calculator/engine/network_state.h"

namespace varkon {

struct TrainingHooks {
  std::function<void(int epoch)> epoch_started;  // at the start of every epoch
  std::function<void()> second_passed;           // about once a second while training
  std::function<bool()> stop_requested;          // asked after every image
};

class GroupTrainer;

class TrainingThreads {
 public:
  // The units split into `threads` (1..10) groups, their weights taken from `st`.
  TrainingThreads(int threads, const NetworkState& st);
  ~TrainingThreads();

  // One epoch over the training images: row t - 1 of `hn` holds the 26 normalised hidden
  // values of image t, targets[t] its targets. Returns the images every unit trained on (60000
  // unless a stop was requested, which sets `stopped`). A helper's error is thrown here.
  int epoch(const double* hn, const std::array<double, kClasses>* targets,
            const TrainingHooks& hooks, bool& stopped);

  // The groups' weights and last outputs back into `st`.
  void store(NetworkState& st) const;

 private:
  std::vector<std::unique_ptr<GroupTrainer>> groups_;
  std::chrono::steady_clock::time_point last_shown_ = std::chrono::steady_clock::now();
};

}  // namespace varkon
