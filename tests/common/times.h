#pragma once
// A fixed moment for the records a test makes, so that their times are the test's own.
#include <chrono>

#include "app/library.h"

namespace tarvel::testing {

inline const Clock::time_point T0 = Clock::time_point(std::chrono::seconds(1'700'000'000));

}  // namespace tarvel::testing
