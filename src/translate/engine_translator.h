#pragma once
// The translator the window and the command-line tool use: answers from the
// persistent cache, sends the rest in batches to the engines of its plan,
// falling back from engine to engine, and writes the cache back.
#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "net/session.h"
#include "translate/cache.h"
#include "translate/engines.h"
#include "translate/translator.h"

namespace tarvel {

// The engine a user chooses.
enum class Engine { Auto, Free, Google, Deepl };

struct EngineChoice {
    Engine engine;
    std::string_view code;  // the settings file's and the command line's spelling
    std::string_view name;  // shown in the engine box
};

// The engine choices in the order the engine box shows them.
inline constexpr std::array<EngineChoice, 4> ENGINES = {{
    {Engine::Auto, "auto", "自動（キーがあればAPIを使用）"},
    {Engine::Free, "free", "Google翻訳（無料・キー不要）"},
    {Engine::Google, "google", "Google Cloud Translation API"},
    {Engine::Deepl, "deepl", "DeepL API"},
}};

std::string_view engine_code(Engine engine);
// The engine of a code; nothing for any other text.
std::optional<Engine> engine_from_code(std::string_view code);

// What answered a call: nothing yet, the cache alone, or the engine that
// completed the texts that had to be sent.
enum class Served { None, Cache, Google, Deepl, Free };
std::string_view to_string(Served served);  // "", "cache", "google", "deepl", "free"

// The per-call choices: the engine and the keys of this search.
struct TranslateSettings {
    Engine engine = Engine::Auto;
    std::string google_key;  // trimmed by the translator
    std::string deepl_key;   // trimmed by the translator
    // Answers from the cache alone: nothing is sent and the cache file is
    // not written; texts the cache lacks stay as they are.
    bool cache_only = false;
};

// The answer to one call.
struct Translation {
    TranslationMap map;       // every text given, to its translation or itself
    Served served = Served::None;
    std::string warning;      // the engine failures of this call, joined by " / "
    SaveOutcome cache_saved;  // what saving the cache came to, for the error log
    // The unreadable answers of this call, each with the start of its body,
    // for the error log; kept also when a later engine served.
    std::vector<MalformedResponseError> unreadable_answers;
    // The technical side of each engine failure (curl's description, the
    // address, the service's words), for the error log: the warning keeps
    // to the short messages.
    std::vector<std::string> failure_details;
};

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

// Added to the warning when the engine that served left texts without a translation.
inline constexpr std::string_view MISSING_TRANSLATIONS_WARNING = "一部の訳が返されませんでした";
// The warning of a cache-only call that left texts without a translation.
inline constexpr std::string_view NOT_IN_CACHE_WARNING = "キャッシュにない訳は未翻訳のままです";

// Batches of one engine in flight at once: by default, and the bounds of
// the settings member `max_parallel_requests`.
inline constexpr int DEFAULT_PARALLEL_REQUESTS = 4;
inline constexpr int MAX_PARALLEL_REQUESTS = 8;

// A rate-limited answer whose "Retry-After" asks for no more than this
// (or names no wait) is sent once more after the wait.
inline constexpr double MAX_RETRY_AFTER_S = 5;
inline constexpr double DEFAULT_RETRY_AFTER_S = 1;

// Told while a call goes on, on the calling thread: first the translations
// the cache already holds (`done` 0), then after every batch that arrived,
// each time with every translation known so far of the texts given. `total`
// is the batches done plus those the engine at work still has to send.
using TranslateProgress =
    std::function<void(const TranslationMap& known, std::size_t done, std::size_t total)>;

// Long-lived: the sessions, the cache and the addresses. Everything that
// belongs to one search comes in with the call and goes out with its answer.
class Translator {
public:
    // The cache file at `cache_path` is read on a thread of its own; a call
    // that needs the cache before it is read waits for it.
    // `max_parallel_requests` is clamped to 1..MAX_PARALLEL_REQUESTS.
    Translator(EngineUrls urls, std::string cache_path, RequestLimits limits = TRANSLATE_LIMITS,
               int max_parallel_requests = DEFAULT_PARALLEL_REQUESTS);
    ~Translator();
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    // Every text of `texts` mapped to its translation, or to itself when
    // none is known. Engine failures, unreadable answers among them, end up
    // in the answer's warning; other failures (an unsafe redirect) pass to
    // the caller. Calls are served one at a time. The batches of an engine
    // go out at most `max_parallel_requests` at once; once a batch of it
    // fails, those still in flight finish and keep their translations, and
    // the rest go to the next engine. A rate-limited batch is sent once more
    // after the wait asked for, and the engine then sends one at a time.
    // A stop asked for through `stop` ends the requests in flight at once
    // and the call with Cancelled: nothing more is sent, the progress hears
    // nothing more, and the cache file is not written.
    Translation translate(const std::vector<std::string>& texts, const TranslateSettings& settings,
                          const TranslateProgress& progress = {}, const std::stop_token& stop = {});

