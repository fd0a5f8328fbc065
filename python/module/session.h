#pragma once
// The Python module's own state: where the reference data is, the reference data once loaded,
// and the batch engines kept idle between calls.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "calculator/engine/batch_engine.h"
#include "calculator/engine/reference_data.h"

namespace varkon::python {

// The module's own state: where the reference data is, and the reference data once loaded.
// Every call takes its own engines and executor over the shared, read-only reference, so calls
// from several Python threads, and calls from inside a progress callback, never share mutable
// state. It lives as long as the module, held by the functions that use it.
class Session {
 public:
  Session() { choose_default(); }

  // The GIL and mutex_ are never held together while waiting for the other: a thread holding
  // mutex_ (loading the reference takes seconds) never waits for the GIL, and a thread waiting
  // for mutex_ has let go of the GIL, so other Python threads go on meanwhile.
  std::filesystem::path data_dir() const;

  // Calls under way keep the reference they took; the next ones load from the new folder.
  // Nothing: back to VARKON_DATA, else the setup script's cache.
  void set_data_dir(std::optional<std::filesystem::path> dir);

  // The reference data, loaded on first use (with the GIL released: other Python threads go
  // on meanwhile): MNIST_10/ of the data folder, and its T_pattern/ when it has one, else the
  // package's own. Throws naming the missing file and where it was looked for.
  Reference reference();

  // A batch engine on `reference`: an idle one kept from an earlier call when there is one.
  // A fresh engine first touches its working memory (over 100 MB with 8 lanes), which costs
  // more than a batch of series: a worker computing chunk after chunk keeps its engines.
  std::unique_ptr<BatchEngine> take_engine(const Reference& reference, int lanes);

  // How many idle engines a call on `reference` would take instead of making new ones.
  int idle_engines(const Reference& reference, int lanes) const;

  // The idle engines given up: where memory is short, threads computing come first.
  void drop_idle_engines();

  // Kept for the next call while on the current reference; no more than `most` stay idle.
  void give_back(std::unique_ptr<BatchEngine> engine, std::size_t most);

 private:
  // REQUIRES: mutex_ held, or the session not yet shared.
  void choose_default();

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<BatchEngine>> engines_;  // idle, on reference_
  std::filesystem::path data_dir_;
  std::string origin_;
  Reference reference_;
};

// Kernels once built are kept for the next call, in the setup script's cache: the installed
// module writes nothing beside itself.
std::filesystem::path kernel_keeper();

}  // namespace varkon::python
