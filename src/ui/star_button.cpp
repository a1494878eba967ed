/*
 * Keeps a checkable button in step with one headword's star in the library. Setting the library or
 * the headword reads the star into starred_, and show_state paints the button from that flag. A
 * toggle writes to the library first and flips the flag once the write has returned, then tells
 * on_change, so what is shown follows what was saved.
 */
#include "ui/star_button.h"

#include <exception>

#include "app/library.h"

namespace tarvel {

StarButton::StarButton(QWidget* parent) : CharButton(QStringLiteral("☆"), 2, parent) {
    setObjectName(QStringLiteral("star_btn"));
    setCheckable(true);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    // The click is ours: the checked state always says what the library holds.
    connect(this, &QPushButton::clicked, this, [this] { toggle_star(); });
    show_state();
}

void StarButton::set_library(std::shared_ptr<Library> library) {
    library_ = std::move(library);
    refresh();
}

void StarButton::set_headword(const std::string& headword) {
    headword_ = headword;
    refresh();
}

void StarButton::refresh() {
    // Cleared before reading, so a failed read or an empty headword shows no star rather than the
    // previous word's.
    starred_ = false;
    if (library_ && !headword_.empty()) {
        try {
            starred_ = library_->starred(headword_);
        } catch (const std::exception& e) {
            if (on_failure) on_failure(QStringLiteral("星を読めませんでした: ") + QString::fromUtf8(e.what()));
        }
    }
    show_state();
}

void StarButton::toggle_star() {
    // Qt has flipped the checked state before the click arrives here, so even a refused toggle
    // repaints to put it back.
    if (!library_ || headword_.empty() || library_->read_only()) {
        show_state();
        return;
    }
    try {
        std::string word;
        if (starred_) {
            // When unstar gives no word back, the headword's key is reported in its place.
            word = library_->unstar(headword_).value_or(headword_key(headword_));
        } else {
            word = library_->star(headword_);
        }
        starred_ = !starred_;
        show_state();
        if (on_change) on_change(word, starred_);
    } catch (const std::exception& e) {
        // If the library threw, starred_ still has its old value, and this takes back the check
        // mark the click made.
        show_state();
        if (on_failure) on_failure(QStringLiteral("星を保存できませんでした: ") + QString::fromUtf8(e.what()));
    }
}

void StarButton::show_state() {
    setChecked(starred_);
    setText(starred_ ? QStringLiteral("★") : QStringLiteral("☆"));
    const bool shown = library_ && !headword_.empty();
    setEnabled(shown && !library_->read_only());
    const QString word = QString::fromStdString(headword_key(headword_));
    if (!shown) {
        setToolTip(QStringLiteral("星を付ける (Ctrl+D)"));
    } else if (library_->read_only()) {
        setToolTip(QString::fromUtf8(library_->read_only_note().data(),
                                     static_cast<qsizetype>(library_->read_only_note().size())));
    } else if (starred_) {
        setToolTip(QStringLiteral("「%1」の星を外す (Ctrl+D)").arg(word));
    } else {
        setToolTip(QStringLiteral("「%1」に星を付ける (Ctrl+D)").arg(word));
    }
}

}  // namespace tarvel
