/*
 * Picks the cache folder from environment variables alone, the first usable one winning; the disk
 * is never touched, so the folder may not exist.
 */
#include "common/cache_dir.h"

#include <cstdlib>

namespace varkon {

std::filesystem::path varkon_cache_dir() {
  auto variable = [](const char* name) -> std::filesystem::path {
    const char* value = std::getenv(name);
    // The null test must come first: getenv gives null for an unset variable.
    return value != nullptr && value[0] != '\0' ? std::filesystem::path(value)
                                                : std::filesystem::path();
  };
  // Taken as it stands, with no "varkon" folder appended.
  if (auto dir = variable("VARKON_CACHE"); !dir.empty()) return dir;
  if (auto dir = variable("XDG_CACHE_HOME"); !dir.empty()) return dir / "varkon";
  if (auto dir = variable("HOME"); !dir.empty()) return dir / ".cache" / "varkon";
  return {};
}

}  // namespace varkon
