#pragma once
// The star of one headword: a toggle that stars the word in the library or
// takes its star off, "★" when it is starred and "☆" when not. Anything
// that shows a headword can hold one (the window's search row, a popup's
// header): it knows only the library and the headword it is given.
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "ui/widgets.h"

namespace tarvel {

class Library;

class StarButton : public CharButton {
public:
    explicit StarButton(QWidget* parent = nullptr);

    // Where the stars are kept; without one the button is off. A library
    // open read-only shows the star without changing it.
    void set_library(std::shared_ptr<Library> library);
    // The headword shown, as shown (stress marks and a homonym's number
    // included); empty when none is shown.
    void set_headword(const std::string& headword);
    const std::string& headword() const { return headword_; }
    bool starred() const { return starred_; }

    // Stars the headword, or takes its star off: what a click does.
    void toggle_star();
    // Reads the headword's star again, after it changed elsewhere.
    void refresh();

    // Told after each change: the word starred or unstarred (as the
    // history knows it) and whether it is starred now.
    std::function<void(const std::string& word, bool starred)> on_change;
    // Told when the library could not be read or written.
    std::function<void(const QString& text)> on_failure;

private:
    void show_state();

    std::shared_ptr<Library> library_;
    std::string headword_;
    bool starred_ = false;
};

}  // namespace tarvel
