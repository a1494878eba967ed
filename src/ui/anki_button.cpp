/*
 * Runs the add, browse, check, delivery and name-listing jobs against Anki on worker threads and
 * keeps a button in step with them. Each public action copies what it needs into a work lambda and
 * hands it to start, which holds it back until the keys are known. The lambda calls only the link
 * it is given and passes its results back through post. Members are touched in the posted lambdas,
 * not in the worker body, and new work has to keep to that. The posted lambdas update
 * checked_keys_, presence_, busy_ and waiting_, then call tell_changed, on which AnkiButton reads
 * the state again.
 */
#include "ui/anki_button.h"

#include <QEvent>
#include <QInputEvent>
#include <QMenu>
#include <QToolButton>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>

#include "app/error_log.h"
#include "text/cancel.h"
#include "ui/qt_text.h"

namespace tarvel {

namespace {

// Empty for any outcome but Found, which state_of reads as Unknown and check takes as nothing to
// ask.
std::vector<std::string> keys_of(const SearchResult& result) {
    if (result.outcome != SearchOutcome::Found) return {};
    return note_keys(result.articles);
}

// The result's notes. Rows shown without the examples' translations are
// made again as a note wants them, through the translator (mostly its cache).
std::vector<Note> notes_for(const SearchResult& result, const SearchServices& services,
                            const TranslateSettings& translation, const std::stop_token& stop) {
    // Rows that already serve, or a missing translator, mean the notes are made from the rows as
    // they are. Otherwise only a copy gets new rows, so the shown result keeps its own.
    if (rows_serve_notes(result.rows) || !services.translator) return notes_of(result, result.word);
    SearchResult remade = result;
    SearchTranslator translator(*services.translator, translation, {}, stop);
    remade.rows = build_view(result.articles, translator, note_view());
    return notes_of(remade, result.word);
}

// Shared by a failed job and by a thread that could not be started, so both read alike to the
// reader.
QString failed_text(const std::exception& e) {
    return QStringLiteral("Anki に追加できませんでした: ") + qstr(failure_text(e));
}

}  // namespace

AnkiActions::AnkiActions(SearchServices services, AnkiTarget target, std::shared_ptr<ArrivingKeys> keys,
                         QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      link_(std::make_shared<AnkiLink>(std::move(target), services_.library)) {
    // Three cases: no key source, so the target's own key holds and work may start at once; keys
    // already there, taken now; keys still to come, while start queues whatever is asked.
    if (!keys) {
        keys_here_ = true;
    } else if (std::optional<RememberedKeys> here = keys->get()) {
        keys_arrived(here->anki);
    } else {
        keys->when_ready([this, post = post_to(*this)](const RememberedKeys& came) {
            post([this, key = came.anki] { keys_arrived(key); });
        });
    }
}

// Both sources are needed: checks run on check_stop_, all other jobs on work_stop_.
AnkiActions::~AnkiActions() {
    check_stop_.request_stop();
    work_stop_.request_stop();
}

void AnkiActions::keys_arrived(const std::string& key) {
    // A target set by set_target before the keys came brings its own key, which the remembered one
    // must not replace.
    if (!target_set_) {
        AnkiTarget target = link_->target();
        target.key = key;
        link_ = std::make_shared<AnkiLink>(std::move(target), services_.library);
    }
    // Set before the queue runs, so that a start called from one of these functions goes ahead at
    // once instead of joining a queue that nothing would empty again.
    keys_here_ = true;
    // The queue is moved out first, so the loop walks a list that no callback can change. The jobs
    // start in the order they were asked for.
    auto waiting = std::move(after_keys_);
    after_keys_.clear();
    for (const auto& fn : waiting) fn();
}

void AnkiActions::start(LinkWork work, std::stop_token stop, std::function<void(const std::system_error& e)> failed) {
    // link_ is read when go runs, not when it is made, so a job queued before the keys came uses
    // the link rebuilt with the key. The work then holds its own shared_ptr, and a later
    // set_target does not take the link away from it.
    auto go = [this, work = std::move(work), stop = std::move(stop), failed = std::move(failed)] {
        // A queued job may have been stopped while it waited, as when a second check replaced the
        // first before the keys came.
        if (stop.stop_requested()) return;
        try {
            start_work(*this, [work, link = link_](const std::stop_token& s, const Post& post) { work(link, s, post); },
                       stop);
        } catch (const std::system_error& e) {
            if (failed) failed(e);
        }
    };
    if (keys_here_) return go();
    after_keys_.push_back(std::move(go));
}

void AnkiActions::on_changed(std::function<void()> fn) { changed_.push_back(std::move(fn)); }

void AnkiActions::tell_changed() {
    for (const auto& fn : changed_) fn();
}

void AnkiActions::counted(std::int64_t waiting) {
    // A negative number means that the job failed before it could count, so the last known number
    // stays.
    if (waiting >= 0) waiting_ = waiting;
}

AnkiState AnkiActions::state_of(const SearchResult& result) const {
    const std::vector<std::string> keys = keys_of(result);
    // The answer counts only for the very keys last checked, in the same order. While a check
    // runs, presence_ has been emptied, so two keys face no ids and the state is Unknown rather
    // than Absent.
    if (keys.empty() || keys != checked_keys_ || presence_.ids.size() != keys.size()) return AnkiState::Unknown;
    return presence_.all_present() ? AnkiState::Present : AnkiState::Absent;
}

SearchStatus AnkiActions::with_waiting(SearchStatus status) const {
    if (waiting_ > 0) status.notes.push_back("Anki 未送信 " + std::to_string(waiting_) + " 件");
    return status;
}

void AnkiActions::activate(const SearchResult& result, Duplicates duplicates) {
    if (result.outcome != SearchOutcome::Found || busy_) return;
    // Only a state known as Present opens the browser. Unknown goes on to add, where the link gets
    // the duplicates setting and settles the matter.
    if (duplicates == Duplicates::Refuse && state_of(result) == AnkiState::Present) {
        browse(result);
    } else {
        add(result, duplicates);
    }
}

void AnkiActions::add(const SearchResult& result, Duplicates duplicates) {
    // Tested again because add can also be called directly, without activate.
    if (result.outcome != SearchOutcome::Found || busy_) return;
    // Set before tell_changed, whose listeners read busy() to disable the button.
    busy_ = true;
    tell_changed();
    const std::vector<std::string> keys = keys_of(result);
    // The result, the services and the translation settings are copied here, on the caller's
    // thread; translation() must not be called from the worker, as it is a callback into the
    // window.
    auto work = [this, keys, result, duplicates, services = services_,
                 translation = translation ? translation() : TranslateSettings{}](
                    const std::shared_ptr<AnkiLink>& link, const std::stop_token& stop, const Post& post) {
        std::optional<AnkiPresence> presence;
        // Stays -1 when adding throws, so counted leaves the earlier number alone.
        std::int64_t waiting = -1;
        try {
            const std::vector<Note> notes = notes_for(result, services, translation, stop);
            const AnkiOutcome outcome = link->add(notes, duplicates, stop);
            // Said at once; what Anki now has follows.
            post([this, text = qstr(anki_status_text(outcome)), waiting = outcome.waiting] {
                counted(waiting);
                if (said) said(text);
            });
            // When the add found Anki out of reach there is no point in asking it again.
            if (!outcome.unreachable) {
                try {
                    // A failure here is dropped, since the outcome of the add has been told
                    // already. presence stays empty and the posted lambda then keeps the state
                    // known before.
                    presence = link->presence(notes, stop);
                } catch (const AnkiUnreachable&) {
                } catch (const AnkiError&) {
                }
            }
            waiting = link->waiting_count();
        } catch (const Cancelled&) {
            // Nothing is posted, so busy_ stays set. work_stop_ is requested only by the
            // destructor, when nobody is left to read it.
            return;
        } catch (const std::exception& e) {
            // The text is made now, because the exception does not outlive its handler. Control
            // then goes on to the last post, which ends the busy state.
            post([this, text = failed_text(e)] {
                if (said) said(text);
            });
        }
        post([this, keys, presence = std::move(presence), waiting] {
            busy_ = false;
            counted(waiting);
            if (presence) {
                // Keys and presence are stored together, as state_of trusts presence_ only for the
                // keys beside it.
                checked_keys_ = keys;
                presence_ = *presence;
            }
            tell_changed();
        });
    };
    start_busy_work(std::move(work));
}

// The caller has set busy_ already. If the thread starts, the work must post a lambda that clears
// it; if not, it is cleared here.
void AnkiActions::start_busy_work(LinkWork work) {
    start(std::move(work), work_stop_.get_token(), [this](const std::system_error& e) {
        busy_ = false;
        if (said) said(failed_text(e));
        tell_changed();
    });
}

void AnkiActions::browse(const SearchResult& result) {
    const std::vector<std::int64_t> ids = presence_.all_ids();
    // This has to come before busy_ is set, since add returns at once while busy.
    if (ids.empty()) return add(result, Duplicates::Refuse);
    busy_ = true;
    tell_changed();
    auto work = [this, ids](const std::shared_ptr<AnkiLink>& link, const std::stop_token& stop, const Post& post) {
        QString text;
        bool gone = false;
        try {
            link->browse(ids, stop);
        } catch (const Cancelled&) {
            return;
        } catch (const AnkiUnreachable&) {
            // An outcome is filled in by hand so that the reader gets the same wording as after an
            // add that did not reach Anki.
            AnkiOutcome outcome;
            outcome.unreachable = true;
            outcome.waiting = link->waiting_count();
            text = qstr(anki_status_text(outcome));
            gone = true;
        } catch (const std::exception& e) {
            text = QStringLiteral("Anki のエラー: ") + QString::fromUtf8(e.what());
        }
        post([this, text, gone] {
            busy_ = false;
            // Anki gone, what it had is no longer known.
            if (gone) presence_ = {};
            // text is empty after a success: the browser opening is answer enough.
            if (!text.isEmpty() && said) said(text);
            tell_changed();
        });
    };
    start_busy_work(std::move(work));
}

void AnkiActions::check(const SearchResult& result) {
    check_stop_.request_stop();
    // A stop source that has been requested cannot be reset, so each check gets a new one.
    check_stop_ = std::stop_source();
    // The new keys are stored and the old presence dropped before listeners are told, so the
    // button never shows the previous result's state for this one. Listeners are told even when
    // there are no keys to ask about.
    checked_keys_ = keys_of(result);
    presence_ = {};
    tell_changed();
    if (checked_keys_.empty()) return;
    auto work = [this, result, keys = checked_keys_](const std::shared_ptr<AnkiLink>& link,
                                                     const std::stop_token& stop, const Post& post) {
        std::optional<AnkiPresence> presence;
        AnkiOutcome sent;
        try {
            // The notes are made from the rows as shown, without the new translation that
            // notes_for may bring in. A check follows every result and should cost little.
            presence = link->presence(notes_of(result, result.word), stop, &sent);
        } catch (const Cancelled&) {
            return;
        } catch (const std::exception&) {
            // Not running, or not answering as it should: nothing is said
            // until the reader asks.
        }
        const std::int64_t waiting = link->waiting_count();
        post([this, keys, presence = std::move(presence), sent, waiting] {
            counted(waiting);
            if (sent.delivered_waiting > 0 && delivered) delivered(qstr(anki_status_text(sent)));
            // An older check may have posted before it was stopped. Its presence is dropped when
            // the keys differ, while its count and its delivered notes are still reported, as they
            // do not depend on the result.
            if (presence && keys == checked_keys_) presence_ = *presence;
            tell_changed();
        });
    };
    // When no thread can be started, asked again after the next result.
    start(std::move(work), check_stop_.get_token(), {});
}

void AnkiActions::deliver_waiting() {
    auto work = [this](const std::shared_ptr<AnkiLink>& link, const std::stop_token& stop, const Post& post) {
        AnkiOutcome outcome;
        try {
            outcome = link->deliver_waiting(stop);
        } catch (const Cancelled&) {
            return;
        } catch (const std::exception& e) {
            // Nobody asked for this delivery, so a failure goes to the log and not to the reader.
            append_log_line("Anki: waiting notes not delivered: " + failure_text(e));
        }
        const std::int64_t waiting = link->waiting_count();
        post([this, outcome, waiting] {
            counted(waiting);
            if (outcome.delivered_waiting > 0 && delivered) delivered(qstr(anki_status_text(outcome)));
            tell_changed();
        });
    };
    // When no thread can be started, they go at the next contact.
    start(std::move(work), work_stop_.get_token(), {});
}

// done is called once, with names or with a failure text, and not at all when the work is
// cancelled. If the deck names came but the note types failed, it gets the decks together with the
// failure, so callers should look at the failure first.
void AnkiActions::fetch_names(
    std::function<void(std::vector<std::string> decks, std::vector<std::string> note_types, QString failure)> done) {
    auto work = [done](const std::shared_ptr<AnkiLink>& link, const std::stop_token& stop, const Post& post) {
        std::vector<std::string> decks, types;
        QString failure;
        try {
            decks = link->deck_names(stop);
            types = link->note_type_names(stop);
        } catch (const Cancelled&) {
            return;
        } catch (const AnkiUnreachable&) {
            failure = QStringLiteral("Anki が起動していません");
        } catch (const std::exception& e) {
            failure = QStringLiteral("Anki のエラー: ") + QString::fromUtf8(e.what());
        }
        post([done, decks = std::move(decks), types = std::move(types), failure] { done(decks, types, failure); });
    };
    start(std::move(work), work_stop_.get_token(),
          [done](const std::system_error& e) { done({}, {}, qstr(failure_text(e))); });
}

void AnkiActions::set_target(AnkiTarget target) {
    // Only the check is stopped. An add or a browse already running finishes on the old link,
    // which it holds itself.
    check_stop_.request_stop();
    target_set_ = true;
    link_ = std::make_shared<AnkiLink>(std::move(target), services_.library);
    // With no keys stored, presence from an old check that arrives late matches nothing and is
    // dropped.
    checked_keys_.clear();
    presence_ = {};
    tell_changed();
}

AnkiButton::AnkiButton(QToolButton* button, AnkiActions& actions, std::function<const SearchResult*()> shown,
                       std::function<void()> open_settings)
    : QObject(button), button_(button), actions_(actions), shown_(std::move(shown)) {
    button_->setPopupMode(QToolButton::MenuButtonPopup);
    auto* menu = new QMenu(button_);
    menu->setObjectName(QStringLiteral("anki_menu"));
    QAction* settings = menu->addAction(QStringLiteral("Anki 設定…"));
    settings->setObjectName(QStringLiteral("anki_settings_action"));
    connect(settings, &QAction::triggered, this, [open_settings = std::move(open_settings)] {
        if (open_settings) open_settings();
    });
    button_->setMenu(menu);
    button_->installEventFilter(this);
    // clicked carries no modifiers, so the handler uses those that eventFilter kept from the
    // press, release or key just before it.
    connect(button_, &QToolButton::clicked, this, [this] {
        const SearchResult* result = shown_();
        if (!result) return;
        actions_.activate(*result, modifiers_ & Qt::ShiftModifier ? Duplicates::Allow : Duplicates::Refuse);
    });
    actions_.on_changed([this] { refresh(); });
    refresh();
}

// Only takes note of the modifiers and passes the event on, so the button behaves as usual. The
// cast holds because these four event types are all input events.
bool AnkiButton::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::KeyRelease: modifiers_ = static_cast<QInputEvent*>(event)->modifiers(); break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

void AnkiButton::refresh() {
    const SearchResult* result = shown_();
    const bool found = result && result->outcome == SearchOutcome::Found;
    const bool present = found && actions_.state_of(*result) == AnkiState::Present;
    // Disabled while busy, when activate would ignore the click anyway.
    button_->setEnabled(found && !actions_.busy());
    button_->setText(QString::fromUtf8(present ? ANKI_PRESENT_TEXT : ANKI_ADD_TEXT));
    button_->setToolTip(present ? QStringLiteral("Anki で開く（Shift+クリックでもう一枚追加）")
                                : QStringLiteral("表示中の項目を Anki に追加"));
}

}  // namespace tarvel
