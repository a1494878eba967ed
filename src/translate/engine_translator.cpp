/*
 * Turns lists of texts into translations, serving what the cache holds and asking one engine after
 * another for the rest. translate() runs one call at a time under a mutex: plan() picks the
 * engines, and run_batches() sends an engine's batches on threads of their own, which hand their
 * answers back through Arrivals. The batch threads leave the cache, the session pool and the
 * Batches record to the calling thread, which therefore changes them without further locking. The
 * cache file is read in the background from construction on, so loaded_ has to be waited for
 * before cache_ is used.
 */
#include "translate/engine_translator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "text/unicode.h"

namespace tarvel {

// Keeps a pointer to `items`, not a copy, so the vector must outlive the Chunks and stay unchanged
// while batches are drawn.
Chunks::Chunks(const std::vector<std::string>& items, std::size_t max_items, std::size_t max_chars)
    : items_(&items), max_items_(max_items), max_chars_(max_chars) {}

std::optional<std::vector<std::string>> Chunks::next() {
    const std::vector<std::string>& items = *items_;
    if (pos_ >= items.size()) return std::nullopt;

    std::vector<std::string> batch;
    std::size_t count = 0;
    for (; pos_ < items.size(); ++pos_) {
        std::size_t len = text::length(items[pos_]);
        // The limits are tested only once the batch holds something, so a text longer than
        // max_chars_ still goes out, alone, and the loop always advances. With max_chars_ 10 and
        // lengths 6, 4, 1 the batches are {6, 4} and {1}: 10 still fits, 11 does not.
        if (!batch.empty() && (batch.size() >= max_items_ || count + len > max_chars_)) break;
        batch.push_back(items[pos_]);
        count += len;
    }
    return batch;
}

Chunks chunks(const std::vector<std::string>& items, std::size_t max_items, std::size_t max_chars) {
    return Chunks(items, max_items, max_chars);
}

namespace detail {

// The engines to try, in order. Naming a keyed engine gives that one alone, without fallback, and
// throws when its key is empty. Free starts with the free engine and falls back to those with
// keys; otherwise the keyed engines come first and the free one last, so the list is never empty.
std::vector<Engine> plan(Engine engine, const std::string& google_key, const std::string& deepl_key) {
    bool google = !google_key.empty();
    bool deepl = !deepl_key.empty();

    if (engine == Engine::Google) {
        if (!google) throw TranslationError("Google APIキーが入力されていません。");
        return {Engine::Google};
    }
    if (engine == Engine::Deepl) {
        if (!deepl) throw TranslationError("DeepL APIキーが入力されていません。");
        return {Engine::Deepl};
    }

    std::vector<Engine> engines;
    if (engine == Engine::Free) {
        engines.push_back(Engine::Free);
        if (google) engines.push_back(Engine::Google);
        if (deepl) engines.push_back(Engine::Deepl);
        return engines;
    }
    if (google) engines.push_back(Engine::Google);
    if (deepl) engines.push_back(Engine::Deepl);
    engines.push_back(Engine::Free);
    return engines;
}

// Replaces each run of white space that contains a line feed with one space and leaves other runs
// as they are: "a \n  b" becomes "a b", while "a  b" keeps both spaces. Text without a line feed
// returns early, undecoded.
std::string flatten_line_breaks(std::string_view text) {
    if (text.find('\n') == std::string_view::npos) return std::string(text);

    std::u32string chars = text::decode(text);
    std::u32string out;
    out.reserve(chars.size());
    for (std::size_t i = 0; i < chars.size();) {
        if (!text::is_white_space(chars[i])) {
            out += chars[i++];
            continue;
        }
        std::size_t end = i;
        bool line_feed = false;
        for (; end < chars.size() && text::is_white_space(chars[end]); ++end) {
            if (chars[end] == U'\n') line_feed = true;
        }
        if (line_feed) {
            out += U' ';
        } else {
            out.append(chars, i, end - i);
        }
        i = end;
    }
    return text::encode(out);
}

}  // namespace detail

std::string_view engine_code(Engine engine) {
    for (const EngineChoice& choice : ENGINES) {
        if (choice.engine == engine) return choice.code;
    }
    // Reached when the engine has no row in ENGINES.
    return "auto";
}

std::optional<Engine> engine_from_code(std::string_view code) {
    for (const EngineChoice& choice : ENGINES) {
        if (choice.code == code) return choice.engine;
    }
    return std::nullopt;
}

std::string_view to_string(Served served) {
    switch (served) {
    case Served::None: return "";
    case Served::Cache: return "cache";
    case Served::Google: return "google";
    case Served::Deepl: return "deepl";
    case Served::Free: return "free";
    }
    return "";
}

namespace {

Served served_by(Engine engine) {
    switch (engine) {
    case Engine::Google: return Served::Google;
    case Engine::Deepl: return Served::Deepl;
    case Engine::Free:
    // plan() never puts Auto in its list; the case is here to complete the switch.
    case Engine::Auto: return Served::Free;
    }
    return Served::Free;
}

}  // namespace

Translator::Translator(EngineUrls urls, std::string cache_path, RequestLimits limits, int max_parallel_requests)
    : limits_(limits),
      max_parallel_(std::clamp(max_parallel_requests, 1, MAX_PARALLEL_REQUESTS)),
      urls_(std::move(urls)),
      cache_path_(std::move(cache_path)) {
    // A large cache takes a few hundred milliseconds to read: the window
    // comes up meanwhile, and the first search waits if it must.
    loaded_ = std::async(std::launch::async, [this] { cache_ = open_cache(cache_path_, cache_file_); }).share();
}

Translator::~Translator() {
    // The loading task writes to members through `this`, so they must not go before it ends.
    // wait() is used rather than get(), which would rethrow a loading error out of the destructor.
    if (loaded_.valid()) loaded_.wait();
}

const TranslationCache& Translator::cache() const {
    // Blocks until the file is read, and rethrows whatever the loading task threw.
    loaded_.get();
    return cache_;
}

// Takes a session out of the idle pool, making a new one only when none is left, so there are
// never more sessions than max_parallel_. sessions_ owns them by pointer, which keeps the raw
// pointers in idle_ valid while the vector grows.
SafeSession* Translator::idle_session() {
    if (idle_.empty()) {
        auto session = std::make_unique<SafeSession>(limits_);
        session->set_header("User-Agent", UA);
        sessions_.push_back(std::move(session));
        return sessions_.back().get();
    }
    SafeSession* s = idle_.back();
    idle_.pop_back();
    return s;
}

std::vector<std::string> Translator::run_engine(SafeSession& s, Engine code, const std::vector<std::string>& batch,
                                                const TranslateSettings& settings,
                                                const std::stop_token& stop) const {
    if (code == Engine::Google) return detail::google_api(s, settings.google_key, batch, urls_, stop);
    if (code == Engine::Deepl) return detail::deepl(s, settings.deepl_key, batch, urls_, stop);
    return detail::google_free(s, batch, urls_, stop);
}

// What one call's batches of one engine come to, kept on the calling thread.
struct Translator::Batches {
    const std::vector<std::string>& texts;  // as given to the call
    const TranslateProgress& progress;
    TranslationMap known;       // translations known so far of `texts`
    // Carries over from engine to engine, unlike short_answer and failure, which translate()
    // resets for each.
    std::size_t done = 0;       // batches answered in this call, every engine
    bool short_answer = false;  // of the engine at work
    // The first failure of the engine at work, for the warning; another
    // failure (an unsafe redirect) passes to the caller.
    std::exception_ptr failure;
    // Outranks `failure`: translate() rethrows it before looking at the other, and progress
    // reports cease once it is set.
    std::exception_ptr fatal;
};

// One batch's answer, handed from its thread to the calling one.
struct Translator::Answer {
    std::size_t index;  // of the batch
    SafeSession* session;
    std::vector<std::string> results;
    // Null when the batch succeeded; otherwise `results` is empty.
    std::exception_ptr error;
};

// The answers of the batches in flight, as their threads deliver them.
class Translator::Arrivals {
public:
    void deliver(Answer answer) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
        arrived_.notify_one();
    }