    // Waits for the cache file to be read.
    const TranslationCache& cache() const;
    const std::string& cache_path() const { return cache_path_; }
    const RequestLimits& limits() const { return limits_; }
    int max_parallel_requests() const { return max_parallel_; }

private:
    struct Batches;
    struct Answer;
    class Arrivals;
    // Whether an engine's batches may go on after an answer.
    enum class Sending { GoOn, Stop };

    std::vector<std::string> run_engine(SafeSession& s, Engine code, const std::vector<std::string>& batch,
                                        const TranslateSettings& settings, const std::stop_token& stop) const;
    // One engine's turn in a call: the texts the cache lacks, sent in batches,
    // several at once, until every batch is answered or one fails.
    void run_batches(Engine code, Batches& run, const TranslateSettings& settings, const std::stop_token& stop);
    // The texts that must be sent: each once, and none the cache holds.
    std::vector<std::string> uncached(const std::vector<std::string>& texts) const;
    // One batch to the engine, sent once more after a short wait when the
    // engine asks for one (`rate_limited` then holds it to one at a time).
    std::vector<std::string> send_batch(SafeSession& s, Engine code, const std::vector<std::string>& batch,
                                        const TranslateSettings& settings, const std::stop_token& stop,
                                        std::atomic<bool>& rate_limited) const;
    // A batch's translations into the cache and the progress, or its
    // engine's failure into `run`; a failure stops the sending.
    Sending keep_answer(const Answer& answer, const std::vector<std::string>& batch, Batches& run,
                        std::size_t total);
    SafeSession* idle_session();

    std::mutex mutex_;
    RequestLimits limits_;
    int max_parallel_;
    // One session per batch in flight, each keeping its connection for the
    // next batch; handed out on the calling thread only.
    std::vector<std::unique_ptr<SafeSession>> sessions_;
    std::vector<SafeSession*> idle_;
    CacheFile cache_file_;  // the cache file as last read or written
    TranslationCache cache_;
    EngineUrls urls_;
    std::string cache_path_;
    // Last, so that it is waited for before anything it fills goes.
    std::shared_future<void> loaded_;
};

// A translator for one search: the view asks it for texts, and it keeps the
// answer so that the search can report which engine served and what failed.
class SearchTranslator : public TextTranslator {
public:
    SearchTranslator(Translator& translator, TranslateSettings settings, TranslateProgress progress = {},
                     std::stop_token stop = {})
        : translator_(translator),
          settings_(std::move(settings)),
          progress_(std::move(progress)),
          stop_(std::move(stop)) {}
    TranslationMap translate_many(const std::vector<std::string>& texts) override;
    const Translation& last() const { return last_; }

private:
    Translator& translator_;
    TranslateSettings settings_;
    TranslateProgress progress_;
    std::stop_token stop_;
    Translation last_;
};

namespace detail {

struct EngineLimits {
    Engine engine;
    std::size_t max_items;
    std::size_t max_chars;
};

inline constexpr std::array<EngineLimits, 3> ENGINE_LIMITS = {{
    {Engine::Google, 100, 20000},
    {Engine::Deepl, 40, 20000},
    {Engine::Free, 20, 2500},
}};

// The engines to try, in order (never Auto); TranslationError when the
// chosen keyed engine has no key.
std::vector<Engine> plan(Engine engine, const std::string& google_key, const std::string& deepl_key);

// Every whitespace run that holds a line feed becomes one space.
std::string flatten_line_breaks(std::string_view text);

}  // namespace detail

}  // namespace tarvel
