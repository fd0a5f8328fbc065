#pragma once
// A run's plan as it is recorded beside its results: enough to tell whether a later run would
// compute the same positions with the same settings, and so may keep what the first computed.

#include <string>
#include <utility>
#include <vector>

#include "launcher/maps/matrix_file.h"

namespace varkon {

// Setting and value, in a fixed order.
using PlanRecord = std::vector<std::pair<std::string, std::string>>;

// A checksum of the values the series are cut from (rows, columns and every value's bits).
std::string matrix_checksum(const MatrixStore& store);

// The record as text, a "setting=value" line each.
std::string plan_text(const PlanRecord& record);
// The record of plan_text's lines; lines without "=" are left out.
PlanRecord parse_plan(const std::vector<std::string>& lines);

// Why a run with plan `current` cannot keep the results of a run with plan `recorded`: the first
// setting that differs, with both values; empty when the plans are the same.
std::string plan_difference(const PlanRecord& recorded, const PlanRecord& current);

}  // namespace varkon
