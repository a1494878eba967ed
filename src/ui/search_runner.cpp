#include "ui/search_runner.h"

#include <optional>
#include <system_error>

#include "text/cancel.h"
#include "text/error.h"

namespace tarvel {

SearchRunner::SearchRunner(SearchContext context, Handlers handlers, QObject* parent)
    : QObject(parent),
      context_(std::move(context)),
      handlers_(std::move(handlers)),
      poster_(std::make_shared<Poster>(this)) {}

SearchRunner::~SearchRunner() {
    poster_->close();
    stop_.request_stop();
}

void SearchRunner::start_work(Work work, const std::stop_source& stop) {
    start_worker([work = std::move(work), token = stop.get_token(), poster = poster_] {
        const Post post = [&poster](std::function<void()> fn) { poster->post(std::move(fn)); };
        work(token, post);
    });
}

void SearchRunner::start(const std::string& word, const SearchOptions& options) {
    cancel();
    const unsigned id = ++id_;
    stop_ = std::stop_source();
    last_options_ = options;
    last_word_ = word;
    busy_ = true;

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
        start_work(std::move(work), stop_);
    } catch (const std::system_error& e) {
        busy_ = false;
        if (handlers_.failed) handlers_.failed(report_failure(word, e, options));
        if (handlers_.finished) handlers_.finished();
    }
}

void SearchRunner::cancel() {
    if (!busy_) return;
    stop_.request_stop();
    busy_ = false;
}

void SearchRunner::keep_page(std::shared_ptr<const std::string> html, std::string word) {
    last_page_ = std::move(html);
    last_page_word_ = std::move(word);
}

}  // namespace tarvel
