#pragma once
// How deep a JSON text nests, counted on its bytes before any parser sees
// it: JSON from outside (a service's answer, a file a user or another
// program may have written) reaches the parser, the writer and the
// destructor of a parsed value, which all recurse once a level, only when
// it nests no deeper than MAX_JSON_DEPTH.
#include <cstddef>
#include <string_view>

namespace tarvel::text {

// Deeper than this is a malformed answer or file, never a real one.
inline constexpr std::size_t MAX_JSON_DEPTH = 64;

// Whether arrays and objects in `json` nest deeper than `limit`. Brackets in
// strings do not count; a text that is not JSON at all is judged only by its
// brackets (the parser refuses it afterwards).
bool json_nests_deeper_than(std::string_view json, std::size_t limit = MAX_JSON_DEPTH);

}  // namespace tarvel::text
