#pragma once
// The settings a headless batch runs with, and the rows it states them in: each value used and
// where it came from (an option, the Launcher's default, or the template's init file).

#include <string>
#include <vector>

#include "launcher/batch/batch_options.h"
#include "launcher/maps/matrix_file.h"
#include "launcher/run/calculation.h"

namespace varkon::batch {

// The settings of a batch: the options, and for what they leave open the template's init file
// as the window would show it.
CalculationSettings batch_settings(const BatchOptions& o, const std::vector<std::string>& init,
                                   const MatrixStore& store, char separator);

// One setting of a run as the batch states it: its name, the value used, where it came from.
struct SettingRow {
  std::string name, value, source;
  bool operator==(const SettingRow&) const = default;
};

// What a run of this batch computes with, and where each value came from: an option, the
// Launcher's default, or the template's init file, which keeps whatever the last run used. A
// value the run changes (Nth and threads above the positions there are) says so here.
std::vector<SettingRow> setting_rows(const BatchOptions& o, const std::vector<std::string>& init,
                                     const CalculationSettings& s, const Estimate& e);

// The rows on standard error, one a line: name, value, where it came from.
void print_rows(const std::vector<SettingRow>& rows);

}  // namespace varkon::batch
