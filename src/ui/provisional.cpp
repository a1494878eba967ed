/*
 * Lends the result view to an unfinished search: the first show remembers the rows, the scroll
 * position and whether the text was blank, then keep drops them or restore puts them back.
 */
#include "ui/provisional.h"

#include <QTextDocument>
#include <QTextEdit>

#include "ui/render.h"

namespace tarvel {

ProvisionalView::ProvisionalView(ResultView& view, QTextEdit& text) : view_(view), text_(text) {}

void ProvisionalView::show(const std::vector<ViewRow>& rows) {
    // Later calls must not save again, or the search's own rows would replace the earlier ones.
    if (!shown_) {
        earlier_rows_ = view_.last_rows();
        earlier_scroll_ = view_.scroll_fraction();
        earlier_blank_ = text_.document()->isEmpty();
    }
    view_.show(rows);
    shown_ = true;
}

void ProvisionalView::fill(const std::vector<ViewRow>& rows) {
    if (shown_) view_.fill(rows);
}

void ProvisionalView::keep() {
    shown_ = false;
    earlier_rows_.clear();
}

void ProvisionalView::restore() {
    if (!shown_) return;
    if (earlier_blank_) {
        view_.show({});
        text_.clear();
    } else {
        view_.show(earlier_rows_);
        view_.set_scroll_fraction(earlier_scroll_);
    }
    keep();
}

}  // namespace tarvel
