/*
 * Turns a running 64-bit hash into text and feeds it from memory or from a file, so the same bytes
 * give the same text either way.
 */
#include "common/checksum.h"

#include <cstdio>
#include <memory>

namespace varkon {

std::string Fnv1a::hex() const {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash_));
  return text;
}

std::string bytes_checksum(std::string_view bytes) {
  return Fnv1a().add(bytes).hex();
}

std::string file_checksum(const std::filesystem::path& path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
  if (!file) return {};
  Fnv1a hash;
  std::string buffer(1 << 16, '\0');
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    hash.add(std::string_view(buffer.data(), got));
    // A short read means the end of the file or an error; ferror below tells them apart, so no
    // partial hash is returned.
    if (got < buffer.size()) break;
  }
  if (std::ferror(file.get())) return {};
  return hash.hex();
}

}  // namespace varkon