    // Every answer delivered since the last call; waits for one when there is none.
    std::vector<Answer> take() {
        std::unique_lock lock(mutex_);
        // Would wait forever with no batch out, so run_batches() calls this only while in_flight
        // is above zero.
        arrived_.wait(lock, [this] { return !answers_.empty(); });
        std::vector<Answer> ready;
        ready.swap(answers_);
        return ready;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Answer> answers_;
};

namespace {

// `work` in the batches the engine takes.
std::vector<std::vector<std::string>> engine_batches(Engine code, const std::vector<std::string>& work) {
    // Each engine that plan() can return needs a row in ENGINE_LIMITS, since `limits` is used
    // below without a null check.
    const detail::EngineLimits* limits = nullptr;
    for (const auto& l : detail::ENGINE_LIMITS) {
        if (l.engine == code) limits = &l;
    }
    std::vector<std::vector<std::string>> batches;
    for (const std::vector<std::string>& batch : chunks(work, limits->max_items, limits->max_chars)) {
        batches.push_back(batch);
    }
    return batches;
}

}  // namespace

// The texts still to be sent, each once and in their given order: {"a", "", "b", "a"} with "b"
// cached gives {"a"}. Run afresh for each engine, it leaves the next one just what the earlier
// ones did not answer. `seen` holds views into `texts`, which outlives it.
std::vector<std::string> Translator::uncached(const std::vector<std::string>& texts) const {
    std::vector<std::string> work;
    std::unordered_set<std::string_view> seen;
    for (const std::string& text : texts) {
        if (text.empty() || cache_.contains(text) || !seen.insert(text).second) continue;
        work.push_back(text);
    }
    return work;
}

std::vector<std::string> Translator::send_batch(SafeSession& s, Engine code, const std::vector<std::string>& batch,
                                                const TranslateSettings& settings, const std::stop_token& stop,
                                                std::atomic<bool>& rate_limited) const {
    std::vector<std::string> to_send;
    to_send.reserve(batch.size());
    for (const std::string& text : batch) to_send.push_back(detail::flatten_line_breaks(text));
    try {
        return run_engine(s, code, to_send, settings, stop);
    } catch (const RateLimitError& e) {
        double wait = e.retry_after_s().value_or(DEFAULT_RETRY_AFTER_S);
        // Written as a negation so that a NaN wait is also refused rather than slept on.
        if (!(wait <= MAX_RETRY_AFTER_S)) throw;
        // Set before the sleep, and not cleared while this engine runs, so that run_batches()
        // sends the remaining batches one at a time.
        rate_limited = true;
        sleep_unless_stopped(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(wait)),
                             stop);
        // The one retry: an exception thrown here, a second rate limit included, leaves the
        // handler and becomes the batch's error.
        return run_engine(s, code, to_send, settings, stop);
    }
}

