/*
 * Keeps two kinds of small text record next to a calculator's results: one that ties a result to
 * its series, one that tells why a result is absent. The writers and removers build a record's
 * path from folder and result name, while the readers take a finished path and share one guarded
 * way of loading its lines. Nothing is held in memory between calls; the files are the only state.
 * Reading checks a record's form alone, so comparing its checksums with the real files is left to
 * the caller.
 */
#include "common/result_source.h"

#include "common/text_lines.h"

namespace varkon {

namespace fs = std::filesystem;

namespace {

// Writer and reader share these prefixes, so changing one makes records already on disk
// unreadable.
constexpr std::string_view kSeries = "series=";
constexpr std::string_view kSeriesChecksum = "series checksum=";
constexpr std::string_view kResultChecksum = "result checksum=";
constexpr std::string_view kVouchingChecksum = "series and result checksum=";

// The first `most` lines of a record: only a plain file is one (a link may lead to any other
// position's record); nothing when it is not, or cannot be read.
std::optional<std::vector<std::string>> record_lines(const fs::path& path, std::size_t most) {
  std::error_code ec;
  // symlink_status looks at the link itself; plain status would follow it and accept its target.
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::nullopt;
  try {
    return read_first_lines(path, most);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::string vouching_checksum(std::string_view series_name, std::string_view series_checksum,
                              std::string_view result_bytes) {
  // The line ends keep the parts apart: without them "1" then "23" would hash the same bytes as
  // "12" then "3".
  return Fnv1a()
      .add(series_name)
      .add("\n")
      .add(series_checksum)
      .add("\n")
      .add(result_bytes)
      .add("\n")
      .hex();
}

fs::path result_source_file(const fs::path& folder, const std::string& result_name) {
  return folder / "RESULT_SOURCE" / (result_name + ".source");
}

void write_vouched_result(const fs::path& folder, const std::string& result_name,
                          const std::vector<std::string>& lines, const std::string& series_name,
                          const std::string& series_checksum) {
  const fs::path record = result_source_file(folder, result_name);
  std::error_code ec;
  // An error here is not lost: without the folder, the write below throws. DATA_RESULT is not
  // created here and must already exist.
  fs::create_directories(record.parent_path(), ec);
  const std::string bytes = lines_text(lines);
  write_file_atomically(record, std::string(kSeries) + series_name + "\n" +
                                    std::string(kSeriesChecksum) + series_checksum + "\n" +
                                    std::string(kResultChecksum) + bytes_checksum(bytes) + "\n" +
                                    std::string(kVouchingChecksum) +
                                    vouching_checksum(series_name, series_checksum, bytes) + "\n");
  write_file_atomically(folder / "DATA_RESULT" / result_name, bytes);
}

void remove_result_source(const fs::path& folder, const std::string& result_name) {
  std::error_code ec;
  fs::remove(result_source_file(folder, result_name), ec);
}

std::optional<ResultSource> read_result_source(const fs::path& path) {
  // Five lines are asked for, one more than the longest valid form, so that an overlong record
  // shows and is refused.
  const auto read = record_lines(path, 5);
  if (!read) return std::nullopt;
  const std::vector<std::string>& lines = *read;
  if (lines.size() < 3 || lines.size() > 4 || !lines[0].starts_with(kSeries) ||
      !lines[1].starts_with(kSeriesChecksum) || !lines[2].starts_with(kResultChecksum) ||
      (lines.size() == 4 && !lines[3].starts_with(kVouchingChecksum))) {
    return std::nullopt;
  }
  return ResultSource{lines[0].substr(kSeries.size()), lines[1].substr(kSeriesChecksum.size()),
                      lines[2].substr(kResultChecksum.size()),
                      lines.size() == 4 ? lines[3].substr(kVouchingChecksum.size()) : ""};
}

fs::path result_failure_file(const fs::path& folder, const std::string& result_name) {
  return folder / "RESULT_FAILED" / (result_name + ".failed");
}

void write_result_failure(const fs::path& folder, const std::string& result_name,
                          std::string_view reason) noexcept {
  try {
    std::string line;
    // Each break becomes one blank, so CR LF gives two and the length stays within the limit the
    // reader checks.
    for (const char c : reason.substr(0, kMostFailureChars)) {
      line += (c == '\r' || c == '\n') ? ' ' : c;
    }
    const fs::path record = result_failure_file(folder, result_name);
    std::error_code ec;
    fs::create_directories(record.parent_path(), ec);
    write_file_atomically(record, line + "\n");
  } catch (...) {
  }
}

void remove_result_failure(const fs::path& folder, const std::string& result_name) {
  std::error_code ec;
  fs::remove(result_failure_file(folder, result_name), ec);
}

std::optional<std::string> read_result_failure(const fs::path& path) {
  const auto read = record_lines(path, 2);
  if (!read) return std::nullopt;
  const std::vector<std::string>& lines = *read;
  // An empty reason is written as one empty line and so reads back as no reason.
  if (lines.size() != 1 || lines[0].empty() || lines[0].size() > kMostFailureChars) {
    return std::nullopt;
  }
  return lines[0];
}

}  // namespace varkon
