#pragma once
// Where the per-user files of this system live.
#include <string>

namespace platform {

// $XDG_CONFIG_HOME/codekeep, else ~/.config/codekeep.
std::string configDir();

// Creates the directory and its missing parents (mode 0700); false when that fails.
bool makeDirs(const std::string& dir);

// The directory part of a path ("." when there is none).
std::string dirName(const std::string& path);

}  // namespace platform
