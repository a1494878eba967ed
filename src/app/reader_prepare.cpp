/*
 * Fetches the dictionary pages a text still lacks, one word at a time, stores them in the library,
 * then translates the first senses. words_to_prepare picks the words from a reading and
 * prepare_words works through them. Its Pacer both spaces the requests and holds the progress that
 * is passed to the callback. The caller owns the set of absent words, so words found to have no
 * page are skipped in later runs given the same set. A stop ends the run with a report of what was
 * done so far.
 */
#include "app/reader_prepare.h"

#include <algorithm>

#include "app/fulltext.h"
#include "app/reader_library.h"
#include "text/cancel.h"

namespace tarvel {

namespace {

using Steady = std::chrono::steady_clock;

// One word after another at the pace asked, with the estimate of what is left.
class Pacer {
public:
    Pacer(std::chrono::milliseconds interval, std::size_t total) : interval_(interval) { state_.total = total; }

    // Waits until the next request may start; Cancelled on a stop.
    void wait(const std::stop_token& stop) {
        // The interval runs from start to start: at 2 s, a fetch that took 0.5 s leaves 1.5 s to
        // wait. The first word does not wait at all, so the check below is what catches a stop
        // there.
        if (last_) sleep_unless_stopped(*last_ + interval_ - Steady::now(), stop);
        throw_if_stopped(stop);
        last_ = Steady::now();
        if (!started_) started_ = last_;
    }
    void skipped() { ++state_.done; }
    // Needs a wait before it, which sets started_. Skipped words do not count as requests, so they
    // cannot pull the average down.
    void fetched(std::size_t left) {
        ++state_.done;
        ++requests_;
        // The interval is the floor, because the average after one request has no pause in it: a
        // first fetch of 0.3 s at a 2 s interval, with 10 words left, gives 20 s rather than 3.
        const auto per_word =
            std::max<Steady::duration>((Steady::now() - *started_) / static_cast<long>(requests_), interval_);
        state_.remaining = std::chrono::duration_cast<std::chrono::seconds>(per_word * static_cast<long>(left));
    }
    PrepareProgress& state() { return state_; }

private:
    std::chrono::milliseconds interval_;
    PrepareProgress state_;
    std::optional<Steady::time_point> last_;
    std::optional<Steady::time_point> started_;
    std::size_t requests_ = 0;
};

// Keeps the page of `word` when it has articles; false when the site has none.
bool fetch_and_keep(const std::string& word, const SearchServices& services, const std::stop_token& stop) {
    LookupResult found = services.client->lookup(word, {}, stop);
    if (found.articles.empty() || !found.html) return false;
    // Both are built from the articles already parsed by the look-up, so the HTML is not read a
    // second time.
    const std::vector<IndexText> texts = index_texts(found.articles);
    const PageKnowledge known = page_knowledge(found.articles, found.paradigms);
    services.library->store_page({word, found.url, *found.html, Clock::now()}, &texts, &known);
    return true;
}

// The first senses of `words` translated through the cache, and given to the index.
std::size_t translate_first_senses(const std::vector<std::string>& words, const SearchServices& services,
                                   const PrepareOptions& options, const std::stop_token& stop) {
    const auto senses = ReaderLibrary(*services.library).first_senses(words);
    std::vector<std::string> texts;
    // Walks the words rather than the map, so the texts go out in the caller's order.
    for (const std::string& word : words) {
        if (auto it = senses.find(word); it != senses.end()) texts.push_back(it->second);
    }
    if (texts.empty() || !services.translator) return 0;
    const Translation answer = services.translator->translate(texts, options.translation, {}, stop);
    services.library->index_translations(answer.map);
    // A text that came back unchanged is indexed but not counted as translated.
    return static_cast<std::size_t>(std::count_if(answer.map.begin(), answer.map.end(),
                                                  [](const auto& entry) { return entry.first != entry.second; }));
}

}  // namespace

std::string progress_text(const PrepareProgress& progress) {
    std::string out = std::to_string(progress.done) + " / " + std::to_string(progress.total) + " 語";
    if (progress.remaining) out += "・残り約 " + std::to_string(progress.remaining->count()) + " 秒";
    return out;
}

std::vector<std::string> words_to_prepare(const TextReading& reading) {
    std::vector<std::string> out;
    for (const TextEntry& entry : reading.entries) {
        if (!entry.kept) out.push_back(entry.lemma);
    }
    return out;
}

PrepareReport prepare_words(const std::vector<std::string>& words, const SearchServices& services,
                            const PrepareOptions& options, std::unordered_set<std::string>& absent,
                            const PrepareProgressFn& progress, const std::stop_token& stop) {
    PrepareReport report;
    if (!services.library || !services.client) return report;
    // Asked again now, so that a second run skips what the first one kept.
    const auto kept = ReaderLibrary(*services.library).with_pages(words);
    Pacer pacer(options.interval, words.size());
    const auto tell = [&] {
        if (progress) progress(pacer.state());
    };
    // Only Cancelled becomes a report; another exception goes on to the caller, and pages stored
    // by then stay in the library.
    try {
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::string& word = words[i];
            if (kept.count(word) || absent.count(word)) {
                ++report.skipped;
                pacer.skipped();
                continue;
            }
            // Told before the wait, so the word is shown during its pause and its fetch.
            pacer.state().word = word;
            tell();
            pacer.wait(stop);
            if (fetch_and_keep(word, services, stop)) {
                ++report.fetched;
            } else {
                absent.insert(word);
                report.absent.push_back(word);
            }
            // Counts just the later words that will cost a request: after the second of 5 words,
            // with one of the other three kept, 2 are left.
            const auto left = std::count_if(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end(),
                                            [&](const std::string& w) { return !kept.count(w) && !absent.count(w); });
            pacer.fetched(static_cast<std::size_t>(left));
        }
        // Passes on the final count, with no word named while the senses are translated. A stop
        // during that step still keeps the fetched and skipped counts.
        pacer.state().word.clear();
        tell();
        report.translated = translate_first_senses(words, services, options, stop);
    } catch (const Cancelled&) {
        report.cancelled = true;
    }
    return report;
}

}  // namespace tarvel
