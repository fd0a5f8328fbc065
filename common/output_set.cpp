/*
 * Each add() puts one file's bytes in a temporary and records the pair; save() then renames the
 * pairs in order. An entry's temporary path is the state they share with the destructor: save()
 * clears it after a successful rename, so what the destructor unlinks is just what was never
 * renamed.
 */
#include "common/output_set.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "common/text_lines.h"

namespace varkon {

namespace {

std::string names(const std::vector<std::filesystem::path>& paths) {
  std::string text;
  for (const auto& path : paths) text += (text.empty() ? "\"" : ", \"") + path.string() + "\"";
  return text;
}

}  // namespace

OutputSet::~OutputSet() {
  for (const File& file : files_) {
    if (!file.temporary.empty()) ::unlink(file.temporary.c_str());
  }
}

void OutputSet::add(const std::filesystem::path& path, std::string_view bytes) {
  try {
    files_.push_back({path, write_temporary(path, bytes)});
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(std::string(error.what()) +
                             "; none of the files was saved: those under their names are as "
                             "they were");
  }
}

const std::vector<std::filesystem::path>& OutputSet::save() {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    File& file = files_[i];
    if (std::rename(file.temporary.c_str(), file.path.c_str()) == 0) {
      file.temporary.clear();
      saved_.push_back(file.path);
      continue;
    }
    // Taken at once, since the exists() calls below may overwrite errno.
    const int error = errno;
    std::vector<std::filesystem::path> stale, missing;
    // Entries before i are already renamed, so the sorting starts at the failed one: if the second
    // of three fails, the second and third are looked up. With ec, exists() reports an error as
    // false instead of throwing, which lists that file as missing.
    for (std::size_t k = i; k < files_.size(); ++k) {
      std::error_code ec;
      (std::filesystem::exists(files_[k].path, ec) ? stale : missing).push_back(files_[k].path);
    }
    std::string text = "Cannot rename \"" + file.temporary.string() + "\" to \"" +
                       file.path.string() + "\": " + std::strerror(error);
    if (!saved_.empty()) text += "; saved: " + names(saved_);
    if (!stale.empty()) text += "; left from before, not of this result (stale): " + names(stale);
    if (!missing.empty()) text += "; not saved: " + names(missing);
    throw std::runtime_error(text);
  }
  return saved_;
}

}  // namespace varkon
