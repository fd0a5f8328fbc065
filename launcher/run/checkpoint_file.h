#pragma once
// Where a run computing on threads of this process keeps its finished positions: the plan's
// lines, a line "results", then position (from 0), a tab and its result line for every finished
// position, each added as it finishes, so a run killed at any moment loses only the positions
// under way. A line cut short by a crash has no line end and is not read. The Launcher's threads
// executor, Python's maps and `varkon map` all keep theirs so.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result_line.h"
#include "launcher/run/run_plan.h"
#include "platform/processes/area_lock.h"

namespace varkon {

// Where the finished positions are kept.
struct Checkpoint {
  std::filesystem::path file;  // empty: none
  // The lock that claims it; empty: the file's name with ".lock" added.
  std::filesystem::path lock_file;
  // Whether the file stays once the run has ended well (it then holds every result, so the
  // same call again computes nothing); otherwise it goes with the run.
  bool keep_at_end = true;
};

class CheckpointFile {
 public:
  explicit CheckpointFile(Checkpoint where) : where_(std::move(where)) {}
  ~CheckpointFile() { release(); }
  CheckpointFile(const CheckpointFile&) = delete;
  CheckpointFile& operator=(const CheckpointFile&) = delete;

  // Claims the file (its lock, naming `holder`; another run holding it is named in the error).
  // With `resume`, keeps the results it holds when its plan is `record`: those that could be a
  // calculator's result for a position of the plan (what is not kept is told once by
  // resume_note()); another plan is refused, naming the setting that differs, and so is a file
  // that is not there. Then writes the file anew (the plan and the results kept) and opens it
  // for adding. Returns the values kept for each of the `positions` (nothing: none).
  // Throws std::runtime_error naming the file; the claim is dropped then.
  std::vector<std::optional<ResultValues>> open(const PlanRecord& record, long positions,
                                                bool resume, const std::string& holder);
  // What open() found recorded and did not keep, with the count and the first one's place;
  // empty when everything was kept.
  const std::string& resume_note() const { return resume_note_; }

  // Adds a finished position, its values as the result line a calculator writes, in one write:
  // a line is in the file whole or not at all. Throws std::runtime_error naming the file when it
  // cannot be written (a full disk).
  // REQUIRES: open; calls from several threads are the caller's to put in turn.
  void add(long t, const ResultValues& values);

  // The run has ended well: the file goes unless it is to stay; the claim is dropped.
  void finish();
  // The claim is dropped and the file kept as it stands (a run stopped or failed).
  void release();

  const std::filesystem::path& file() const { return where_.file; }

 private:
  Checkpoint where_;
  std::unique_ptr<platform::AreaLock> lock_;
  std::string resume_note_;
  int journal_ = -1;  // the file, open for adding
};

}  // namespace varkon
