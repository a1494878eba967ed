/*
 * Runs one search at a time on a worker thread and brings what it reports back to the handlers on
 * the UI thread. start() retires the search in flight, files the word and options under a new id
 * and hands over to launch(), at once or when the keys are ready. launch() wraps the search in a
 * closure for start_work(); whatever it reports is posted back and tested against busy_ and id_
 * first, so the worker itself leaves the runner's state alone.
 */
#include "ui/search_runner.h"

#include <optional>
#include <system_error>

#include "text/cancel.h"
#include "text/error.h"
#include "ui/worker.h"

namespace tarvel {

namespace {

// The remembered keys in place of those a search started before they came lacks.
void fill_keys(TranslateSettings& translation, const RememberedKeys& keys) {
    // A key already given in the options wins; only an empty one is replaced.
    if (translation.google_key.empty()) translation.google_key = keys.google;
    if (translation.deepl_key.empty()) translation.deepl_key = keys.deepl;
}

}  // namespace

SearchRunner::SearchRunner(SearchContext context, Handlers handlers, QObject* parent)
    : QObject(parent), context_(std::move(context)), handlers_(std::move(handlers)) {}

SearchRunner::~SearchRunner() { stop_.request_stop(); }

void SearchRunner::start(const std::string& word, const SearchOptions& options) {
    cancel();
    // With search 4 in flight, the new one becomes 5: closures of 4 still queued then fail
    // current(4), although busy_ is true again.
    const unsigned id = ++id_;
    // A stop request cannot be taken back, so each search needs a fresh source. cancel() must come
    // first, while stop_ still belongs to the old search.
    stop_ = std::stop_source();
    last_options_ = options;
    last_word_ = word;
    // Set before any wait for keys, so that cancel() also works on a search that has no thread
    // yet.
    busy_ = true;
    if (context_.keys->ready()) return launch(id);
    // Waits without a thread: the keys come through this thread's event
    // loop, and a search replaced or cancelled meanwhile is not started.
    context_.keys->when_ready([this, id, post = post_to(*this)](const RememberedKeys& keys) {
        post([this, id, keys] {
            if (!current(id)) return;
            // Filled into last_options_ itself, because launch() copies from there.
            fill_keys(last_options_.translation, keys);
            launch(id);
        });
    });
}

void SearchRunner::launch(unsigned id) {
    // Copies for the worker: a later start() overwrites the members on the UI thread while the old
    // search may still be running.
    const std::string word = last_word_;
    const SearchOptions options = last_options_;
    Work work = [this, id, word, options, services = context_.services](const std::stop_token& stop,
                                                                        const Post& post) {
        // Every closure checks on the UI thread that its search is still the current one.
        auto tell = [this, id, &post](std::function<void()> fn) {
            post([this, id, fn = std::move(fn)] {
                if (current(id)) fn();
            });
        };
        SearchProgress progress;
        progress.status = [&](const SearchStatus& status) {
            tell([this, status] {
                if (handlers_.status) handlers_.status(status);
            });
        };
        progress.page = [&](const std::string&, std::shared_ptr<const std::string> html) {
            tell([this, html = std::move(html), word] { keep_page(html, word); });
        };
        progress.content = [&](const std::vector<ViewRow>& rows) {
            tell([this, rows] {
                if (handlers_.content) handlers_.content(rows);
            });
        };
        progress.filled = [&](const std::vector<ViewRow>& rows, std::size_t, std::size_t) {
            tell([this, rows] {
                if (handlers_.filled) handlers_.filled(rows);
            });
        };
        std::optional<SearchResult> result;
        std::optional<SearchStatus> failure;
        try {
            result = tarvel::search(word, options, services, progress, stop);
        } catch (const Cancelled&) {
            return;
        } catch (const std::exception& e) {
            // A search called off has nothing more to say, not even to the log.
            if (stop.stop_requested()) return;
            failure = report_failure(word, e, options);
        } catch (...) {
            if (stop.stop_requested()) return;
            failure = report_failure(word, Error("unknown failure"), options);
        }
        // Either the result or the failure is set by now. busy_ drops before the handlers run, so
        // they find the runner idle.
        tell([this, result = std::move(result), failure = std::move(failure)]() mutable {
            busy_ = false;
            if (result) {
                if (handlers_.result) handlers_.result(std::move(*result));
            } else if (handlers_.failed) {
                handlers_.failed(*failure);
            }
            if (handlers_.finished) handlers_.finished();
        });
    };
    try {
        start_work(*this, std::move(work), stop_.get_token());
    } catch (const std::system_error& e) {
        // No thread means no closure will ever report the end, so it is told here, directly.
        busy_ = false;
        if (handlers_.failed) handlers_.failed(report_failure(word, e, options));
        if (handlers_.finished) handlers_.finished();
    }
}

void SearchRunner::cancel() {
    // id_ stays as it is: clearing busy_ is enough to make current() refuse what is still queued.
    if (!busy_) return;
    stop_.request_stop();
    busy_ = false;
}

void SearchRunner::keep_page(std::shared_ptr<const std::string> html, std::string word) {
    last_page_ = std::move(html);
    last_page_word_ = std::move(word);
}

}  // namespace tarvel
