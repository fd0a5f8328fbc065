#pragma once
// Where the kernel is laid on the matrix: the position walk, the mirroring at the borders, and
// the plan of a run ("Estimating values"): how many positions, how many workers, and how the
// series files are split over them.

#include <array>
#include <string>

#include "launcher/maps/kernel.h"
#include "platform/processes/worker_launcher.h"

namespace varkon {

inline constexpr int kMaxWorkers = platform::kMaxLocalWorkers;
inline constexpr int kMaxWorkerFolders = platform::kMaxClusterWorkers;
// Files per worker, [1..Nth].
using WorkerCounts = std::array<int, kMaxWorkerFolders + 1>;
inline constexpr long kMaxPositions = 100000;

// The positions row by row: columns DL, DL + S, ... up to and including the first that is at
// least Col_count, then the next row of positions S further down.
struct PositionWalk {
  int S;
  int DL;
  int Col_count;
  int Pos_x;
  int Pos_y;
  PositionWalk(int s, int dl, int col_count)
      : S(s), DL(dl), Col_count(col_count), Pos_x(dl), Pos_y(dl) {}
  void advance() {
    if (Pos_x >= Col_count) {
      Pos_x = DL;
      Pos_y += S;
    } else {
      Pos_x += S;
    }
  }
};

// A cell index brought back into 1..count by one reflection at each border: count + 1 reads
// count, 0 reads 1. The result may still lie outside when the reach is too far.
inline int mirror(int v, int count) {
  if (v > count) v = 2 * count + 1 - v;
  if (v < 1) v = 1 - v;
  return v;
}

// The kernel laid on positions 0 .. positions - 1 of the walk: cell(t, m, row, col) for each
// cell m (from 0) of position t, mirrored at the borders, then done(t). Series generation and
// map assembly both walk this way, so every value goes back where its series came from. A cell
// still outside after the one reflection keeps its row or column outside the matrix.
template <typename Cell, typename Done>
void walk_kernel_cells(const Kernel& kernel, int S, int DL, int row_count, int col_count,
                       long positions, Cell&& cell, Done&& done) {
  PositionWalk walk(S, DL, col_count);
  for (long t = 0; t < positions; ++t) {
    for (int m = 0; m < kernel.Int_count(); ++m) {
      cell(t, m, mirror(walk.Pos_y + kernel.Int_Y[std::size_t(m)], row_count),
           mirror(walk.Pos_x + kernel.Int_X[std::size_t(m)], col_count));
    }
    done(t);
    walk.advance();
  }
}

// Positions along one axis (at least 1) and the last of them.
struct AxisPositions {
  int count;
  int last;
};
AxisPositions axis_positions(int DL, int S, int size);

// Whether every cell a kernel of radius R reaches from the positions first..last along an axis
// of `size` cells comes back into 1..size after the one reflection at each border.
bool reach_mirrors_inside(int first, int last, int R, int size);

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
