#pragma once
// The list of matrix files of a data folder.

#include <filesystem>
#include <string>
#include <vector>

namespace varkon {

inline constexpr const char* kLastFilesName = "Last_files.txt";

// Appends to `list` every file below `folder` whose extension (from the last dot of its name)
// is exactly `extension`, depth first: a subfolder's files stand where the subfolder was met.
// Paths containing "METHOD=" (the Launcher's own outputs) are left out. Entries are visited by
// name, so the list is the same on every run.
void Find_txt_files(const std::filesystem::path& folder, const std::string& extension,
                    std::vector<std::string>& list);

// File number n (from 1) of a list of `count`: anything outside 1..count is 1.
int normalise_file_number(int n, int count);

}  // namespace varkon
