#pragma once
// The article of a search under way, shown before its translations have
// all come: the view it replaced is kept, to come back should the search
// end without its result (cancelled, or failed on the way).
#include <vector>

#include "view/rows.h"

class QTextEdit;

namespace tarvel {

class ResultView;

class ProvisionalView {
public:
    ProvisionalView(ResultView& view, QTextEdit& text);

    // The search's first content replaces the view.
    void show(const std::vector<ViewRow>& rows);
    // Its rows again as translations arrive, filled in place.
    void fill(const std::vector<ViewRow>& rows);
    bool shown() const { return shown_; }
    // The search showed its result: what it replaced is let go.
    void keep();
    // The search ended without one: the view it replaced comes back, as if
    // it had never begun.
    void restore();

private:
    ResultView& view_;
    QTextEdit& text_;
    bool shown_ = false;
    std::vector<ViewRow> earlier_rows_;
    double earlier_scroll_ = 0.0;
    bool earlier_blank_ = true;
};

}  // namespace tarvel
