#pragma once
// Where a run's series are computed: the one seam a Calculation sees. Series go in, one per
// kernel position; each position's result line comes out. Whether the series travel as files
// to calculator processes in worker folders (on this machine or a cluster) or are computed on
// threads of this process is the executor's business.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "launcher/positions.h"

namespace varkon {

// What every position's series is computed with.
struct SeriesTask {
  int method = 1;  // reservoir filling method 1..6
  int ep1 = 4;     // epochs of the first run
  int ep2 = 1;     // epochs of the second run
  // The series length asked for: each series is cut to its first N values, as a calculator
  // reads N lines of a series file (at most its length and 19625, at least 5, zeros beyond).
  int N = 19625;
  // The run's init file, for executors whose calculators read one; its lines say what the
  // typed values above say.
  std::vector<std::string> init_lines;
};

// One run as an executor needs it.
struct SeriesPlan {
  Estimate estimate;  // N_Files positions, Nth workers, Files_per_worker
  SeriesTask task;
  std::string holder;    // who runs, for the claim on shared places ("the run of process ...")
  char separator = '.';  // the decimal separator of series files
};

class SeriesExecutor {
 public:
  virtual ~SeriesExecutor() = default;

  // A short name for progress texts ("local", "slurm", "threads").
  virtual std::string name() const = 0;
  // The most workers (Nth) a plan may use with this executor.
  virtual int max_workers() const = 0;

  // "Clone": claims what the run needs and makes the workers' places. A refusal (another run
  // holds them) throws before anything shared is changed.
  virtual void prepare(const SeriesPlan& plan) = 0;
  // "Generating files": the series of position t (from 0), in position order, every value of
  // the kernel's cells; the executor takes them as task.N says.
  virtual void add_series(long t, std::span<const double> values) = 0;
  // "Run_ALL": starts computing; returns at once.
  virtual void start() = 0;

  // How many workers still compute; 0 once all have ended (or failed, or were cancelled).
  virtual int running() = 0;
  // Positions with a result so far.
  virtual long done() const = 0;
  // "Read Result", once running() is 0: the result line of every position in order, as a
  // result file's first line holds it. Throws naming every position without a result and
  // every worker that ended abnormally; the claim is then dropped, the places kept for a look.
  virtual std::vector<std::string> results() = 0;
  // The results are read: frees the places and drops the claim. Throws when the places cannot
  // be cleared (the claim is dropped all the same).
  virtual void finish() = 0;
  // Ends every worker still computing and drops the claim.
  virtual void cancel() = 0;

  // Processor seconds the workers used so far.
  virtual double cpu_seconds() const = 0;
};

}  // namespace varkon
