#pragma once

#include <filesystem>
#include <span>

namespace varkon {

// Writes a one-column series file: one value per line in the 15-digit exponent form, CR LF.
void write_series_file(const std::filesystem::path& path, std::span<const double> values,
                       char separator);

}  // namespace varkon
