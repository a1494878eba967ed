#pragma once
// The main window: the controls panel, the status line, the result view,
// the back and forward steps and the search runner, put together. The
// parts keep their own state; the window wires them up and keeps the
// settings record and the text size.
#include <QCursor>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/keys.h"
#include "app/search.h"
#include "app/settings.h"
#include "ui/fonts.h"
#include "ui/render.h"
#include "ui/steps.h"

class QProgressDialog;
class QResizeEvent;
class QTextEdit;
class QWheelEvent;

namespace tarvel {

class AnkiActions;
class AnkiButton;
class ControlsPanel;
class FlashcardExport;
class HistoryDialog;
class KeyKeeper;
class ProvisionalView;
class SearchRunner;
class StatusLine;
struct ProgramState;

// The window's title, with the dictionary site's display name.
QString window_title();

// The window's first size for a screen of this size.
QSize initial_window_size(QSize screen);

// What a test may put in place of the real thing.
struct WindowOptions {
    // The screen size; the primary screen's when absent.
    std::optional<QSize> screen;
    // The credential store; the desktop's own when absent.
    std::shared_ptr<KeyStore> keys;
    // Text widths for table columns; Qt's font metrics when absent.
    Measure measure;
    // Asks where to save the received page; an empty answer cancels. The
    // save-file dialog when absent.
    std::function<QString(QWidget* parent)> ask_save_path;
    // Asks a yes-or-no question before something is removed; a message box
    // when absent.
    std::function<bool(QWidget* parent, const QString& question)> confirm;
    // Asks where to write flashcards; an empty answer cancels, a name
    // ending in ".csv" gives CSV, any other Anki's format. The save-file
    // dialog when absent.
    std::function<QString(QWidget* parent)> ask_export_path;
    // Loads the dictionary of word forms in the background once the window
    // is shown and idle, so that the first search that needs it finds it.
    bool preload_forms = true;
    // The settings and services the window shares with the popup; when
    // absent, its own, read at once (with `keys`).
    std::shared_ptr<ProgramState> state;
};

class MainWindow : public QWidget {
public:
    explicit MainWindow(WindowOptions options = {});
    // Stops the search in flight and any flashcard export.
    ~MainWindow() override;

    // Writes the settings record to the settings file; a failure is said in
    // the status line (at the end of a search under way).
    bool save_conf();
    // Copies the controls into the settings record, stores or removes the
    // remembered keys, and writes the file.
    void save_settings();
    const Settings& settings() const { return settings_; }

    // Searches the word in the entry (nothing when it is blank, or when it
    // is the word of the search under way; another word stops that search).
    void run_search();
    // Puts `word` in the entry and searches it, stopping the search under
    // way: a word followed, handed over, copied or chosen from a list.
    void search_for(const std::string& word);
    // Stops the search under way for real; the window is idle at once.
    void cancel_search();
    // Shows a result searched elsewhere (in the popup) from memory, as a
    // step of its own, stopping the search under way; nothing is asked of
    // the site.
    void show_from_memory(SearchResult result);
    bool busy() const;
    // The options the controls give a search now, and those of the last search started.
    SearchOptions search_options() const;
    const SearchOptions& last_options() const;
    // The result shown, or null.
    const SearchResult* last_result() const;
    // Writes the last page received from the dictionary to a chosen file.
    void save_raw();
    // Whether the "クリップボードを監視" option is on.
    bool watching_clipboard() const;

    // Searches what the shown text `word` leads to: its target in the
    // page's word links, else the word itself without stress marks.
    void follow(const QString& word);
    // The Ukrainian word of the view under `pos` (the view's viewport
    // coordinates) as shown, or an empty string.
    QString view_word_at(QPoint pos) const;

    // Going back or forward shows a step's result again from memory, where
    // it was scrolled to.
    void go_back();
    void go_forward();
    bool can_go_back() const { return steps_.can_go_back(); }
    bool can_go_forward() const { return steps_.can_go_forward(); }
    std::size_t step_count() const { return steps_.size(); }

    // Shows the history of the words looked up (the library's).
    void open_history();
    HistoryDialog* history_dialog() const { return history_; }

