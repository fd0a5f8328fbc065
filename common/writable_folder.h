#pragma once
// Whether a folder takes new files: asked before hours of computing, so that their results do
// not end in a folder that refuses them.

#include <filesystem>
#include <string>

namespace varkon {

// Why no file can be made in `folder` (a new file written there and removed again: read-only,
// full, missing), naming the folder; empty when one can.
std::string folder_refuses_files(const std::filesystem::path& folder);

}  // namespace varkon
