#pragma once
// The dictionary client: search words to candidates, candidates to pages,
// pages to articles.
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/session.h"
#include "parse/types.h"

namespace tarvel {

// The default dictionary address; the settings member `base_url` overrides it.
extern const char* const BASE_URL;
extern const char* const SITE_NAME;
extern const std::u32string APOSTROPHES;
// The bounds of a page request; the settings member `site_deadline_s` sets the deadline.
inline constexpr RequestLimits SITE_LIMITS{60, std::size_t{16} << 20};

std::string normalize_word(std::string_view word);
std::vector<std::string> word_candidates(std::string_view word);

// What one lookup found.
struct LookupResult {
    std::vector<Article> articles;  // empty when no candidate's page has any
    std::vector<Paradigm> paradigms;
    WordLinks links;  // the word links of the page with the articles
    std::string url;  // the address requested last
    // The page received last (valid UTF-8); null when none was received.
    std::shared_ptr<const std::string> html;
};

// Told of each page as it arrives, before it is read.
using PageSink = std::function<void(const std::string& url, std::shared_ptr<const std::string> html)>;

// Long-lived: the session (connections and cookies stay warm) and the
// dictionary's address. One lookup at a time.
class TarvelClient {
public:
    explicit TarvelClient(std::string base_url = BASE_URL, double timeout = 25, RequestLimits limits = SITE_LIMITS);

    // The articles of the first candidate whose page yields any.
    LookupResult lookup(std::string_view word, const PageSink& on_page = {});

    SafeSession s;

private:
    std::string base_url_;
    double timeout_;
};

}  // namespace tarvel
