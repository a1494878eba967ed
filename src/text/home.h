#pragma once
#include <string>

namespace tarvel {

// The user's home directory: $HOME, else the password database's entry;
// empty when neither is known.
std::string home_dir();
// `name` inside the home directory.
std::string home_path(const std::string& name);

}  // namespace tarvel
