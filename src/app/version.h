#pragma once
#include <string_view>

namespace tarvel {

// The program's version, as the build sets it once for every part.
std::string_view program_version();

}  // namespace tarvel
