// The dictionary site: a typed word becomes spelling candidates, each
// candidate a page request, the first page with articles the result.
#include "site/client.h"

#include <algorithm>

#include "net/url.h"
#include "parse/page.h"
#include "text/unicode.h"
#include "text/word.h"

namespace tarvel {

const char* const BASE_URL = "https://slovnyk.ua/index.php?swrd=";
const char* const SITE_NAME = "slovnyk.ua";
// Their order here is the order in which word_candidates adds spellings, and so the order of the
// requests.
const std::u32string APOSTROPHES{text::SITE_APOSTROPHES};

std::string normalize_word(std::string_view word) {
    // Composed first, so that a precomposed letter keeps its accent.
    const std::u32string s = text::without_stress(text::strip(text::nfc(text::decode(word))));
    return text::encode(text::to_lower(text::collapse_ws(s)));
}

// The normalized spelling stays first, so the word as typed is requested before its variants. An
// empty normalized word still gives one empty candidate, which first_page_with_articles passes
// over without a request.
std::vector<std::string> word_candidates(std::string_view word) {
    std::string normalized = normalize_word(word);
    std::vector<std::string> candidates{normalized};

    const std::u32string w = text::decode(normalized);
    if (std::none_of(w.begin(), w.end(), text::is_apostrophe)) return candidates;

    for (char32_t apostrophe : APOSTROPHES) {
        std::string candidate = text::encode(text::with_apostrophe(w, apostrophe));
        // The normalized word may already use one of the site's apostrophes; adding that spelling
        // again would request the same page twice.
        if (std::find(candidates.begin(), candidates.end(), candidate) == candidates.end()) {
            candidates.push_back(std::move(candidate));
        }
    }
    return candidates;
}

LookupResult first_page_with_articles(const std::vector<std::string>& words, const PageReader& read,
                                      LookupResult before) {
    for (const std::string& word : words) {
        if (word.empty()) continue;
        LookupResult page = read(word);
        if (!page.articles.empty()) return page;
        // Address and page are kept separately. If the first word gives a page without articles
        // and the second only an address, as for a 404, the result holds the second address with
        // the first page.
        if (!page.url.empty()) before.url = std::move(page.url);
        // The flags and suggestions move together with the page, so they describe the page in
        // `html` and not a later try that brought none.
        if (page.html) {
            before.html = std::move(page.html);
            before.absent = page.absent;
            before.suggestions = std::move(page.suggestions);
            before.article_block = page.article_block;
        }
    }
    return before;
}

LookupResult read_received_page(std::string url, std::shared_ptr<const std::string> html, const std::string& word) {
    LookupResult result;
    // `html` must not be null. It is parsed here while this function still holds it, and handed to
    // the result only afterwards.
    PageResult page = read_page(*html, word);
    result.articles = std::move(page.articles);
    result.paradigms = std::move(page.paradigms);
    result.links = std::move(page.links);
    result.url = std::move(url);
    result.html = std::move(html);
    result.absent = page.word_absent;
    result.suggestions = std::move(page.suggestions);
    result.article_block = page.article_block;
    return result;
}

TarvelClient::TarvelClient(std::string base_url, double timeout, RequestLimits limits, int connections)
    : limits_(limits), connections_(std::max(connections, 1)), base_url_(std::move(base_url)), timeout_(timeout) {}

SafeSession* TarvelClient::take_session(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    // The wait gives back the predicate's value, so false means a stop came while no session was
    // idle and none could be added. With two connections, a third lookup sleeps here until
    // give_back.
    const bool free = freed_.wait(
        lock, stop, [this] { return !idle_.empty() || sessions_.size() < static_cast<std::size_t>(connections_); });
    if (!free) throw_if_stopped(stop);
    if (!idle_.empty()) {
        SafeSession* s = idle_.back();
        idle_.pop_back();
        return s;
    }
    auto session = std::make_unique<SafeSession>(limits_);
    session->set_header("User-Agent", UA);
    session->set_header("Accept-Language", "uk,ja;q=0.8,en;q=0.5");
    // `sessions_` owns the sessions and never shrinks. The raw pointers handed out stay valid when
    // the vector grows, since only the unique_ptrs move.
    sessions_.push_back(std::move(session));
    return sessions_.back().get();
}

void TarvelClient::give_back(SafeSession* session) {
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(session);
    }
    // One freed session can serve one waiter, so one is woken, after the lock is released so that
    // it need not wait for the mutex.
    freed_.notify_one();
}

LookupResult TarvelClient::lookup(std::string_view word, const PageSink& on_page, const std::stop_token& stop) {
    // A session serves one request at a time; a search called off lets go
    // of its session within moments.
    SafeSession* s = take_session(stop);
    // Returns the session on a normal end and when a request, the sink or the parser throws;
    // without it `connections_` would be used up by failures. The session is held across all
    // candidates of the word.
    struct GiveBack {
        TarvelClient* client;
        SafeSession* session;
        ~GiveBack() { client->give_back(session); }
    } give_back{this, s};
    return first_page_with_articles(word_candidates(word), [&](const std::string& candidate) {
        LookupResult tried;
        tried.url = base_url_ + detail::percent_encode(candidate, "-._~");
        Response resp = s->get(tried.url, {}, timeout_, {}, stop);
        // A 404 counts as a try without a page, and the next candidate follows. An exception from
        // the calls below ends the whole lookup instead.
        if (resp.status == 404) return tried;

        raise_for_status(resp);

        auto html = std::make_shared<const std::string>(std::move(resp).text());
        // The sink runs on this thread with the session still taken. It must not start a lookup on
        // this client when there is one connection: that lookup would wait for the session held
        // here.
        if (on_page) on_page(tried.url, html);
        throw_if_stopped(stop);
        return read_received_page(std::move(tried.url), std::move(html), candidate);
    });
}

}  // namespace tarvel
