#include "map/quoted_line.h"

#include <cstdio>

namespace varkon {

std::string quoted_line(std::string_view line, std::size_t most) {
  std::string shown = "\"";
  for (const char c : line.substr(0, most)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  if (line.size() > most) shown += "...";
  return shown + "\"";
}

}  // namespace varkon
