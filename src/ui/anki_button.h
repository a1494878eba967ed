#pragma once
// One click to Anki: the shown result's notes added through AnkiConnect
// off the UI thread, whether Anki has them already asked after each result,
// and a button ("＋Anki", "Anki にあり") that any part of the window showing
// a result can put up. Nothing about Anki is said while it is not running
// until the reader asks.
#include <QObject>
#include <QString>
#include <Qt>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

#include "app/anki.h"
#include "app/search.h"
#include "ui/worker.h"

class QToolButton;

namespace tarvel {

// What the window knows of a result's notes in Anki.
enum class AnkiState {
    Unknown,  // not asked yet, or Anki not reached
    Absent,   // Anki lacks at least one of them
    Present,  // Anki has every one
};

// The actions on a result: add its notes, open them in Anki's browser, ask
// whether Anki has them. Work runs on worker threads; what comes back is
// told through the callbacks, on the UI thread. Work asked for before the
// remembered keys have come starts once they have, with AnkiConnect's key.
class AnkiActions : public QObject {
public:
    // `services`: the library where notes wait, the translator of their
    // examples. `keys`: where the target's key comes from (null: the
    // target's own key).
    AnkiActions(SearchServices services, AnkiTarget target, std::shared_ptr<ArrivingKeys> keys,
                QObject* parent = nullptr);
    // Stops the work in flight; nothing of it is told afterwards.
    ~AnkiActions() override;

    // A click or the shortcut: opens Anki's browser on the notes when Anki
    // has them all (as last asked), else adds them. With Duplicates::Allow
    // (Shift+click) it adds them all the same.
    void activate(const SearchResult& result, Duplicates duplicates = Duplicates::Refuse);
    // Adds the result's notes (the waiting ones go first); the outcome is said.
    void add(const SearchResult& result, Duplicates duplicates = Duplicates::Refuse);
    // Asks whether Anki has the result's notes, delivering the waiting ones
    // first; a new result's check stops the one before. Silent when Anki
    // cannot be reached.
    void check(const SearchResult& result);
    // Delivers the waiting notes, when any wait (the window's start).
    void deliver_waiting();
    // Decks and note types for the settings, or why they are not known.
    void fetch_names(
        std::function<void(std::vector<std::string> decks, std::vector<std::string> note_types, QString failure)> done);

    // New settings: later work goes to the new target, and nothing more of
    // the old one's check is heard.
    void set_target(AnkiTarget target);
    const AnkiTarget& target() const { return link_->target(); }

    AnkiState state_of(const SearchResult& result) const;
    // An add or a browse under way.
    bool busy() const { return busy_; }
    // Notes waiting in the library, as last counted.
    std::int64_t waiting() const { return waiting_; }
    // `status` with the waiting notes said after it, while any wait.
    SearchStatus with_waiting(SearchStatus status) const;

    // Calls `fn` whenever the state of a result or busy() changes.
    void on_changed(std::function<void()> fn);

    // The engine and keys that translate a note's examples when the rows
    // shown lack them.
    std::function<TranslateSettings()> translation;
    // What the reader asked for came to this (an add, a browse).
    std::function<void(const QString& text)> said;
    // Waiting notes went to Anki without being asked for now.
    std::function<void(const QString& text)> delivered;

private:
    // Work on the link of the moment it starts.
    using LinkWork =
        std::function<void(const std::shared_ptr<AnkiLink>& link, const std::stop_token& stop, const Post& post)>;
    // Starts `work` on a worker thread once the keys are here, unless
    // stopped by then; `failed` when no thread can be started.
    void start(LinkWork work, std::stop_token stop, std::function<void(const std::system_error& e)> failed);
    // Starts `work` as the one busy action; when no thread can be started,
    // says so and is no longer busy.
    void start_busy_work(LinkWork work);
    void keys_arrived(const std::string& key);
    void browse(const SearchResult& result);
    void counted(std::int64_t waiting);
    void tell_changed();

    SearchServices services_;
    std::shared_ptr<AnkiLink> link_;
    bool keys_here_ = false;
    bool target_set_ = false;  // by set_target, before the keys came
    std::vector<std::function<void()>> after_keys_;
    // The keys of the result last checked and what Anki has of them.
    std::vector<std::string> checked_keys_;
    AnkiPresence presence_;
    bool busy_ = false;
    std::int64_t waiting_ = 0;
    std::vector<std::function<void()>> changed_;
    std::stop_source check_stop_;
    std::stop_source work_stop_;
};

// A tool button bound to the actions for the result `shown` gives: it reads
// "＋Anki" or "Anki にあり", a click activates, Shift+click adds anyway, and
// its menu opens the settings.
class AnkiButton : public QObject {
public:
    AnkiButton(QToolButton* button, AnkiActions& actions, std::function<const SearchResult*()> shown,
               std::function<void()> open_settings);
    // Reads the state of the result shown again.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* button_;
    // Those of the press or key that clicked the button.
    Qt::KeyboardModifiers modifiers_;
    AnkiActions& actions_;
    std::function<const SearchResult*()> shown_;
};

// The button's texts.
inline constexpr const char* ANKI_ADD_TEXT = "＋Anki";
inline constexpr const char* ANKI_PRESENT_TEXT = "Anki にあり";

}  // namespace tarvel
