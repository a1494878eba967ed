#pragma once
// Preparing a text: the page of every dictionary form of the text that the
// library has no page for, fetched one at a time at the export's pace and
// kept as a look-up keeps it (without counting in the history), then the
// first sense of each of their articles translated in batches through the
// translation cache. A run stopped in any way goes on where it ended: the
// pages kept are not asked again.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/reader.h"
#include "app/search.h"

namespace tarvel {

struct PrepareOptions {
    std::chrono::milliseconds interval{1000};  // at least this between page requests (export_interval_s)
    TranslateSettings translation;
};

// Told before each word, after the last, and after the translations.
struct PrepareProgress {
    std::size_t done = 0;  // words finished, those already kept included
    std::size_t total = 0;
    std::string word;                               // the word being fetched, empty at the end
    std::optional<std::chrono::seconds> remaining;  // from the pace so far, once there is one
};
using PrepareProgressFn = std::function<void(const PrepareProgress&)>;
// "12 / 48 語・残り約 36 秒"; without the estimate before there is one.
std::string progress_text(const PrepareProgress& progress);

// Said in the word list of a word the site does not have.
inline constexpr std::string_view NOT_IN_DICTIONARY = "辞書になし";

struct PrepareReport {
    std::size_t fetched = 0;          // pages kept by this run
    std::size_t skipped = 0;          // words whose page was kept already
    std::vector<std::string> absent;  // words the site has no article for
    std::size_t translated = 0;       // first senses translated or found in the cache
    bool cancelled = false;
};

// The dictionary forms of `reading` that the library has no page for, in text order.
std::vector<std::string> words_to_prepare(const TextReading& reading);

// Fetches and keeps the page of each of `words` without one, skipping those
// in `absent` (the words the site lacked earlier in this run, to which
// those it lacks now are added), then translates the first senses of every
// one of `words` kept. A stop through `stop` ends the run before the next
// word, or the request and the translations under way at once; the report
// says it was cancelled. A failure of the site or a service passes to the
// caller as it is, after what was fetched is kept.
PrepareReport prepare_words(const std::vector<std::string>& words, const SearchServices& services,
                            const PrepareOptions& options, std::unordered_set<std::string>& absent,
                            const PrepareProgressFn& progress = {}, const std::stop_token& stop = {});

}  // namespace tarvel
