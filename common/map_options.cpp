/*
 * Words the names and ranges of the map settings for help and refusals, and parses command-line
 * values against those same ranges.
 */
#include "common/map_options.h"

#include <charconv>
#include <cmath>

#include "common/cli_options.h"

namespace varkon {

std::string kernel_names_text() {
  std::string text;
  for (std::size_t k = 0; k < kKernelNames.size(); ++k) {
    // With four names, k = 1 and 2 put a comma before the name and k = 3 puts " or ".
    if (k > 0) text += k + 1 == kKernelNames.size() ? " or " : ", ";
    text += kKernelNames[k];
  }
  return text;
}

std::string kernel_choices() {
  std::string text;
  for (const char* name : kKernelNames) text += (text.empty() ? "" : "|") + std::string(name);
  return text;
}

std::string range_text(const MapIntOption& option) {
  return std::to_string(option.low) + " to " + std::to_string(option.high);
}

int int_option(const std::string& option, const std::string& text, const MapIntOption& setting) {
  return parse_int_option(option, text, setting.low, setting.high);
}

std::string choices_text(const MapIntOption& option) {
  return std::to_string(option.low) + ".." + std::to_string(option.high);
}

double constant_option(const std::string& option, std::string_view text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  // from_chars ignores the locale and stops at the comma of "1,5", so stop != end refuses it; it
  // does accept "inf" and "nan", which only the isfinite test turns away.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
    throw UsageError(option + " needs a finite number with a decimal point, such as 12.5, not \"" +
                     std::string(text) + "\"");
  }
  return value;
}

}  // namespace varkon
