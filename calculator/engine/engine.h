#pragma once
// The entropy engine: the network state and the steps that turn one series into one Varkon
// entropy value. Plain C++ with no window; the window sequences the steps and shows progress
// through the hooks.
//
// The engine gives exactly the values of the literal steps, only faster: the reservoir outputs
// of every image depend on W1 alone, so they are computed once per W1 (zero pixels add nothing
// to a sum and are skipped); the normalised hidden values depend on W1 and the normalisation
// arrays alone; and each of the 10 output units trains on a sequence of its own, so units are
// spread over threads without changing any sum or its order.

#include <functional>
#include <memory>
#include <string>

#include "calculator/engine/datasets.h"
#include "calculator/engine/network_state.h"
#include "calculator/engine/reference_data.h"
#include "calculator/engine/training_threads.h"

namespace varkon {

class Engine {
 public:
  // `threads` (1..10) is how many threads Step 7 spreads the output units over; results do not
  // depend on it. 0 chooses the number of processors. The engine has no reference data until
  // load_datasets gives it some.
  explicit Engine(int threads = 0);
  // An engine computing on `reference`, which it shares read only with every other engine made
  // on it (on any thread); a null reference leaves the datasets pending.
  Engine(const Reference& reference, int threads);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  NetworkState& state() { return *state_; }
  const NetworkState& state() const { return *state_; }
  // REQUIRES: !datasets_pending().
  const Datasets& datasets() const;
  // The reference data computed on; null while the datasets are pending.
  const Reference& reference() const { return reference_; }
  int threads() const { return threads_; }

  bool datasets_pending() const { return reference_ == nullptr; }

  // Step 2's work: loads MNIST from `mnist_dir` and the T-pattern (load_partial_reference) and
  // computes on them from now on. Returns false when the T-pattern file does not exist (the
  // caller shows the message); the datasets then count as loaded but Steps 5, 7 and 8 refuse to
  // run, as they do with a T-pattern of fewer than 784 pixels. Throws on any other problem,
  // leaving the engine's datasets as they were.
  bool load_datasets(const std::string& mnist_dir, const std::filesystem::path& t_pattern,
                     const LoadProgress& progress);

  // The raw reservoir outputs of every image for the current W1. Steps 5, 7 and 8 compute them
  // when W1 has changed; calling it first only moves that work.
  void compute_reservoir_outputs();

  void initialize_weights();               // Step 3
  void fill_reservoir(int method);         // Step 4
  void compute_normalisation();            // Step 5
  bool train(const TrainingHooks& hooks);  // Step 7; false when stopped before the last epoch
  void test();                             // Step 8

  // Training from the same start on the same normalised values passes through the same weights
  // epoch after epoch, so the engine keeps the state after every epoch and a later training
  // that starts alike resumes from the furthest kept epoch not beyond its count (on by default;
  // the values are those of a training from scratch).
  void set_training_memo(bool on);

  // Step 9's text: the entropy of an accuracy as result files show it (entropy_text).
  static std::string varkon_text(double accuracy, char separator);

 private:
  struct Caches;
  void require_datasets(const char* step) const;
  void ensure_raw_outputs();
  void ensure_normalised_train();

  std::unique_ptr<NetworkState> state_;
  Reference reference_;
  std::unique_ptr<Caches> caches_;
  int threads_ = 1;
  bool training_memo_ = true;
};

// Step 6's reading of the epoch field: the leading whole number, at least 1. Throws
// std::runtime_error quoting the text when that is more than kMaxEpochs (common/init_file.h).
int epochs_from_text(const std::string& text);

}  // namespace varkon