    // Shows the article of a result found in the text read, from its kept
    // page (without the network), scrolled to the sense that matched.
    void show_found(const FindHit& hit);
    // Stars the headword shown, or takes its star off (Ctrl+D).
    void toggle_star();
    // Reads the shown headword's star again after it changed elsewhere (the
    // popup's star), with the history dialog's column.
    void refresh_star();
    // Told after the window's star changed a word's star.
    std::function<void()> star_changed;

    // Writes flashcards of `words` to a file asked for, on a worker thread
    // with a progress dialog whose cancel stops it; the end is said in the
    // status line. One export at a time.
    void export_flashcards(const std::vector<std::string>& words);
    bool exporting() const;
    QProgressDialog* export_progress() const;

    // Clamps the text size and applies it to every font, the size label and
    // the settings file; redraws word-form tables 50 ms later.
    void apply_size();
    void bump(int d);
    // One step per wheel event: up makes the text larger.
    void on_wheel(const QWheelEvent& e);

    ResultView& view() { return *view_; }
    int text_size() const { return size_; }
    const TextFonts& fonts() const { return fonts_; }
    const std::array<QFont, 4>& ui_fonts() const { return ui_fonts_; }
    const std::vector<std::string>& codes() const;

    // The shown result to Anki (Ctrl+Shift+A, the "＋Anki" button), and the
    // small dialog of its settings.
    AnkiActions& anki() { return *anki_; }
    void open_anki_settings();

    // Plain text in the status line.
    void set_status(const QString& text);
    StatusLine& status_line() { return *status_; }
    SearchRunner& runner() { return *runner_; }
    // Whether the dictionary of word forms is still loading.
    bool forms_loading() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    // The block of controls as tall as it needs, up to half the window.
    void fit_controls();
    void connect_commands();
    void install_bindings();
    void install_navigation();
    void set_busy(bool busy);
    void install_anki(std::shared_ptr<KeyStore> store);
    void show_result(SearchResult result);
    void fin();
    // Says `text` in the status line now, or after the search under way.
    void notice(const QString& text);

    void show_step(std::size_t index);
    // Shows the step now shown, scrolled to `scroll`.
    void show_shown_step(double scroll);
    // The library's parts of the window (library_parts.cpp): the star, the
    // index of pages kept before it existed, the way to a found sense.
    void install_library_parts();
    void start_indexing();
    // What follows a result shown: its headword's star, and the sense to
    // scroll to when it was opened from a search in the text read.
    void after_result(const SearchResult& result);
    void update_navigation();
    // Handles what the window does with the pointer and the keys for
    // following words and going back and forward; true when consumed.
    bool navigation_event(QObject* watched, QEvent* event);
    bool view_event(QEvent* event);
    void update_view_cursor(QPoint pos, Qt::KeyboardModifiers modifiers);

    WindowOptions options_;
    std::shared_ptr<ProgramState> state_;
    Settings& settings_;
    int size_ = DEFAULT_SIZE;
    TextFonts fonts_;
    std::array<QFont, 4> ui_fonts_;

    ControlsPanel* controls_ = nullptr;
    StatusLine* status_ = nullptr;
    QTextEdit* txt_ = nullptr;
    std::unique_ptr<ResultView> view_;
    std::unique_ptr<ProvisionalView> provisional_;
    Steps steps_;
    KeyKeeper* keys_ = nullptr;
    SearchRunner* runner_ = nullptr;
    HistoryDialog* history_ = nullptr;
    FlashcardExport* export_ = nullptr;
    AnkiActions* anki_ = nullptr;
    AnkiButton* anki_button_ = nullptr;
    std::shared_ptr<KeyStore> anki_keys_;  // where the dialog keeps AnkiConnect's key
    bool preload_started_ = false;
    // Stops the indexing of old pages when the window goes.
    std::stop_source index_stop_;
    // Where the result of search `search` is to be scrolled to.
    struct Jump {
        unsigned search = 0;
        std::string headword;
        std::string sense;
    };
    std::optional<Jump> jump_;

    // The view's cursor while no search is under way.
    QCursor idle_cursor_;
    // Where the left button went down on the view, and the link there.
    QPoint press_pos_;
    QString press_link_;
};

}  // namespace tarvel
