#pragma once
// Which series gave a result file. A calculator writes, beside every result file it writes, a
// small record naming the series file, the checksums of both files' bytes and one checksum over
// the series file's name, its checksum and the result's bytes together, in the folder
// "RESULT_SOURCE" next to "DATA_RESULT" (the result file itself keeps its one line per column).
// A reader that knows which series a result should come from can then tell a result written
// whole for it from a copy of another position's, a file edited since, or another run's; the
// checksum over both binds them, so that another position's result with its own result
// checksum copied into this record does not pass for this series' result.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/checksum.h"

namespace varkon {

struct ResultSource {
  std::string series;           // the series file's name, "12_Data.txt"
  std::string series_checksum;  // bytes_checksum of the series file as the calculator read it
  std::string result_checksum;  // bytes_checksum of the result file as it was written
  // vouching_checksum of the three; empty in a record of a calculator that wrote none.
  std::string vouching_checksum;
};

// The checksum that binds a result file's bytes to the series it was computed from: over the
// series file's name, the checksum of its bytes and the result's bytes, each ended by a line end.
std::string vouching_checksum(std::string_view series_name, std::string_view series_checksum,
                              std::string_view result_bytes);

// The record of the result file `result_name` in the calculator folder `folder`.
std::filesystem::path result_source_file(const std::filesystem::path& folder,
                                         const std::string& result_name);

// Writes `lines` as the result file `result_name` in folder/DATA_RESULT together with its
// record, each as a whole file. The record comes first: a calculator ended between the two
// leaves a record beside an older result file or none, which vouches for nothing, never a
// result file without its record. Throws std::runtime_error naming the file.
void write_vouched_result(const std::filesystem::path& folder, const std::string& result_name,
                          const std::vector<std::string>& lines, const std::string& series_name,
                          const std::string& series_checksum);

// Removes the record of `result_name`, before its result file is written anew: a result file
// is never vouched for by the record of the file it replaces.
void remove_result_source(const std::filesystem::path& folder, const std::string& result_name);

// The record at `path` when it is a plain file (not a link) in the form written above, or in the
// form of calculators that wrote no vouching checksum (it is then empty).
std::optional<ResultSource> read_result_source(const std::filesystem::path& path);

// Why a series file got no result file, as its calculator told it: one line in the folder
// "RESULT_FAILED" next to "DATA_RESULT", so that whoever started the calculator can name the
// reason with the position, not only that its result is missing.
std::filesystem::path result_failure_file(const std::filesystem::path& folder,
                                          const std::string& result_name);

// The most characters of a reason kept in its record.
inline constexpr std::size_t kMostFailureChars = 1000;

// Records why the result file `result_name` was not written: the reason's lines joined by
// blanks, at most kMostFailureChars. Never throws: a record that cannot be written leaves only
// the result missing, as it is anyway.
void write_result_failure(const std::filesystem::path& folder, const std::string& result_name,
                          std::string_view reason) noexcept;

// Removes the record of `result_name`, when its result file is written.
void remove_result_failure(const std::filesystem::path& folder, const std::string& result_name);

// The reason recorded at `path` when it is a plain file (not a link) of one line; nullopt
// otherwise.
std::optional<std::string> read_result_failure(const std::filesystem::path& path);

}  // namespace varkon
