#pragma once
// Files that are one result together, such as the maps, table and pictures of one map: each is
// written to a temporary beside its name, and only once every one of them is whole are they
// renamed, one after the other, to their names. A failed write leaves every file under the
// names as it was, never a new map beside an older table.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varkon {

class OutputSet {
 public:
  OutputSet() = default;
  // Removes the temporaries not renamed: a set not saved leaves nothing behind.
  ~OutputSet();
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  // Writes `bytes` to a temporary beside `path`, to be renamed by save(). Throws
  // std::runtime_error naming `path` and the reason (a full disk, "File too large" beyond the
  // file-size limit), adding that no file under the set's names has changed.
  void add(const std::filesystem::path& path, std::string_view bytes);

  // Renames every temporary to its name, in the order added, and returns the names. When a
  // rename fails, std::runtime_error names the file and the reason, the files already
  // replaced, and those under the set's names that are left from before (stale), or missing.
  const std::vector<std::filesystem::path>& save();

 private:
  struct File {
    std::filesystem::path path;
    std::filesystem::path temporary;  // empty once renamed
  };
  std::vector<File> files_;
  std::vector<std::filesystem::path> saved_;
};

}  // namespace varkon
