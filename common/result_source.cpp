#include "common/result_source.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include "common/text_lines.h"

namespace varkon {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kFnvOffset = 14695981039346656037ULL;

std::uint64_t add_bytes(std::uint64_t hash, std::string_view bytes) {
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  return hash;
}

std::string hex(std::uint64_t hash) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

constexpr std::string_view kSeries = "series=";
constexpr std::string_view kSeriesChecksum = "series checksum=";
constexpr std::string_view kResultChecksum = "result checksum=";

}  // namespace

std::string bytes_checksum(std::string_view bytes) {
  return hex(add_bytes(kFnvOffset, bytes));
}

std::string file_checksum(const fs::path& path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
  if (!file) return {};
  std::uint64_t hash = kFnvOffset;
  std::string buffer(1 << 16, '\0');
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    hash = add_bytes(hash, std::string_view(buffer.data(), got));
    if (got < buffer.size()) break;
  }
  if (std::ferror(file.get())) return {};
  return hex(hash);
}

fs::path result_source_file(const fs::path& folder, const std::string& result_name) {
  return folder / "RESULT_SOURCE" / (result_name + ".source");
}

void write_result_source(const fs::path& folder, const std::string& result_name,
                         const std::string& series_name, const std::string& series_checksum) {
  const fs::path record = result_source_file(folder, result_name);
  std::error_code ec;
  fs::create_directories(record.parent_path(), ec);
  // The checksum of the bytes now on disk, not of the lines meant: only they are read later.
  const std::string result = bytes_checksum(read_file_bytes(folder / "DATA_RESULT" / result_name));
  write_file_atomically(record, std::string(kSeries) + series_name + "\n" +
                                    std::string(kSeriesChecksum) + series_checksum + "\n" +
                                    std::string(kResultChecksum) + result + "\n");
}

void remove_result_source(const fs::path& folder, const std::string& result_name) {
  std::error_code ec;
  fs::remove(result_source_file(folder, result_name), ec);
}

std::optional<ResultSource> read_result_source(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::nullopt;
  std::vector<std::string> lines;
  try {
    lines = read_first_lines(path, 4);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (lines.size() != 3 || !lines[0].starts_with(kSeries) ||
      !lines[1].starts_with(kSeriesChecksum) || !lines[2].starts_with(kResultChecksum)) {
    return std::nullopt;
  }
  return ResultSource{lines[0].substr(kSeries.size()), lines[1].substr(kSeriesChecksum.size()),
                      lines[2].substr(kResultChecksum.size())};
}

}  // namespace varkon
