#pragma once
// The Varkon entropy of several series at once. Different series are independent networks
// trained on the same images in the same order, so K of them share the lanes of one vector:
// every lane does exactly the operations of its own series, in its own order, and its values
// are bit for bit those of compute_entropy for that series alone; the K networks only give the
// processor independent chains of additions to overlap. One pass over an image's non-zero
// pixels serves the reservoir sums of all K series.
//
// A batch engine computes on one thread; run one per thread to use several.

#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "calculator/engine/entropy.h"
#include "calculator/engine/reference_data.h"

namespace varkon {

// The instruction sets the batch code is built for; `widest` is the widest the processor has.
enum class LaneBuild { widest, avx512, avx2, baseline };

// Whether this processor can run `build` (widest and baseline always).
bool lane_build_usable(LaneBuild build);

// K: how many series this processor computes best side by side (8 with AVX-512, else 4).
int batch_lanes();

// What compute_entropy gives for one series of a batch: its values (one per epoch count, none
// after a stop) or, when it would have thrown, that exception (the same type and message).
struct BatchEntropy {
  std::vector<std::optional<double>> values;
  std::exception_ptr error;
  std::string message;  // error's what(); empty without an error
  bool failed() const { return error != nullptr; }
};

class BatchEngine {
 public:
  // An engine computing on `reference` (shared read only) with `lanes` series side by side: 4 or
  // 8, or 0 for batch_lanes(). `build` chooses the instruction set (tests compare them all).
  // Throws std::invalid_argument for another lane count or a build the processor lacks.
  explicit BatchEngine(const Reference& reference, int lanes = 0,
                       LaneBuild build = LaneBuild::widest);
  ~BatchEngine();
  BatchEngine(const BatchEngine&) = delete;
  BatchEngine& operator=(const BatchEngine&) = delete;

  int lanes() const { return lanes_; }
  LaneBuild build() const { return build_; }
  const Reference& reference() const { return reference_; }

  // What the engine of one series holds after Step 5 and after training its longest count, for
  // series `lane` of the last batch computed (series i of a call is lane i % lanes() of its
  // batch): the normalisation arrays and the output weights. Lanes that failed or were idle hold
  // whatever their lanes computed.
  struct LaneState {
    std::array<double, kHidden> H_max{}, H_min{}, H_mean{};
    std::array<std::array<double, kClasses>, kHidden> W2{};
  };
  const LaneState& last_state(int lane) const { return last_[std::size_t(lane)]; }

  struct Buffers;  // the working memory, about 15 MB per lane, touched by the first batch
  // The memory an engine of `lanes` lanes (0: batch_lanes()) allocates: its buffers, all of
  // which its first batch touches, its scratch state and its lanes' kept states.
  static std::size_t working_bytes(int lanes = 0);

 private:
  friend std::vector<BatchEntropy> compute_entropy_batch(BatchEngine&,
                                                         std::span<const std::span<const double>>,
                                                         int, const std::vector<int>&,
                                                         const EntropyHooks&);
  Reference reference_;
  int lanes_;
  LaneBuild build_;
  std::unique_ptr<Buffers> buffers_;
  std::vector<LaneState> last_;
};

// compute_entropy for every series of `series` (any number; lengths may differ), computed
// lanes() at a time: result i is exactly what compute_entropy(series[i], method, epochs) returns
// or throws. A series whose values overflow the network fails alone; a stop asked through the
// hooks ends the batch under way, whose series then have no values (later batches are not
// started and have none either). The hooks hear each batch as one computation: steps 3 to 7 once,
// step 8 once per epoch count, epoch_started once per epoch; stop_requested is asked after every
// 256 images (the engine of one series asks after every image).
// Throws std::invalid_argument when `method` is not 1..6, std::runtime_error when the reference
// is not complete.
std::vector<BatchEntropy> compute_entropy_batch(BatchEngine& engine,
                                                std::span<const std::span<const double>> series,
                                                int method, const std::vector<int>& epochs,
                                                const EntropyHooks& hooks = {});

}  // namespace varkon
