#pragma once
// Series files as calculators read them: one value a line, and the checksum of the bytes
// written, which the run records to know the file again.

#include <filesystem>
#include <span>
#include <string>

namespace varkon {

// Writes a one-column series file: one value per line in the 15-digit exponent form, CR LF.
// Returns bytes_checksum (common/checksum.h) of the bytes written.
std::string write_series_file(const std::filesystem::path& path, std::span<const double> values,
                              char separator);

}  // namespace varkon
