#pragma once
// A search's status as a value, for comparing with what a search said.
#include <string>
#include <string_view>

#include "app/status.h"

namespace tarvel::testing {

inline SearchStatus status_of(StatusKind kind, std::string_view word) {
    SearchStatus s;
    s.kind = kind;
    s.word = std::string(word);
    return s;
}

}  // namespace tarvel::testing
