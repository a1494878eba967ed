#pragma once
// The dictionary client: search words to candidates, candidates to pages,
// pages to articles.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/session.h"
#include "parse/types.h"

namespace tarvel {

extern const char* const UA;
// The default dictionary address; the settings member `base_url` overrides it.
extern const char* const BASE_URL;
extern const char* const SITE_NAME;
extern const std::u32string APOSTROPHES;
// The bounds of a page request; the settings member `site_deadline_s` sets the deadline.
inline constexpr RequestLimits SITE_LIMITS{60, std::size_t{16} << 20};

std::string normalize_word(std::string_view word);
std::vector<std::string> word_candidates(std::string_view word);

class TarvelClient {
public:
    explicit TarvelClient(std::string base_url = BASE_URL, double timeout = 25, RequestLimits limits = SITE_LIMITS);

    // The articles of the first candidate whose page yields any; empty when none does.
    std::vector<Article> lookup(std::string_view word);

    // Safe to call from another thread while a lookup runs: the page is
    // replaced whole, never built up in place.
    std::shared_ptr<const std::string> last_html() const;

    std::string last_url;
    std::vector<Paradigm> last_paradigms;
    SafeSession s;

private:
    void set_last_html(std::shared_ptr<const std::string> html);

    std::string base_url_;
    double timeout_;
    mutable std::mutex html_mutex_;
    std::shared_ptr<const std::string> last_html_;
};

}  // namespace tarvel
