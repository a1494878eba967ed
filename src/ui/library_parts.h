#pragma once
// The window's parts of the learner's own library: the star of the headword
// shown, the history of the words looked up with its export of flashcards,
// and the index of the pages kept before the index existed (built in the
// background, its progress in the status line).
#include <QObject>
#include <QString>
#include <functional>
#include <stop_token>
#include <string>

#include "app/search.h"
#include "app/settings.h"

class QWidget;

namespace tarvel {

class FlashcardExport;
class HistoryDialog;
class ResultPane;
class StarButton;
struct FindHit;

class LibraryParts : public QObject {
public:
    // What the parts ask of the window they belong to.
    struct Window {
        QWidget* widget = nullptr;
        // The export's deck, note type and pace.
        const Settings* settings = nullptr;
        // Asks before something is removed from the history; a message box
        // when absent.
        std::function<bool(QWidget* parent, const QString& question)> confirm;
        // Asks where to write flashcards; the save-file dialog when absent.
        std::function<QString(QWidget* parent)> ask_export_path;
        std::function<SearchOptions()> search_options;
        // A word chosen in the history, and a result found in the text read.
        std::function<void(const std::string& word)> search_for;
        std::function<void(const FindHit& hit)> show_found;
    };

    // The star attaches to `pane`, whose status line says what the parts
    // have to say; the indexing starts at once.
    LibraryParts(Window window, ResultPane& pane);
    // Stops the indexing; the export stops with the window.
    ~LibraryParts() override;

    // The star, for the window to lay out.
    StarButton* star() const { return star_; }
    // Reads the shown headword's star again after it changed elsewhere (the
    // popup's star), with the history dialog's column.
    void refresh_star();
    // Told after this star changed a word's star.
    std::function<void()> star_changed;

    // Shows the history of the words looked up (the library's).
    void open_history();
    HistoryDialog* history_dialog() const { return history_; }
    // Reads the history again when it is open.
    void reload_history();

    // Writes flashcards of the words the history chose to a file asked for,
    // on a worker thread with a progress dialog whose cancel stops it; the
    // end is said in the status line. One export at a time.
    FlashcardExport& flashcards() { return *export_; }

private:
    void attach_star();
    void make_history();
    void start_indexing();

    Window window_;
    ResultPane& pane_;
    StarButton* star_ = nullptr;
    HistoryDialog* history_ = nullptr;
    FlashcardExport* export_ = nullptr;
    // Stops the indexing of old pages when the window goes.
    std::stop_source index_stop_;
};

}  // namespace tarvel
