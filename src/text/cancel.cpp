#include "text/cancel.h"

#include <condition_variable>
#include <mutex>

namespace tarvel {

void throw_if_stopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw Cancelled();
}

void sleep_unless_stopped(std::chrono::steady_clock::duration duration, const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // Nobody notifies: only a stop ends the wait early.
    wake.wait_for(lock, stop, duration, [] { return false; });
    throw_if_stopped(stop);
}

}  // namespace tarvel
