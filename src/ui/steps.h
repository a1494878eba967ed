#pragma once
// Back and forward: every search that shows a result is a step, kept with
// where the reader had scrolled it to. A plain model, without a window.
#include <cstddef>
#include <optional>
#include <vector>

#include "app/search.h"

namespace tarvel {

class Steps {
public:
    struct Step {
        SearchResult result;
        double scroll = 0;    // where the reader left it, as a fraction
        unsigned search = 0;  // the search that showed it
    };

    // Search `search` is about to replace the view: the step shown keeps
    // `scroll`, unless it is that search's own.
    void leave(unsigned search, double scroll);
    // The result of search `search` becomes the step shown. A result the
    // same search showed already replaces its step; otherwise the step
    // shown keeps `scroll` when given, and the steps ahead of it are gone.
    void add(SearchResult result, unsigned search, std::optional<double> scroll);
    // Shows step `index` (it must exist), the step shown keeping `scroll`.
    const Step& go(std::size_t index, double scroll);

    bool can_go_back() const { return !steps_.empty() && at_ > 0; }
    bool can_go_forward() const { return at_ + 1 < steps_.size(); }
    std::size_t size() const { return steps_.size(); }
    std::size_t at() const { return at_; }
    // The step shown, or null when there is none yet.
    const Step* shown() const { return steps_.empty() ? nullptr : &steps_[at_]; }

private:
    std::vector<Step> steps_;
    std::size_t at_ = 0;
};

}  // namespace tarvel
