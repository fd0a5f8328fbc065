#pragma once
// The reference task's data: the MNIST-10 digits, the T-pattern and every image's list of
// non-zero inputs. Loading it costs 55 MB and a fraction of a second, so a process loads it
// once and every engine (on any thread) reads the same copy; nothing changes it afterwards.

#include <filesystem>
#include <memory>
#include <string>

#include "calculator/engine/datasets.h"
#include "calculator/engine/hidden_outputs.h"

namespace varkon {

struct ReferenceData {
  Datasets datasets;
  SparseImages train_images;  // the inputs of images 1..60000, zero pixels left out
  SparseImages test_images;   // the same for images 1..10000
  // False only in a partial reference whose T-pattern file did not exist.
  bool t_pattern_found = false;
  // What the user should know about the prepared file of this reference (prepared_reference.h):
  // one that was damaged and is prepared again; empty when there is nothing to tell.
  std::string prepared_note;

  // Whether the engine can compute on it: the T-pattern names all 784 pixels (and so the image
  // lists are made). Always true of what load_reference returns.
  bool complete() const { return datasets.t_pattern_complete(); }
};

using Reference = std::shared_ptr<const ReferenceData>;

// Reads the four MNIST files from `mnist_dir` (the file names appended directly), the T-pattern
// from `t_pattern`, and lists the images; or maps what an earlier process prepared from the same
// sources, and prepares it for the processes after when there is none (prepared_reference.h).
// Throws std::runtime_error naming the file when one is missing or bad (a missing T-pattern, or one
// listing fewer than 784 pixels, included).
Reference load_reference(const std::string& mnist_dir, const std::filesystem::path& t_pattern,
                         const LoadProgress& progress = nullptr);

// The same for a calculator folder: the MNIST folder from its init line 5 (`mnist_line`, e.g.
// "Path=" for the folder's own MNIST_10/), the T-pattern from its T_pattern/.
Reference load_reference(const std::filesystem::path& folder, const std::string& mnist_line,
                         const LoadProgress& progress = nullptr);

// The loading under load_reference, for the calculator window, which goes on without a complete
// T-pattern (it shows a message and the steps that need the pattern refuse): a missing T-pattern
// file gives t_pattern_found false and no pairs, a short one the pairs it lists, and either way
// no image lists. Any other missing or bad file throws as with load_reference. The progress ends
// with the status "Load T_pattern" at 100.
Reference load_partial_reference(const std::string& mnist_dir,
                                 const std::filesystem::path& t_pattern,
                                 const LoadProgress& progress = nullptr);

}  // namespace varkon
