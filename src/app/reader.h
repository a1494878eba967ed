#pragma once
// The reader of whole texts: a text split into its words, each word form
// resolved to its dictionary forms and stressed spelling from the library
// and the Hunspell stems together, each marked by what the learner knows of
// it, and the text's dictionary forms with their counts. Values in, values
// out: the window and the command line show the same reading.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/forms.h"
#include "app/reader_library.h"
#include "text/error.h"
#include "text/word.h"
#include "translate/cache.h"

namespace tarvel {

// --- Getting a text in.

// A text the reader does not take: too large, or not text.
class TextRefused : public Error {
public:
    using Error::Error;
};

inline constexpr std::size_t MAX_TEXT_BYTES = std::size_t{1} << 20;

struct ReadableText {
    std::string text;                // valid UTF-8
    std::size_t replaced_bytes = 0;  // bytes that were not UTF-8, each now U+FFFD
};
// `bytes` as a text to read: TextRefused when larger than MAX_TEXT_BYTES
// (its size and the limit named) or holding a NUL byte; invalid UTF-8 each
// byte replaced with U+FFFD.
ReadableText readable_text(std::string_view bytes);
// Why a text of `bytes` bytes, more than MAX_TEXT_BYTES, is refused.
std::string too_large_note(std::size_t bytes);
// The status line's note on the bytes replaced; empty when none were.
std::string replaced_bytes_note(std::size_t replaced_bytes);

// --- Reading it.

// A word's mark: the first of these that applies to its dictionary form.
enum class WordMark { Starred, Known, Seen, New };
std::string_view to_string(WordMark mark);  // "★", "既知", "既出", "新出"
WordMark mark_of(const WordState& state);

// What one distinct word form of the text resolves to.
struct ResolvedForm {
    std::string key;                  // lookup_key of the form
    std::vector<std::string> lemmas;  // its dictionary forms, the form itself when nothing knows it
    bool own = false;                 // nothing knew it
    // The stressed spelling every dictionary form agrees on (lower case);
    // empty when they differ, when one is unknown, or for one syllable.
    std::string stressed;
    // Every stressed spelling known for it, when more than one.
    std::vector<std::string> spellings;
    WordMark mark = WordMark::New;  // the first mark that applies to any of its dictionary forms
    bool ambiguous() const { return lemmas.size() > 1; }
    bool stress_differs() const { return spellings.size() > 1; }
    bool operator==(const ResolvedForm&) const = default;
};

// One dictionary form of the text, for the word list.
struct TextEntry {
    std::string lemma;
    std::size_t count = 0;           // running words of the text that have it
    std::size_t first = 0;           // index of its first running word
    std::vector<std::string> forms;  // its forms as written (first spelling of each key), in text order
    WordMark mark = WordMark::New;
    std::string stressed;  // its own stressed spelling, when the library knows one
    bool kept = false;     // the library has its page
    std::string mt;        // its first sense, as sent for translation, when kept
    std::string ja;        // that sense's Japanese, when the cache has it
};

struct ReadingSummary {
    std::size_t running = 0;           // 延べ
    std::size_t distinct = 0;          // 異なり: dictionary forms
    std::size_t new_words = 0;         // dictionary forms marked 新出
    std::size_t familiar_running = 0;  // running words whose dictionary form is 既出, ★ or 既知
    int familiar_percent() const;
};
// "延べ 1,234 語・異なり 456 語・新出 78 語（既知・既出 82%）"
std::string summary_text(const ReadingSummary& summary);

struct TextReading {
    std::vector<text::TextWord> words;  // the running words, in order
    std::vector<std::size_t> form_of;   // for each running word, its index in `forms`
    std::vector<ResolvedForm> forms;    // distinct forms, by first occurrence
    std::vector<TextEntry> entries;     // dictionary forms, by first occurrence
    ReadingSummary summary;
};

// Where the reading's knowledge comes from; any may be null.
struct ReaderSources {
    Library* library = nullptr;
    WordForms* forms = nullptr;               // the Hunspell stems
    const TranslationCache* cache = nullptr;  // the Japanese of first senses
};

// Splits `text` (valid UTF-8) and resolves, marks and counts its words. A
// stop asked for through `stop` ends it with Cancelled.
TextReading read_text(std::string_view text, const ReaderSources& sources, const std::stop_token& stop = {});

// The marks again, after the learner changed a word's state: every form and
// entry, and the summary, at once.
void refresh_marks(TextReading& reading, Library& library);

// The text's running word `surface` with the stress mark of `stressed` in
// place, its own case kept; `surface` unchanged when it has a mark already
// or the two do not spell the same word.
std::string with_stress_mark(std::string_view surface, std::string_view stressed);
// The whole text with the stress marks the reader shows.
std::string stressed_text(std::string_view text, const TextReading& reading);

namespace detail {
// One form's dictionary forms and spellings from what the library knows of
// it (null for nothing) and its Hunspell stems (as keys).
ResolvedForm resolve_form(const std::string& key, const std::vector<FormReading>* known,
                          const std::vector<std::string>& stems);
}  // namespace detail

// The entries sorted by count, most first, then by first occurrence.
std::vector<TextEntry> entries_by_count(const TextReading& reading);

}  // namespace tarvel
