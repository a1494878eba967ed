/*
 * Gives the build's TARVEL_VERSION to callers through one function.
 */
#include "app/version.h"

namespace tarvel {

std::string_view program_version() { return TARVEL_VERSION; }

}  // namespace tarvel
