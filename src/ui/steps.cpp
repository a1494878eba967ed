/*
 * Keeps the results shown in a list where at_ marks the current step, and stores scroll positions
 * as the reader moves off a step.
 */
#include "ui/steps.h"

namespace tarvel {

void Steps::leave(unsigned search, double scroll) {
    if (!steps_.empty() && steps_[at_].search != search) steps_[at_].scroll = scroll;
}

void Steps::add(SearchResult result, unsigned search, std::optional<double> scroll) {
    if (!steps_.empty()) {
        // A further result of the same search is swapped in place, leaving its scroll and the
        // steps ahead untouched.
        if (steps_[at_].search == search) {
            steps_[at_].result = std::move(result);
            return;
        }
        if (scroll) steps_[at_].scroll = *scroll;
        // A new search after going back: the steps ahead are gone.
        steps_.resize(at_ + 1);
    }
    steps_.push_back({std::move(result), 0.0, search});
    at_ = steps_.size() - 1;
}

const Steps::Step& Steps::go(std::size_t index, double scroll) {
    steps_[at_].scroll = scroll;
    at_ = index;
    return steps_[at_];
}

}  // namespace tarvel
