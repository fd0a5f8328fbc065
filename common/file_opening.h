#pragma once
// Why a file cannot be opened, said as a user can act on it: the system's words for a loop of
// symbolic links ("Too many levels of symbolic links") and for a link to nothing ("No such file
// or directory") name neither, and one reader once took the loop for a missing file.

#include <filesystem>
#include <string>

namespace varkon {

// The errno that opening `path` for reading fails with, EISDIR for a folder; 0 when it opens.
int open_error(const std::filesystem::path& path);

// Why opening `path` failed with errno `error`, to follow "Cannot open file "x": ": "it is a loop
// of symbolic links ("a" -> "b" -> "a"), which leads to no file", "it is a symbolic link to
// "t", which does not exist", "it is a folder, not a file", else the system's reason.
std::string open_failure(const std::filesystem::path& path, int error);

}  // namespace varkon
