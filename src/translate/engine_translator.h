#pragma once
// The translator the window and the command-line tool use: answers from the
// persistent cache, sends the rest in batches to the engines of its plan,
// falling back from engine to engine, and writes the cache back.
#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/session.h"
#include "translate/cache.h"
#include "translate/engines.h"
#include "translate/translator.h"

namespace tarvel {

struct EngineChoice {
    std::string_view code;
    std::string_view name;  // shown in the engine box
};

// The engine choices in the order the engine box shows them.
inline constexpr std::array<EngineChoice, 4> ENGINES = {{
    {"auto", "自動（キーがあればAPIを使用）"},
    {"free", "Google翻訳（無料・キー不要）"},
    {"google", "Google Cloud Translation API"},
    {"deepl", "DeepL API"},
}};

// Batches of `items` in order: at most `max_items` texts and `max_chars`
// characters each, except that a longer single text forms a batch of its
// own. Each batch is formed only when asked for, so a caller that stops
// early forms no more. `items` must outlive the sequence.
class Chunks {
public:
    Chunks(const std::vector<std::string>& items, std::size_t max_items, std::size_t max_chars);

    // The next batch, or nothing when every item has been handed out.
    std::optional<std::vector<std::string>> next();

    class iterator {
    public:
        using value_type = std::vector<std::string>;
        using difference_type = std::ptrdiff_t;

        iterator() = default;
        explicit iterator(Chunks* chunks) : chunks_(chunks) { ++*this; }
        const value_type& operator*() const { return *batch_; }
        iterator& operator++() {
            batch_ = chunks_->next();
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(std::default_sentinel_t) const { return !batch_; }

    private:
        Chunks* chunks_ = nullptr;
        std::optional<value_type> batch_;
    };

    iterator begin() { return iterator(this); }
    std::default_sentinel_t end() { return {}; }

private:
    const std::vector<std::string>* items_;
    std::size_t max_items_;
    std::size_t max_chars_;
    std::size_t pos_ = 0;
};

Chunks chunks(const std::vector<std::string>& items, std::size_t max_items, std::size_t max_chars);

// The bounds of a translation request; the settings member
// `translate_deadline_s` sets the deadline.
inline constexpr RequestLimits TRANSLATE_LIMITS{90, std::size_t{8} << 20};

// Added to `warning` when the engine that served left texts without a translation.
inline constexpr std::string_view MISSING_TRANSLATIONS_WARNING = "一部の訳が返されませんでした";

class Translator : public TextTranslator {
public:
    // The cache file in the home directory, fixed at start.
    static const std::string CACHE_PATH;

    explicit Translator(const std::string& deepl_key = {}, const std::string& google_key = {},
                        std::string engine = "auto", EngineUrls urls = {},
                        std::string cache_path = CACHE_PATH, RequestLimits limits = TRANSLATE_LIMITS);

    // Every text of `texts` mapped to its translation, or to itself when
    // none is known. Engine failures, unreadable answers among them, end up
    // in `warning`; other failures (an unsafe redirect) pass to the caller.
    TranslationMap translate_many(const std::vector<std::string>& texts) override;

    std::string deepl_key;   // trimmed
    std::string google_key;  // trimmed
    std::string engine;      // a code of ENGINES; others are planned like "auto"
    SafeSession s;
    // "google", "deepl" or "free" after a call that an engine completed,
    // "cache" after a call with nothing to send, else as before.
    std::string last_engine;
    // The engine failures of the last call, joined by " / ".
    std::string warning;
    // The unreadable answers of the last call, each with the start of its
    // body, for the error log; kept also when a later engine served.
    std::vector<MalformedResponseError> unreadable_answers;
    TranslationCache cache;
    EngineUrls urls;
    std::string cache_path;

private:
    std::vector<std::string> run_engine(std::string_view code, const std::vector<std::string>& batch);
};

namespace detail {

struct EngineLimits {
    std::string_view code;
    std::size_t max_items;
    std::size_t max_chars;
};

inline constexpr std::array<EngineLimits, 3> ENGINE_LIMITS = {{
    {"google", 100, 20000},
    {"deepl", 40, 20000},
    {"free", 20, 2500},
}};

// The engine codes to try, in order; TranslationError when the chosen
// keyed engine has no key.
std::vector<std::string> plan(std::string_view engine, const std::string& google_key,
                              const std::string& deepl_key);

// Every whitespace run that holds a line feed becomes one space.
std::string flatten_line_breaks(std::string_view text);

}  // namespace detail

}  // namespace tarvel
