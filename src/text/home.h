#pragma once
#include <string>

namespace tarvel {

// The user's home directory: $HOME, else the password database's entry;
// empty when neither is known.
std::string home_dir();
// `name` inside the home directory.
std::string home_path(const std::string& name);

// The program's folder for data it keeps for the user (the platform's
// per-user data place: $XDG_DATA_HOME or ~/.local/share, on macOS
// ~/Library/Application Support), not created.
std::string data_dir();
// data_dir(), created with its missing parents, each 0700, when it is not
// there yet. FileError when it cannot be made.
std::string make_data_dir();

// The program's folder for files it can make again from others (the
// platform's per-user cache place: $XDG_CACHE_HOME or ~/.cache, on macOS
// ~/Library/Caches), not created.
std::string cache_dir();
// cache_dir(), created as make_data_dir creates its folder.
std::string make_cache_dir();

}  // namespace tarvel
