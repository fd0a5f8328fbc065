#pragma once
// The plan of a run ("Estimating values") over the Launcher's store: how many positions, how
// many workers, and how the series files are split over them. The layout itself, its walk and
// its refusals are the map's (map/map_layout.h).

#include <array>
#include <string>

#include "map/kernel.h"
#include "map/map_layout.h"
#include "platform/processes/worker_launcher.h"

namespace varkon {

inline constexpr int kMaxWorkers = platform::kMaxLocalWorkers;
inline constexpr int kMaxWorkerFolders = platform::kMaxClusterWorkers;
// Files per worker, [1..Nth].
using WorkerCounts = std::array<int, kMaxWorkerFolders + 1>;
inline constexpr long kMaxPositions = 100000;

struct Estimate {
  int S = 1;  // normalised: at least 1
  int R = 0;
  int DL = 0;
  int Nth = 1;  // normalised: 1..the executor's limit (max_workers), at most N_Files
  int NN = 0;   // R x R
  long N_Files = 0;
  int nx = 0;
  int ny = 0;
  int overshoot = 0;           // Col_count - the last column position: 0 or below
  int overshoot_plus_one = 0;  // the same plus 1
  WorkerCounts Files_per_worker{};
  std::string refusal;  // why this plan cannot run; empty when it can
};

struct EstimateInput {
  std::string S_text;    // Edit1
  std::string R_text;    // Edit6
  std::string DL_text;   // Edit9
  std::string Nth_text;  // Edit3
  KernelType type = KernelType::CIR_R;
  int Row_count = 0;
  int Col_count = 0;
  int max_workers = kMaxWorkers;  // a cluster's executor allows up to kMaxWorkerFolders
};

// Plans a run for the open matrix. The integer fields are read like the calculator's edit
// fields (the leading whole number; nothing gives 0). A plan that cannot run safely carries a
// refusal naming the field: R below 1 or beyond the kernel table, Nth below 1, a reach that
// the mirroring at the borders does not bring back into the matrix, more than 100000
// positions.
Estimate Estimating_values(const EstimateInput& input);

}  // namespace varkon
