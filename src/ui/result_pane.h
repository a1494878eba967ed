#pragma once
// A search's result wherever one is shown (the main window, the look-up
// popup): the text view and the status line, the back and forward steps,
// the search runner and what its searches tell, the clicks that follow links
// and words, the text size, and the star and "＋Anki" of the result shown.
// The place that holds a pane lays its two widgets out and says where a
// followed word goes; everything about one search stays in here.
#include <QCursor>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/anki.h"
#include "app/search.h"
#include "ui/render.h"
#include "ui/steps.h"

class QTextEdit;
class QToolButton;
class QWidget;

namespace tarvel {

class AnkiActions;
class AnkiButton;
class ProvisionalView;
class SearchRunner;
class SpeechParts;
class StarButton;
class StatusLine;
class TextZoom;
class SpeechOutput;

class ResultPane : public QObject {
public:
    // Where a result is to be scrolled to: the article `headword`, at its
    // sense numbered `sense` when it has one.
    struct Sense {
        std::string headword;
        std::string sense;
    };

    // The view is named `view_name`; `host` is the window the pane sits in,
    // whose keys (back, forward, and those of what attaches) work over it.
    ResultPane(SearchContext context, int text_size, Measure measure, const QString& view_name, QWidget* host);
    ~ResultPane() override;

    // Searches `word`, stopping the search under way; its result scrolls to
    // `sense` when given.
    void search(const std::string& word, const SearchOptions& options, std::optional<Sense> sense = {});
    // Stops the search under way: the view it replaced comes back, `said`
    // shows when given, and the pane is idle at once.
    void cancel(std::optional<SearchStatus> said = {});
    bool busy() const;
    // The word of the search under way, or of the result shown.
    std::string word() const;
    // A result searched elsewhere becomes a step of its own, shown at its top.
    void show_from_memory(SearchResult result);
    // No steps, an empty view and status: a fresh start.
    void clear();
    // Goes `by` steps back (negative) or forward, the steps left keeping
    // where they were scrolled to; nothing when there is no such step.
    void go(int by);
    const Steps& steps() const { return steps_; }
    // The result shown, or null.
    const SearchResult* shown() const { return steps_.shown() ? &steps_.shown()->result : nullptr; }

    // The text size of the view, and its fonts.
    TextZoom& zoom() const { return *zoom_; }

    // The star of the headword shown (Ctrl+D over the host), and "＋Anki"
    // for the result shown (Ctrl+Shift+A): attached once, wherever the pane
    // is; the host tells their failures and outcomes.
    void attach_star(StarButton* star);
    AnkiActions& attach_anki(QToolButton* button, AnkiTarget target, std::function<void()> open_settings);
    // Null until "＋Anki" is attached.
    AnkiActions* anki() const { return anki_; }

    // Hearing the result shown through `voice`: ▶, Alt+P over the host,
    // Alt+click and the context menu on the view. Attached once.
    SpeechParts& attach_speech(std::shared_ptr<SpeechOutput> voice);
    // Null until speech is attached.
    SpeechParts* speech() const { return speech_; }

    // Told whenever the result shown changes (null: none).
    void watch(std::function<void(const SearchResult* shown)> watcher);
    // Where a followed link or word, or a suggestion, is searched.
    std::function<void(const std::string& word)> go_to;
    // A search began or ended.
    std::function<void(bool busy)> busy_changed;
    // A result became a new step (a search's, or one from elsewhere).
    std::function<void(const SearchResult& result)> added;
    // A result kept in memory is shown again (a step, or one from elsewhere).
    std::function<void(const SearchResult& result)> recalled;

    ResultView& view() { return *view_; }
    QTextEdit* text_edit() const { return txt_; }
    StatusLine& status_line() const { return *status_; }
    SearchRunner& runner() const { return *runner_; }

private:
    void show_result(SearchResult result);
    // Shows the step now shown, scrolled to `scroll`.
    void show_step(double scroll);
    void set_busy(bool busy);
    void changed();
    void follow(const QString& word);

    QWidget* host_;
    TextZoom* zoom_;
    QTextEdit* txt_ = nullptr;
    StatusLine* status_ = nullptr;
    std::unique_ptr<ResultView> view_;
    std::unique_ptr<ProvisionalView> provisional_;
    Steps steps_;
    SearchRunner* runner_ = nullptr;
    AnkiActions* anki_ = nullptr;
    SpeechParts* speech_ = nullptr;
    std::vector<std::function<void(const SearchResult*)>> watchers_;
    // Where the result of search number `sense_search` is scrolled to.
    std::optional<Sense> sense_;
    unsigned sense_search_ = 0;
    // The view's cursor while no search is under way.
    QCursor idle_cursor_;
};

}  // namespace tarvel
