#pragma once
// Where a run's series are computed: the one seam a Calculation sees. Series go in, one per
// kernel position; each position's values come out, as numbers. Whether the series travel as files
// to calculator processes in worker folders (on this machine or a cluster) or are computed on
// threads of this process is the executor's business.

#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/init_file.h"
#include "common/result_line.h"
#include "launcher/maps/positions.h"
#include "map/run_plan.h"

namespace varkon {

// What every position's series is computed with.
using SeriesTask = InitSettings;

// One run as an executor needs it.
struct SeriesPlan {
  Estimate estimate;  // N_Files positions, Nth workers, Files_per_worker
  SeriesTask task;
  std::string holder;    // who runs, for the claim on shared places ("the run of process ...")
  char separator = '.';  // the decimal separator of series files
  // What must be the same for a later run to keep this run's results: recorded with them.
  PlanRecord record;
  // Keep the complete results of the recorded run, which must have this plan, and compute only
  // the positions without one.
  bool resume = false;
  // Tells this run's workers from those of any other run on the same places.
  std::string run_id;
  // The template's init file as the run was given it, for executors whose calculators read
  // one: its lines beyond those the task sets stay as they are.
  std::vector<std::string> init_template;
};

// Positions without a result once every worker has ended; the text names them and how the
// workers ended. The executor still holds its places, so the positions can be computed again.
struct ResultsMissing : std::runtime_error {
  ResultsMissing(const std::string& text, long count) : std::runtime_error(text), missing(count) {}
  long missing;
};

class SeriesExecutor {
 public:
  virtual ~SeriesExecutor() = default;

  // A short name for progress texts ("local", "slurm", "threads").
  virtual std::string name() const = 0;
  // The most workers (Nth) a plan may use with this executor.
  virtual int max_workers() const = 0;

  // "Clone": claims what the run needs and makes the workers' places. A refusal (another run
  // holds them; with plan.resume, nothing recorded or another plan, naming the setting that
  // differs) throws before anything shared is changed. Returns how many positions already have
  // their result (with plan.resume; otherwise 0); add_series() may still find a position's
  // series other than the one its result was computed from, and take it back: done() before
  // start() is what was kept.
  virtual long prepare(const SeriesPlan& plan) = 0;
  // What prepare() found recorded and did not keep, told once: how many results could not be a
  // result (or were not their position's own) and the first of them with its place, e.g.
  // "2 recorded results are computed again, not kept: position 17 in \"...\" reads \"7,0000
  // 9,0000  0,2222\""; empty when everything recorded was kept.
  virtual std::string resume_note() const { return {}; }
  // "Generating files": the series of position t (from 0), in position order, every value of
  // the kernel's cells; the executor takes them as task.N says, and leaves them when the
  // position has its result already.
  virtual void add_series(long t, std::span<const double> values) = 0;
  // "Run_ALL": starts computing; returns at once.
  virtual void start() = 0;

  // How many workers still compute; 0 once all have ended (or failed, or were cancelled).
  virtual int running() = 0;
  // Positions with a result so far.
  virtual long done() const = 0;
  // "Read Result", once running() is 0: the values of every position in order, as its result
  // line holds them (a result file's first line; common/result_line.h). Throws ResultsMissing
  // naming every position without a result and every worker that ended abnormally; what was
  // computed is kept.
  virtual std::vector<ResultValues> results() = 0;
  // After ResultsMissing: computes the positions without a result again, in new workers.
  virtual void restart_missing() = 0;
  // The positions that failed while the run goes on, with the first one's reason
  // (failures_so_far_text); empty when none has.
  virtual std::string failures_so_far() const { return {}; }
  // What the workers are doing, for progress lines ("Slurm job 42: 3 running, 5 pending
  // (Priority)"); empty when there is nothing to add to the count of results.
  virtual std::string status() const { return {}; }
  // The results are read: frees the places and drops the claim. Throws when the places cannot
  // be cleared (the claim is dropped all the same).
  virtual void finish() = 0;
  // Ends every worker still computing and drops the claim; what was computed is kept for a
  // later run to resume.
  virtual void cancel() = 0;

  // Processor seconds the workers used so far.
  virtual double cpu_seconds() const = 0;
};

}  // namespace varkon
