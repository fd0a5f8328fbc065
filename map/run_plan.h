#pragma once
// A run's plan as it is recorded beside its results: enough to tell whether a later run would
// compute the same positions with the same settings, and so may keep what the first computed.

#include <string>
#include <utility>
#include <vector>

#include "common/checksum.h"
#include "common/init_file.h"
#include "map/kernel.h"

namespace varkon {

// Setting and value, in a fixed order.
using PlanRecord = std::vector<std::pair<std::string, std::string>>;

// What a run records of itself, typed. Every record is laid out from one of these, so the
// Launcher's runs and the maps computed in memory record alike and resume alike.
struct PlanSettings {
  std::string matrix;           // the matrix file, or the name a map in memory was given
  std::string preprocessing;    // as preprocessing_text tells it
  std::string matrix_checksum;  // of the values the series are cut from
  long rows = 0;
  long columns = 0;
  KernelType kernel = KernelType::CIR_R;
  int S = 1;
  int R = 0;
  int DL = 0;
  long positions = 0;
  InitSettings task;  // method, Ep1, Ep2, N and the MNIST line
  // The positions of each worker in turn; their count is Nth.
  std::vector<long> positions_per_worker;
};

// The record of a run, setting by setting in the order every plan and checkpoint has held
// them; the preprocessing comes before the checksum, so that a resume with other
// preprocessing is told as such, not as a matrix that changed.
PlanRecord plan_record(const PlanSettings& settings);

// The checksum of the values a run's series are cut from, as its plan records it: rows and
// columns, then every value's bits row after row, so that any changed value, and any other
// shape, gives another checksum.
class MatrixChecksum {
 public:
  MatrixChecksum(int rows, int cols) { hash_.add_value(rows).add_value(cols); }
  void add(double value) { hash_.add_value(value); }
  std::string hex() const { return hash_.hex(); }

 private:
  Fnv1a hash_;
};

// The record as text, a "setting=value" line each.
std::string plan_text(const PlanRecord& record);
// The record of plan_text's lines; lines without "=" are left out.
PlanRecord parse_plan(const std::vector<std::string>& lines);

// Why a run with plan `current` cannot keep the results of a run with plan `recorded`: the first
// setting that differs, with both values; empty when the plans are the same.
std::string plan_difference(const PlanRecord& recorded, const PlanRecord& current);

}  // namespace varkon