Translator::Sending Translator::keep_answer(const Answer& answer, const std::vector<std::string>& batch, Batches& run,
                                            std::size_t total) {
    if (answer.error) {
        // Rethrown just to sort it by type: a TranslationError lets the next engine try, anything
        // else ends the call. The first of each kind is kept.
        try {
            std::rethrow_exception(answer.error);
        } catch (const TranslationError&) {
            if (!run.failure) run.failure = answer.error;
        } catch (...) {
            if (!run.fatal) run.fatal = answer.error;
        }
        return Sending::Stop;
    }
    if (answer.results.size() < batch.size()) run.short_answer = true;
    // A short answer leaves the rest untranslated; extra results are ignored.
    for (std::size_t i = 0; i < batch.size() && i < answer.results.size(); ++i) {
        // Stored under the text as given, not the flattened form that was sent, so later lookups
        // with the caller's text find it.
        cache_.insert(batch[i], answer.results[i]);
        run.known.insert_or_assign(batch[i], answer.results[i]);
    }
    ++run.done;
    if (run.progress && !run.fatal) run.progress(run.known, run.done, total);
    return Sending::GoOn;
}

void Translator::run_batches(Engine code, Batches& run, const TranslateSettings& settings,
                             const std::stop_token& stop) {
    const std::vector<std::vector<std::string>> batches = engine_batches(code, uncached(run.texts));
    // Batches answered by earlier engines count too: after 3 answered batches, 2 new ones make a
    // total of 5, and progress goes on with 4 of 5.
    const std::size_t total = run.done + batches.size();
    // Every session is idle between calls.
    idle_.clear();
    for (const auto& session : sessions_) idle_.push_back(session.get());

    Arrivals arrivals;
    std::atomic<bool> rate_limited = false;
    // Declared last: leaving early joins every thread before what they use goes.
    std::vector<std::jthread> threads;
    auto send = [&](std::size_t index, SafeSession* session) {
        Answer answer{index, session, {}, nullptr};
        // Nothing may escape, as an exception leaving a thread ends the program. Catching all of
        // them also gives exactly one answer per batch sent, which the in_flight count relies on.
        try {
            answer.results = send_batch(*session, code, batches[index], settings, stop, rate_limited);
        } catch (...) {
            answer.error = std::current_exception();
        }
        arrivals.deliver(std::move(answer));
    };

    std::size_t next = 0, in_flight = 0;
    bool stopped = false;
    while (true) {
        // Called off: the batches in flight end at once, and nothing more goes out.
        if (stop.stop_requested()) stopped = true;
        // After a rate limit the next batch waits until all those out are back: with 4 in flight,
        // in_flight must fall to 0 before it is below 1.
        const std::size_t allowed = rate_limited ? 1 : static_cast<std::size_t>(max_parallel_);
        while (!stopped && next < batches.size() && in_flight < allowed) {
            threads.emplace_back(send, next++, idle_session());
            ++in_flight;
        }
        // Once stopped, the loop still goes round until the last batch out has answered, so after
        // an engine failure good answers that arrive late are kept.
        if (in_flight == 0) break;

        for (const Answer& answer : arrivals.take()) {
            --in_flight;
            idle_.push_back(answer.session);
            // What arrives once the call is called off is dropped unread.
            if (stop.stop_requested()) {
                stopped = true;
                continue;
            }
            if (keep_answer(answer, batches[answer.index], run, total) == Sending::Stop) stopped = true;
        }
    }
}

