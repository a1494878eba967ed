#pragma once
// The main window: two tabs, "辞書" with the controls panel above a result
// pane, the history of the words looked up and the export of flashcards,
// and "文章", the reader of whole texts. The parts keep their
// own state; the window wires them up and keeps the settings record.
#include <QSize>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/keys.h"
#include "app/search.h"
#include "app/settings.h"
#include "ui/fonts.h"
#include "ui/render.h"

class QProgressDialog;
class QResizeEvent;
class QTabWidget;
class QToolButton;

namespace tarvel {

class ControlsPanel;
class KeyKeeper;
class LibraryParts;
class ReaderTab;
class ResultPane;
class StartView;
class SpeechOutput;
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
    // What says words (the popup's too); espeak-ng and the desktop's sound
    // output when absent.
    std::shared_ptr<SpeechOutput> voice;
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
    // The options the controls give a search now.
    SearchOptions search_options() const;
    // Whether the "クリップボードを監視" option is on.
    bool watching_clipboard() const;

    // The result view, its steps, its search, its status line and its text
    // size (whose keys hold for the whole program).
    ResultPane& pane() { return *pane_; }
    // What the view shows while it has nothing; its open_text_requested opens a text.
    StartView& start_view() { return *start_; }
    // The star, the history of the words looked up and the export of
    // flashcards.
    LibraryParts& library() { return *library_; }

    // The small dialog of Anki's settings.
    void open_anki_settings();
    // "画面から" and Control+Shift+O: reading a screen area, which the program does.
    std::function<void()> read_screen;

    // The "文章" tab, the reader of whole texts; brought to the front.
    ReaderTab& reader() { return *reader_; }
    void show_reader();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    // The "辞書" tab's controls, status and result; the "文章" tab.
    QWidget* build_dictionary();
    // The block of controls as tall as it needs, up to half the window.
    void fit_controls();
    // What the controls and the pane ask for.
    void connect_controls();
    // The window's own keys, and those of the text size (zoom.cpp).
    void install_keys();
    // The interface fonts, the size controls and the settings file follow
    // the text size `n`.
    void follow_text_size(int n);
    // The pane's "＋Anki", and the notes that waited for the window.
    void attach_anki(QToolButton* anki_button);
    // Shows the article of a result found in the text read, from its kept
    // page (without the network), scrolled to the sense that matched.
    void show_found(const FindHit& hit);
    void save_raw();
    // Says `text` in the status line now, or after the search under way.
    void notice(const QString& text);

    WindowOptions options_;
    std::shared_ptr<ProgramState> state_;
    Settings& settings_;
    std::array<QFont, 4> ui_fonts_;

    ControlsPanel* controls_ = nullptr;
    ResultPane* pane_ = nullptr;
    LibraryParts* library_ = nullptr;
    StartView* start_ = nullptr;  // shown while the view is empty
    QTabWidget* tabs_ = nullptr;
    ReaderTab* reader_ = nullptr;
    KeyKeeper* keys_ = nullptr;
    bool preload_started_ = false;
};

}  // namespace tarvel
