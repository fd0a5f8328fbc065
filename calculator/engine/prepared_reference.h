#pragma once
// The reference data prepared once into a file and mapped by every process after: reading the
// MNIST files and listing the images costs a process most of its start-up, and the tables a
// mapping shares stay in the page cache for every process of the machine.
//
// The file lies in the cache folder under a name made from the checksum of the sources (the
// four MNIST files and the T-pattern, their sizes and bytes) and the file format's version, so
// changed sources take another file. A file is written whole under a temporary name and then
// renamed; on mapping, its header, its size and the checksum of all it holds are checked, and one
// that fails is prepared again. Without a cache folder that can be written the reference is
// prepared in memory, as before: the values are the same either way, only the start-up is longer.

#include <filesystem>
#include <optional>
#include <string>

#include "calculator/engine/reference_data.h"

namespace varkon {

// The folder prepared references are kept in: reference/ of varkon_cache_dir()
// ($VARKON_CACHE, else $XDG_CACHE_HOME/varkon, else $HOME/.cache/varkon); empty when none of
// them is set.
std::filesystem::path prepared_reference_dir();

// The file of the prepared reference of these sources in `dir`; nullopt when a source cannot be
// read as a regular file (loading them then tells why).
std::optional<std::filesystem::path> prepared_reference_file(
    const std::filesystem::path& dir, const std::string& mnist_dir,
    const std::filesystem::path& t_pattern);

// What looking for a prepared reference came to, for the caller to tell where it matters.
struct PreparedOutcome {
  Reference reference;  // null when there was none to map (or the sources cannot be read)
  std::string note;     // why a file found was not used; empty otherwise
};

// Maps the prepared reference of these sources from `dir`, checking it whole.
PreparedOutcome map_prepared_reference(const std::filesystem::path& dir,
                                       const std::string& mnist_dir,
                                       const std::filesystem::path& t_pattern);

// Writes `reference` (complete, loaded from these sources) into `dir`, creating the folder;
// returns why it could not (a read-only or full disk), empty when it is written.
std::string write_prepared_reference(const std::filesystem::path& dir, const std::string& mnist_dir,
                                     const std::filesystem::path& t_pattern,
                                     const ReferenceData& reference);

}  // namespace varkon
