#pragma once
// Call chains made readable: behind the platform boundary, so that another
// platform is one file's work (trace_posix.cpp here).
#include <string>
#include <vector>

namespace tarvel::detail {

// One line per return address, innermost first: the function and, where
// the program's debugging information tells, the source file and line.
// Each module is asked once for all of its frames.
std::vector<std::string> describe_frames(const std::vector<const void*>& addresses);

}  // namespace tarvel::detail
