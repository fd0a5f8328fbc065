/*
 * Lays a run's settings out as ordered pairs of text, and finds what keeps an earlier run's
 * results from being kept. plan_record builds the pairs, plan_text writes them as lines, and
 * parse_plan turns such lines back into pairs for plan_difference. Values are compared as text, so
 * a change in how one is written counts as a difference.
 */
#include "map/run_plan.h"

#include "common/checksum.h"

namespace varkon {

PlanRecord plan_record(const PlanSettings& s) {
  // Counts of 4, 4 and 3 become "4,4,3"; no workers leave it empty.
  std::string blocks;
  for (const long count : s.positions_per_worker) {
    if (!blocks.empty()) blocks += ',';
    blocks += std::to_string(count);
  }
  return {{"matrix", s.matrix},
          {"preprocessing", s.preprocessing},
          {"matrix checksum", s.matrix_checksum},
          {"rows", std::to_string(s.rows)},
          {"columns", std::to_string(s.columns)},
          {"kernel", kernel_type_name(s.kernel)},
          {"S", std::to_string(s.S)},
          {"R", std::to_string(s.R)},
          {"DL", std::to_string(s.DL)},
          {"positions", std::to_string(s.positions)},
          {"Nth", std::to_string(s.positions_per_worker.size())},
          {"method", std::to_string(s.task.method)},
          {"Ep1", std::to_string(s.task.ep1)},
          {"Ep2", std::to_string(s.task.ep2)},
          {"N", std::to_string(s.task.N)},
          {"MNIST", s.task.mnist_line},
          {"positions per worker", blocks}};
}

std::string plan_text(const PlanRecord& record) {
  std::string text;
  for (const auto& [setting, value] : record) text += setting + "=" + value + "\n";
  return text;
}

PlanRecord parse_plan(const std::vector<std::string>& lines) {
  PlanRecord record;
  for (const auto& line : lines) {
    // The first "=" splits the line, so a value may hold more: "matrix=a=b" gives "matrix" and
    // "a=b".
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    record.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  return record;
}

namespace {

// A recorded value in quotes, once: a matrix recorded as its name in quotes keeps its own.
std::string quoted_once(const std::string& value) {
  // A lone quote is both front and back, hence the size check.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value;
  return "\"" + value + "\"";
}

}  // namespace

std::string plan_difference(const PlanRecord& recorded, const PlanRecord& current) {
  auto value_in = [](const PlanRecord& record, const std::string& setting) -> const std::string* {
    for (const auto& [s, v] : record) {
      if (s == setting) return &v;
    }
    return nullptr;
  };
  // The current record's order decides which of several differences is told.
  for (const auto& [setting, value] : current) {
    const std::string* before = value_in(recorded, setting);
    if (before == nullptr) return setting + " is not in the recorded plan";
    if (*before != value) {
      return setting + " was " + quoted_once(*before) + " and is now " + quoted_once(value);
    }
  }
  // Reached only once every current setting has matched, to catch settings that only the recorded
  // plan holds.
  for (const auto& [setting, value] : recorded) {
    if (value_in(current, setting) == nullptr) return setting + " is no setting of this run";
  }
  return {};
}

}  // namespace varkon
