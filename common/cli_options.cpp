/*
 * Turns option text into range-checked integers, suggests a known option for a mistyped one, and
 * finds the folder of the running executable. The list parser hands each piece to the
 * single-integer parser, so both refuse bad input with the same UsageError. The suggestion comes
 * back as text ready to append to a message.
 */
#include "common/cli_options.h"

#include <algorithm>
#include <charconv>

namespace varkon {

int parse_int_option(const std::string& option, const std::string& text, int low, int high) {
  int value = 0;
  // from_chars stops at the first character it cannot use, so its end pointer must reach the end
  // of the text: "12x" is refused, and so are "+5" and " 5".
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() ||
      value < low || value > high) {
    throw UsageError(option + " needs a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not \"" + text + "\"");
  }
  return value;
}

std::vector<int> parse_int_list_option(const std::string& option, const std::string& text, int low,
                                       int high) {
  std::vector<int> values;
  std::size_t start = 0;
  while (true) {
    const auto comma = text.find(',', start);
    // Without a further comma the count exceeds what is left and substr takes the rest. "4,"
    // leaves an empty last piece, which is refused.
    values.push_back(parse_int_option(option, text.substr(start, comma - start), low, high));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return values;
}

namespace {

// Edits (insert, delete, replace, swap of neighbours) from one text to the other, case aside.
std::size_t edit_distance(const std::string& a, const std::string& b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap of neighbours costs one edit, not two replacements: "ab" to "ba" gives 1.
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
          lower(a[i - 2]) == lower(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

}  // namespace

std::string did_you_mean(const std::string& given, const std::vector<std::string>& known) {
  // "-Nth" or "Nth" is "--Nth" without its dashes.
  std::string bare = given;
  while (!bare.empty() && bare[0] == '-') bare.erase(0, 1);
  const std::string* best = nullptr;
  std::size_t best_distance = 0;
  for (const auto& option : known) {
    const std::size_t distance = edit_distance("--" + bare, option);
    // Strictly less, so the option listed first wins a tie.
    if (best == nullptr || distance < best_distance) {
      best = &option;
      best_distance = distance;
    }
  }
  // Near: a slip of a letter or two, not another word.
  if (best == nullptr || best_distance > std::max<std::size_t>(1, best->size() / 4)) return {};
  // The limit grows with the option's length: 2 edits for "--epochs" (8 / 4), but 1 for "--n".
  return " (did you mean " + *best + "?)";
}

std::filesystem::path executable_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::runtime_error("Cannot find the program's own folder: " + ec.message());
  return exe.parent_path();
}

}  // namespace varkon
