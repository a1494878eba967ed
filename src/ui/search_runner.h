#pragma once
// The window's searches, run on worker threads one at a time. A new search,
// or a cancel, stops the one in flight for real: its transfer ends at once
// and nothing of it reaches the window, the library or the cache. A search
// started before the remembered keys have come waits for them, through the
// event loop, and then goes with them. The runner holds the services for
// the window's life.
#include <QObject>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "app/search.h"

namespace tarvel {

class SearchRunner : public QObject {
public:
    // What a search tells, on the UI thread, only while it is the current one.
    struct Handlers {
        std::function<void(const SearchStatus& status)> status;
        std::function<void(const std::vector<ViewRow>& rows)> content;
        std::function<void(const std::vector<ViewRow>& rows)> filled;
        // How it ended: with a result, or with a failure (already in the
        // error log); `finished` follows either.
        std::function<void(SearchResult result)> result;
        std::function<void(const SearchStatus& status)> failed;
        std::function<void()> finished;
    };

    SearchRunner(SearchContext context, Handlers handlers, QObject* parent = nullptr);
    // Stops the search in flight.
    ~SearchRunner() override;
    SearchRunner(const SearchRunner&) = delete;
    SearchRunner& operator=(const SearchRunner&) = delete;

    // Starts a search of `word`, stopping the one in flight first. Started
    // before the remembered keys have come, it goes once they have, with
    // them in place of the keys `options` lack.
    void start(const std::string& word, const SearchOptions& options);
    // Stops the search in flight; the runner is idle at once, and nothing
    // more of that search is heard.
    void cancel();
    bool busy() const { return busy_; }
    // Counts the searches started.
    unsigned search_id() const { return id_; }
    // Counts a result brought from elsewhere as a search of its own, so
    // that it is a step of its own; stops the search in flight.
    unsigned take_id() {
        cancel();
        return ++id_;
    }
    const SearchOptions& last_options() const { return last_options_; }
    // The word of the last search started.
    const std::string& last_word() const { return last_word_; }
    const SearchContext& context() const { return context_; }
    const SearchServices& services() const { return context_.services; }

    // The page received last, for saving: a search's, or the one of the
    // result shown again.
    void keep_page(std::shared_ptr<const std::string> html, std::string word);
    const std::shared_ptr<const std::string>& last_page() const { return last_page_; }
    const std::string& last_page_word() const { return last_page_word_; }

private:
    bool current(unsigned id) const { return busy_ && id == id_; }
    // Starts search `id` of the last word with the last options.
    void launch(unsigned id);

    SearchContext context_;
    Handlers handlers_;
    unsigned id_ = 0;
    bool busy_ = false;
    std::stop_source stop_;
    SearchOptions last_options_;
    std::string last_word_;
    std::shared_ptr<const std::string> last_page_;
    std::string last_page_word_;
};

}  // namespace tarvel
