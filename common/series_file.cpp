#include "common/series_file.h"

#include <string>
#include <vector>

#include "common/number_format.h"
#include "common/text_lines.h"

namespace varkon {

void write_series_file(const std::filesystem::path& path, std::span<const double> values,
                       char separator) {
  std::vector<std::string> lines;
  lines.reserve(values.size());
  for (double v : values) lines.push_back(format_series_value(v, separator));
  write_lines(path, lines);
}

}  // namespace varkon
