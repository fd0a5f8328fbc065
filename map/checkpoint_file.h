#pragma once
// Where a run computing on threads of this process keeps its finished positions: the plan's
// lines, a line "results", then for every finished position its position (from 0), a tab, its
// result line, a tab and the checksum binding that result to the series it was computed from
// (series_binding), each added as it finishes, so a run killed at any moment loses only the
// positions under way. A line cut short by a crash has no line end and is not read. The
// Launcher's threads executor, Python's maps and `varkon map` all keep theirs so.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/result_line.h"
#include "map/run_plan.h"
#include "platform/processes/area_lock.h"

namespace varkon {

// The line of a checkpoint after which its result lines stand (before it, its plan).
inline constexpr const char* kResultsMark = "results";

// Where the finished positions are kept.
struct Checkpoint {
  std::filesystem::path file;  // empty: none
  // The lock that claims it; empty: the file's name with ".lock" added.
  std::filesystem::path lock_file;
  // Whether the file stays once the run has ended well (it then holds every result, so the
  // same call again computes nothing); otherwise it goes with the run.
  bool keep_at_end = true;
};

// The checksum a checkpoint line binds its result with: over the series' values (their bytes as
// they lie in memory) and the result line. A line copied from a checkpoint of another matrix
// with the same settings, or of another position, holds another.
std::string series_binding(std::span<const double> series, const ResultValues& values);

// A checkpoint refused for a resume because it is no checkpoint or holds another plan: a run
// offering to start afresh adds `way_out` to the text, which says what removing it loses.
struct CheckpointNotResumed : std::runtime_error {
  CheckpointNotResumed(const std::string& text, std::string way_out)
      : std::runtime_error(text), way_out(std::move(way_out)) {}
  std::string way_out;  // "; removing \"run.vkc\" starts afresh ..., or name another file"
};

class CheckpointFile {
 public:
  explicit CheckpointFile(Checkpoint where) : where_(std::move(where)) {}
  ~CheckpointFile() { release(); }
  CheckpointFile(const CheckpointFile&) = delete;
  CheckpointFile& operator=(const CheckpointFile&) = delete;

  // Claims the file (its lock, naming `holder`; another run holding it is named in the error).
  // With `resume`, finds the results it holds when its plan is `record`: those that could be a
  // calculator's result for a position of the plan (what is not is told once by resume_note());
  // another plan is refused, naming the setting that differs, and so is a file that is not
  // there, is empty or is no checkpoint. Returns the values recorded for each of the
  // `positions` (nothing: none), each to be kept only once bound_to() has found it bound to its
  // position's series. The file is left as it is until begin().
  // Throws std::runtime_error naming the file (CheckpointNotResumed for a file that is no
  // checkpoint or of another plan); the claim is dropped then.
  std::vector<std::optional<ResultValues>> open(const PlanRecord& record, long positions,
                                                bool resume, const std::string& holder);
  // Whether position t's recorded result was computed from `series` (its binding matches);
  // one that was not is told once by resume_note() with the others, and left out by begin().
  // REQUIRES: open() recorded a result for t, and begin() has not been called.
  bool bound_to(long t, std::span<const double> series);
  // Before the first add(): writes the file anew, the plan and the recorded results bound_to()
  // kept (a line cut short is left behind), and opens it for adding. Until then a run ended
  // leaves the file as it was. Throws std::runtime_error naming the file; the claim is dropped
  // then. Once begun, does nothing.
  void begin();
  // What open() and bound_to() found recorded and did not keep, with the count and the first
  // one's place; empty when everything was kept.
  std::string resume_note() const;

  // Adds a finished position, its values as the result line a calculator writes bound to the
  // `series` they were computed from, in one write: a line is in the file whole or not at all.
  // Throws std::runtime_error naming the file when it cannot be written (a full disk).
  // REQUIRES: open; calls from several threads are the caller's to put in turn.
  void add(long t, std::span<const double> series, const ResultValues& values);

  // The run has ended well: the file goes unless it is to stay; the claim is dropped (with a
  // lock of its own, its lock file goes).
  void finish();
  // The claim is dropped and the file kept as it stands (a run stopped or failed).
  void release();

  const std::filesystem::path& file() const { return where_.file; }

 private:
  // A result not kept: counted, the first one told with its place and why.
  void refuse(const std::string& place_and_why);

  Checkpoint where_;
  std::unique_ptr<platform::AreaLock> lock_;
  std::string plan_;  // as begin() writes it
  long refused_ = 0;
  std::string first_refused_;
  // Of each position with a recorded result: its values, its binding (empty: the line had
  // none), the line it was on (from 1), and whether bound_to() kept it.
  struct Recorded {
    ResultValues values;
    std::string binding;
    std::size_t line = 0;
    bool kept = false;
  };
  std::vector<std::optional<Recorded>> recorded_;
  int journal_ = -1;  // the file, open for adding
};

}  // namespace varkon
