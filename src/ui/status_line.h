#pragma once
// The status line: a row of its own as wide as the window, wrapped so that
// all of it can be read; a search's status with its suggestions as links,
// and notices that wait for the end of a search under way.
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/status.h"

class QLabel;

namespace tarvel {

// The status as rich text: every piece escaped, each suggestion a link
// that suggestion_of_link reads back.
QString status_html(const SearchStatus& status);
std::optional<std::string> suggestion_of_link(const QString& link);

class StatusLine : public QWidget {
public:
    explicit StatusLine(QWidget* parent = nullptr);

    // A search's status: plain text, or rich text when it offers words to search.
    void show_status(const SearchStatus& status);
    void set_text(const QString& text);
    QString text() const;

    // While busy, a notice waits, to be said after the status that ends the
    // search, in "（…）"; otherwise it is said at once.
    void notice(const QString& text);
    void set_busy(bool busy);

    // A suggestion's link was clicked.
    std::function<void(const std::string& word)> on_suggestion;
    // The text changed (it may need another line).
    std::function<void()> on_change;

    // The height for `width`, at most a quarter of `window_height` (at least
    // a line): in a window too low, the tooltip holds the whole text.
    int fitted_height(int width, int window_height) const;

private:
    void changed();

    QLabel* label_ = nullptr;
    bool busy_ = false;
    QString pending_;
};

}  // namespace tarvel
