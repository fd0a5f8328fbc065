/*
 * Builds the whole series text in memory, so the checksum returned is of the very bytes handed to
 * the atomic write; no values give an empty file.
 */
#include "common/series_file.h"

#include "common/checksum.h"
#include "common/number_format.h"
#include "common/text_lines.h"

namespace varkon {

std::string write_series_file(const std::filesystem::path& path, std::span<const double> values,
                              char separator) {
  std::string bytes;
  for (double v : values) {
    bytes += format_series_value(v, separator);
    bytes += "\r\n";
  }
  write_file_atomically(path, bytes);
  return bytes_checksum(bytes);
}

}  // namespace varkon
