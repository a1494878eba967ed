#pragma once
// Work that the user may call off: a stop asked for through a
// std::stop_source ends it as a Cancelled failure, which nobody reports.
#include <chrono>
#include <stop_token>

#include "text/error.h"

namespace tarvel {

// The work was called off. Not a failure to tell anyone about: whoever
// asked for the stop knows.
class Cancelled : public Error {
public:
    Cancelled() : Error("cancelled") {}
};

// Fails with Cancelled once a stop has been asked for.
void throw_if_stopped(const std::stop_token& stop);

// Waits `duration`, or fails with Cancelled as soon as a stop is asked for.
void sleep_unless_stopped(std::chrono::steady_clock::duration duration, const std::stop_token& stop);

}  // namespace tarvel
