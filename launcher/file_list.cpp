/*
 * Walks a data folder in name order to collect the files of one extension, and brings a file
 * number into the range of such a list.
 */
#include "launcher/file_list.h"

#include <algorithm>

namespace varkon {

void Find_txt_files(const std::filesystem::path& folder, const std::string& extension,
                    std::vector<std::string>& list) {
  std::error_code ec;
  std::vector<std::filesystem::directory_entry> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    entries.push_back(entry);
  // directory_iterator promises no order, so the entries are gathered and sorted before one is
  // used.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& entry : entries) {
    // A link to a folder is not followed: it could lead back up and never end.
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
      Find_txt_files(entry.path(), extension, list);
      continue;
    }
    const std::string name = entry.path().filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || name.substr(dot) != extension) continue;
    const std::string full = entry.path().string();
    if (full.find("METHOD=") == std::string::npos) list.push_back(full);
  }
}

int normalise_file_number(int n, int count) {
  // With a count of 5, 7 gives 1 and 5 stays 5. A count of 0 gives 1 too, so the result does not
  // prove that a file exists.
  return n < 1 || n > count ? 1 : n;
}

}  // namespace varkon
