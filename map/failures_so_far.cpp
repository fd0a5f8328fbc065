#include "map/failures_so_far.h"

namespace varkon {

std::string failures_so_far_text(long count, long first_position, const std::string& reason) {
  return std::to_string(count) + (count == 1 ? " position" : " positions") +
         " failed so far; the first, position " + std::to_string(first_position) + ": " + reason;
}

}  // namespace varkon
