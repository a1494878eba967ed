#pragma once
// The dictionary site: search words to candidates, candidates to pages,
// pages to articles.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "net/session.h"
#include "parse/types.h"

namespace tarvel {

// The default dictionary address; the settings member `base_url` overrides it.
extern const char* const BASE_URL;
// The site's name as the window's title shows it.
extern const char* const SITE_NAME;
extern const std::u32string APOSTROPHES;
// The bounds of a page request; the settings member `site_deadline_s` sets the deadline.
inline constexpr RequestLimits SITE_LIMITS{60, std::size_t{16} << 20};

std::string normalize_word(std::string_view word);
std::vector<std::string> word_candidates(std::string_view word);

// What looking up one word came to.
struct LookupResult {
    std::vector<Article> articles;  // empty when no page tried has any
    std::vector<Paradigm> paradigms;
    WordLinks links;  // the word links of the page with the articles
    std::string url;  // the address requested last
    // The page received last (valid UTF-8); null when none was received.
    std::shared_ptr<const std::string> html;
    // That page says the word is not in the site's dictionary.
    bool absent = false;
    // The words that page offers instead, when it says so.
    std::vector<std::string> suggestions;
    // That page holds the site's article block, though no article was read from it.
    bool article_block = false;
};

// Reads the page of one word: from the site, from a kept copy, or through
// a lookup of its own.
using PageReader = std::function<LookupResult(const std::string& word)>;

// The first of `words` (blank ones skipped) whose page, as `read` gives it,
// has articles. When none has, `before` with the address requested last and
// the page received last of those tried (and what that page says and holds).
LookupResult first_page_with_articles(const std::vector<std::string>& words, const PageReader& read,
                                      LookupResult before = {});

// The articles, tables and links of a page received for `word`.
LookupResult read_received_page(std::string url, std::shared_ptr<const std::string> html, const std::string& word);

// Told of each page as it arrives, before it is read.
using PageSink = std::function<void(const std::string& url, std::shared_ptr<const std::string> html)>;

// Long-lived: the sessions (connections and cookies stay warm) and the
// dictionary's address. Lookups from several threads go out at once, each
// on a session of its own, up to `connections` of them; the rest wait for
// a session to come free.
class TarvelClient {
public:
    // `connections` is taken as at least 1.
    explicit TarvelClient(std::string base_url = BASE_URL, double timeout = 25, RequestLimits limits = SITE_LIMITS,
                          int connections = 1);

    // The articles of the first candidate whose page yields any. A stop
    // asked for through `stop` ends the request under way at once, with
    // Cancelled.
    LookupResult lookup(std::string_view word, const PageSink& on_page = {}, const std::stop_token& stop = {});

    const RequestLimits& limits() const { return limits_; }
    int connections() const { return connections_; }

private:
    // A session of its own for one lookup, made or waited for (a stop ends
    // the wait with Cancelled).
    SafeSession* take_session(const std::stop_token& stop);
    void give_back(SafeSession* session);

    std::mutex mutex_;
    std::condition_variable_any freed_;
    RequestLimits limits_;
    int connections_;
    std::vector<std::unique_ptr<SafeSession>> sessions_;
    std::vector<SafeSession*> idle_;
    std::string base_url_;
    double timeout_;
};

}  // namespace tarvel
