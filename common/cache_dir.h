#pragma once
// The user's cache folder of this system, where the setup script keeps MNIST and the programs
// keep what they prepare once for every run after.

#include <filesystem>

namespace varkon {

// $VARKON_CACHE, else $XDG_CACHE_HOME/varkon, else $HOME/.cache/varkon (an empty variable
// counts as not set); empty when none of them is set.
std::filesystem::path varkon_cache_dir();

}  // namespace varkon
