/*
 * Ties the star button, the history dialog and the flashcard export to one result pane, and has a
 * worker index the kept pages. The star and the export are made with the object, the history
 * dialog at its first opening, after which it is kept. A star changed in the button reloads a
 * visible history, and one changed in the history refreshes the button. The worker reports to the
 * status line through posted closures and is told to stop by index_stop_.
 */
#include "ui/library_parts.h"

#include <QLineEdit>
#include <chrono>
#include <exception>
#include <system_error>

#include "app/error_log.h"
#include "app/fulltext.h"
#include "app/library.h"
#include "text/cancel.h"
#include "ui/flashcards.h"
#include "ui/history_dialog.h"
#include "ui/result_pane.h"
#include "ui/search_runner.h"
#include "ui/star_button.h"
#include "ui/status_line.h"
#include "ui/worker.h"

namespace tarvel {

// The base is initialised before the members, so window.widget is read before `window` is moved
// from; the body must use window_.
LibraryParts::LibraryParts(Window window, ResultPane& pane)
    : QObject(window.widget), window_(std::move(window)), pane_(pane) {
    star_ = new StarButton;
    attach_star();
    export_ = new FlashcardExport(pane_.runner().services(), window_.widget);
    export_->ask_path = window_.ask_export_path;
    export_->notice = [this](const QString& text) { pane_.status_line().notice(text); };
    start_indexing();
}

// Only asks: nothing here waits for the worker, which sees the request through its token.
LibraryParts::~LibraryParts() { index_stop_.request_stop(); }

void LibraryParts::attach_star() {
    star_->on_change = [this](const std::string&, bool) {
        reload_history();
        if (star_changed) star_changed();
    };
    star_->on_failure = [this](const QString& text) { pane_.status_line().notice(text); };
    pane_.attach_star(star_);
}

void LibraryParts::refresh_star() {
    star_->refresh();
    reload_history();
}

// A hidden dialog is skipped without loss, since open_history() reloads it before showing it.
void LibraryParts::reload_history() {
    if (history_ && history_->isVisible()) history_->reload();
}

void LibraryParts::open_history() {
    const SearchServices& services = pane_.runner().services();
    if (!services.library) {
        pane_.status_line().set_text(services.library_note.empty() ? QStringLiteral("履歴を開けません")
                                                                   : QString::fromStdString(services.library_note));
        return;
    }
    if (history_ != nullptr) {
        history_->reload();
    } else {
        make_history();
    }
    history_->show();
    history_->raise();
    history_->activateWindow();
    history_->filter()->setFocus();
}

// The settings and search options are read when an export starts, so changes made while the dialog
// exists count for the next export.
void LibraryParts::make_history() {
    history_ =
        new HistoryDialog(pane_.runner().services().library, window_.confirm, window_.search_for, window_.widget);
    history_->set_export([this](const std::vector<std::string>& words) {
        ExportOptions options;
        options.deck = window_.settings->anki_deck;
        options.note_type = window_.settings->anki_note_type;
        options.search = window_.search_options();
        options.interval = window_.settings->export_interval;
        export_->start(words, options, history_->isVisible() ? static_cast<QWidget*>(history_) : window_.widget);
    });
    history_->set_show_found(window_.show_found);
    history_->set_star_changed([this](const std::string&, bool) { star_->refresh(); });
}

// The worker's copies of the shared pointers keep the library and the translator alive while it
// runs.
void LibraryParts::start_indexing() {
    const std::shared_ptr<Library> library = pane_.runner().services().library;
    if (!library || library->read_only()) return;
    const std::shared_ptr<Translator> translator = pane_.runner().services().translator;
    Work work = [this, library, translator](const std::stop_token& stop, const Post& post) {
        if (library->pages_to_index() == 0) return;
        // Said only when it takes long enough to be noticed.
        const auto start = std::chrono::steady_clock::now();
        bool told = false;
        auto progress = [&](std::size_t done, std::size_t total) {
            // Once one report has passed, the later ones pass too: a run done in 0.8 s says
            // nothing, while a call at 1.2 s is shown and earns the closing notice.
            if (!told && std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) return;
            told = true;
            post([this, done, total] {
                // Tested when the closure runs, not when it is posted, so that progress does not
                // overwrite the status of a search begun meanwhile.
                if (!pane_.busy()) {
                    pane_.status_line().set_text(QStringLiteral("本文の索引を作成中… %1/%2").arg(done).arg(total));
                }
            });
        };
        try {
            const std::size_t done = index_kept_pages(*library, *translator, progress, stop);
            if (told) {
                post([this, done] {
                    pane_.status_line().notice(QStringLiteral("本文の索引を作成しました（%1 ページ）").arg(done));
                });
            }
        } catch (const Cancelled&) {
        } catch (const std::exception& e) {
            if (stop.stop_requested()) return;
            // The pages left are indexed at the next start.
            append_log_line("full-text index: " + failure_text(e));
            post([this] {
                pane_.status_line().notice(
                    QStringLiteral("本文の索引を作成できませんでした（詳細は tarvel_ja_error.log）"));
            });
        }
    };
    // A thread that cannot be started would otherwise make the constructor fail; the window does
    // without the index instead.
    try {
        start_work(*this, std::move(work), index_stop_.get_token());
    } catch (const std::system_error& e) {
        append_log_line(std::string("full-text index not started: ") + e.what());
    }
}

}  // namespace tarvel
