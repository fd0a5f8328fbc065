/*
 * Turns a run's settings into text that a later run is compared with before it resumes. plan_text
 * writes one line per setting, parse_plan reads such lines back, and plan_difference words the
 * first mismatch, an empty string meaning the plans agree. matrix_checksum condenses a matrix's
 * shape and values into fixed-length text.
 */
#include "launcher/run_plan.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace varkon {

std::string matrix_checksum(const MatrixStore& store) {
  // FNV-1a, 64 bits: any changed value, and any other shape, gives another checksum.
  std::uint64_t hash = 14695981039346656037ULL;
  auto add = [&](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      hash ^= bytes[i];
      hash *= 1099511628211ULL;
    }
  };
  // The shape goes in first, so a 2 by 3 and a 3 by 2 matrix with the same run of values feed
  // different bytes.
  add(&store.Row_count, sizeof store.Row_count);
  add(&store.Col_count, sizeof store.Col_count);
  for (int i = 1; i <= store.Row_count; ++i) {
    for (int j = 1; j <= store.Col_count; ++j) {
      const double value = store.at(i, j);
      add(&value, sizeof value);
    }
  }
  // Sixteen zero-padded hex digits and the terminating null.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string plan_text(const PlanRecord& record) {
  std::string text;
  for (const auto& [setting, value] : record) text += setting + "=" + value + "\n";
  return text;
}

PlanRecord parse_plan(const std::vector<std::string>& lines) {
  PlanRecord record;
  for (const auto& line : lines) {
    // Splits at the first sign: "a=b=c" gives setting "a" and value "b=c", so only values may
    // contain one.
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    record.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  return record;
}

std::string plan_difference(const PlanRecord& recorded, const PlanRecord& current) {
  auto value_in = [](const PlanRecord& record, const std::string& setting) -> const std::string* {
    for (const auto& [s, v] : record) {
      if (s == setting) return &v;
    }
    return nullptr;
  };
  for (const auto& [setting, value] : current) {
    const std::string* before = value_in(recorded, setting);
    if (before == nullptr) return setting + " is not in the recorded plan";
    if (*before != value) {
      return setting + " was \"" + *before + "\" and is now \"" + value + "\"";
    }
  }
  // Settings found only in the recorded plan escape the loop above.
  for (const auto& [setting, value] : recorded) {
    if (value_in(current, setting) == nullptr) return setting + " is no setting of this run";
  }
  return {};
}

}  // namespace varkon
