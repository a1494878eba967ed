#pragma once
// The look-up popup: a small frameless window next to the pointer that
// shows a word's result where the reader reads, and goes with Escape. It
// stays above other windows and takes the keyboard focus, so that Escape
// and its keys reach it and nothing underneath. Its body is a result pane
// with a text size of its own; links and words are followed inside it, with
// back and forward steps of its own. A click elsewhere or
// a change of focus closes it unless it is pinned; closing it stops its
// search. Its searches use the program's services and count in the
// history like any other.
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/search.h"
#include "ui/render.h"

namespace tarvel {

class ResultPane;
struct ProgramState;

namespace detail {
class PopupDrag;
class PopupHeader;
}  // namespace detail

// The header's title: the word being searched, else the headword shown (the
// word itself when nothing was found).
QString popup_title(const SearchResult* shown, const std::string& searching);

class Popup : public QWidget {
public:
    // `options` gives each search its options (the window's controls when
    // there is a window, else the settings).
    Popup(std::shared_ptr<ProgramState> state, std::function<SearchOptions()> options, Measure measure = {});
    // Stops the search in flight.
    ~Popup() override;

    // Shows the popup at the pointer, or where it is when it is pinned and
    // open, and looks `word` up in it, stopping the search under way.
    void look_up(const std::string& word);
    // Shows the popup at the pointer with `text` in its status line and no
    // word looked up.
    void say(const QString& text);
    // The popup's place for the pointer where it is now (centred on the
    // screen where the desktop places windows itself).
    QRect place_for_pointer() const;

    // Closes it and stops its search; its steps go, and the pin.
    void close_popup();
    bool pinned() const;
    void set_pinned(bool pinned);

    // "ウィンドウで開く": the result shown goes to the main window from
    // memory (a search under way goes there as a word to search), and the
    // popup closes.
    void open_in_window();
    std::function<void(const SearchResult& result)> show_in_window;
    std::function<void(const std::string& word)> search_in_window;
    // Told once the popup has closed.
    std::function<void()> closed;

    // Places in the header, left of "ウィンドウで開く", for the ▶ that says
    // the headword, the library's "★" and "＋Anki"; empty and hidden until
    // a widget is put there.
    enum class HeaderPlace { Speak, Star, Anki };
    void put_in_header(HeaderPlace place, QWidget* widget);

    // The result view, its steps and its search, and its text size (kept in
    // the settings: Control with the wheel, plus, minus and zero).
    ResultPane& pane() { return *pane_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void open_at(const QRect& place);
    void update_header();
    void keep_size();
    // Writes the settings file; a failure is said in the status line.
    void keep_settings();
    // The header and the status follow the text size `n`, kept in the
    // settings.
    void follow_text_size(int n);

    std::shared_ptr<ProgramState> state_;
    std::function<SearchOptions()> options_;

    detail::PopupHeader* header_ = nullptr;
    detail::PopupDrag* drag_ = nullptr;
    ResultPane* pane_ = nullptr;

    // Whether it has had the focus since it was shown: only then does losing
    // it close the popup.
    bool was_active_ = false;
};

}  // namespace tarvel
