#include "map/failures_so_far.h"

namespace varkon {

std::string failures_so_far_text(long count, long first_position, const std::string& reason) {
  return std::to_string(count) + (count == 1 ? " position" : " positions") +
         " failed so far; the first, position " + std::to_string(first_position) + ": " + reason;
}

std::string without_result_text(const std::vector<long>& positions, long offset) {
  // Appended piece by piece: GCC 12 at -O3 wrongly warns of overlapping copies in " " + text.
  std::string text = std::to_string(positions.size());
  text += " positions have no result:";
  for (std::size_t i = 0; i < positions.size() && i < 20; ++i) {
    text += ' ';
    text += std::to_string(positions[i] + offset);
  }
  if (positions.size() > 20) text += " ...";
  return text;
}

}  // namespace varkon
