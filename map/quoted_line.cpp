/*
 * Hands each line to quoted_excerpt, which does all the quoting.
 */
#include "map/quoted_line.h"

#include "common/reading_notes.h"

namespace varkon {

std::string quoted_line(std::string_view line, std::size_t most) {
  return quoted_excerpt(line, most);
}

}  // namespace varkon
