#pragma once
// A line of a file the run reads (a checkpoint, a result file) as a message quotes it.

#include <cstddef>
#include <string>
#include <string_view>

namespace varkon {

// `line` as every message quotes a text (quoted_excerpt): in double quotes, its control bytes
// written \xNN (a garbage file's bytes never reach the terminal), cut after `most` characters
// with "...".
std::string quoted_line(std::string_view line, std::size_t most);

}  // namespace varkon