Translation Translator::translate(const std::vector<std::string>& texts, const TranslateSettings& given,
                                  const TranslateProgress& progress, const std::stop_token& stop) {
    std::lock_guard lock(mutex_);
    // Comes before the first use of cache_ and cache_file_, which the loading task fills. The stop
    // check follows it, as the wait may be long.
    loaded_.get();
    throw_if_stopped(stop);
    TranslateSettings settings{given.engine, text::strip(given.google_key), text::strip(given.deepl_key),
                               given.cache_only};
    Translation answer;

    Batches run{texts, progress, {}, 0, false, nullptr, nullptr};
    bool work = false;
    for (const std::string& text : texts) {
        if (text.empty()) continue;
        if (std::optional<std::string_view> known = cache_.find(text)) {
            run.known.try_emplace(text, *known);
        } else {
            work = true;
        }
    }
    // Shows the cached translations before any request goes out; a total of 0 means that no
    // batches are planned yet.
    if (progress) progress(run.known, 0, 0);

    if (!work) {
        answer.served = Served::Cache;
    } else if (settings.cache_only) {
        answer.warning = NOT_IN_CACHE_WARNING;
    } else {
        std::vector<std::string> errors;
        bool texts_missing = false;
        std::vector<Engine> engines;
        try {
            engines = detail::plan(settings.engine, settings.google_key, settings.deepl_key);
        } catch (const TranslationError& e) {
            // With no engine to try, the loop below is passed over and this message ends up in the
            // warning.
            errors.push_back(e.what());
        }

        for (Engine code : engines) {
            run.short_answer = false;
            run.failure = nullptr;
            run_batches(code, run, settings, stop);
            // A call that is stopped or hits a fatal error leaves before the save below. What it
            // had already put in cache_ stays in memory and is written by the next call that gets
            // as far as saving.
            throw_if_stopped(stop);
            if (run.fatal) std::rethrow_exception(run.fatal);
            if (!run.failure) {
                answer.served = served_by(code);
                // A later engine's success drops the earlier failures from the warning, but
                // failure_details and unreadable_answers keep them.
                errors.clear();
                texts_missing = run.short_answer;
                break;
            }
            // The texts this engine left go to the next one; the batches it
            // completed, before failing or while the failing one was out, stay.
            try {
                std::rethrow_exception(run.failure);
            } catch (const TranslationError& e) {
                errors.push_back(e.what());
                if (!e.detail().empty()) answer.failure_details.push_back(e.full_text());
                if (const auto* unreadable = dynamic_cast<const MalformedResponseError*>(&e)) {
                    answer.unreadable_answers.push_back(*unreadable);
                }
            }
        }

        // Runs even when every engine failed, since some batches may have been answered first.
        answer.cache_saved = save_cache(cache_, cache_path_, cache_file_);

        // texts_missing is set only after errors was cleared, so this warning then stands alone;
        // two failed engines instead give "first / second".
        if (texts_missing) errors.emplace_back(MISSING_TRANSLATIONS_WARNING);
        for (std::size_t i = 0; i < errors.size(); ++i) {
            if (i) answer.warning += " / ";
            answer.warning += errors[i];
        }
    }

    answer.map.reserve(texts.size());
    for (const std::string& text : texts) {
        std::optional<std::string_view> translation = cache_.find(text);
        // A text without a translation maps to itself, so every input has an entry; a repeated
        // text keeps its first one.
        answer.map.try_emplace(text, translation ? std::string(*translation) : text);
    }
    return answer;
}

TranslationMap SearchTranslator::translate_many(const std::vector<std::string>& texts) {
    // If translate() throws, last_ keeps the result of the previous call.
    last_ = translator_.translate(texts, settings_, progress_, stop_);
    return last_.map;
}

}  // namespace tarvel
