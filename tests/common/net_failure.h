#pragma once
// The reason a request failed, for tests that expect a transport failure.
#include <optional>

#include "net/session.h"

namespace tarvel::test {

// The reason of the TransportError that `f` raises, or nothing when none came.
template <class F>
std::optional<NetFailure> transport_failure(F&& f) {
    try {
        f();
    } catch (const TransportError& e) {
        return e.reason();
    }
    return std::nullopt;
}

}  // namespace tarvel::test
