#pragma once
// A map of any size computed on threads of this process, value for value as the Launcher
// computes it: the series of each position cut from the matrix when its batch is computed, its
// values put on the maps as they come (map/map_assembly.h), and with a checkpoint every
// finished position kept in its file. What it holds besides the matrix and the maps: three
// values and a flag a position, and the series the threads compute at once.

#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "calculator/engine/reference_data.h"
#include "map/checkpoint_file.h"
#include "map/map_assembly.h"
#include "map/map_series.h"
#include "map/position_threads.h"

namespace varkon {

// Positions of a map left without values; the text names them, or what stopped the threads.
struct MapFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class MapRun {
 public:
  // A run of the positions of `series` (which must outlive it), computed with `method` and
  // the epochs of the two runs.
  MapRun(const MapSeries& series, int method, int ep1, int ep2);
  ~MapRun() { stop(); }
  MapRun(const MapRun&) = delete;
  MapRun& operator=(const MapRun&) = delete;

  // Claims the checkpoint and, with `resume`, keeps the results it holds for this plan
  // (CheckpointFile::open: another plan is refused naming the setting that differs); then every
  // finished position is added to it. Returns how many positions were kept. Throws
  // std::runtime_error naming the file.
  long open_checkpoint(const Checkpoint& where, bool resume, const std::string& holder);
  // What the checkpoint held and was not kept, told once; empty when all was kept.
  const std::string& resume_note() const { return resume_note_; }

  // Starts at most `threads` threads on the positions without values (none: nothing starts);
  // fewer when fewer fit in memory (memory_note() says so), std::runtime_error when not one
  // does. `stand_in` computes the batches instead of the network.
  void start(const Reference& reference, int threads, BatchStandIn stand_in = {});
  const std::string& memory_note() const { return threads_.memory_note(); }
  int running() const { return threads_.running(); }
  // Positions given the values of an earlier one of the same series instead of computed.
  long repeats() const { return threads_.repeats(); }
  long positions() const { return series_.positions(); }
  // Positions with values, kept or computed.
  long done() const { return assembly_.done(); }
  // The threads end at their next look; what they finished stays in the checkpoint.
  void stop() { threads_.stop(); }

  // Waits for the threads. Positions left without values throw MapFailed naming them (the
  // network could not take their series), or what stopped the threads, or that the run was
  // stopped; the checkpoint keeps what was computed. Otherwise the maps are averaged, and the
  // checkpoint is finished (it stays when asked to).
  void finish();

  // The maps and values, once finished.
  MapAssembly& assembly() { return assembly_; }
  // Processor seconds of the threads.
  double cpu_seconds() const { return threads_.cpu_seconds(); }

 private:
  // The plan its checkpoint records.
  PlanRecord record() const;

  const MapSeries& series_;
  int method_;
  int ep1_;
  int ep2_;
  MapAssembly assembly_;
  std::unique_ptr<CheckpointFile> checkpoint_;  // null: none
  std::mutex checkpoint_mutex_;
  std::string resume_note_;
  PositionThreads threads_;  // last: its threads end before what they use goes
};

}  // namespace varkon
