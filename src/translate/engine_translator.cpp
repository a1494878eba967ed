#include "translate/engine_translator.h"

#include <unordered_set>

#include "text/home.h"
#include "text/unicode.h"

namespace tarvel {

Chunks::Chunks(const std::vector<std::string>& items, std::size_t max_items, std::size_t max_chars)
    : items_(&items), max_items_(max_items), max_chars_(max_chars) {}

std::optional<std::vector<std::string>> Chunks::next() {
    const std::vector<std::string>& items = *items_;
    if (pos_ >= items.size()) return std::nullopt;

    std::vector<std::string> batch;
    std::size_t count = 0;
    for (; pos_ < items.size(); ++pos_) {
        std::size_t len = text::length(items[pos_]);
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
    case Engine::Auto: return Served::Free;
    }
    return Served::Free;
}

}  // namespace

const std::string Translator::CACHE_PATH = home_path(".tarvel_ja_cache.json");

Translator::Translator(EngineUrls urls, std::string cache_path, RequestLimits limits)
    : s_(limits),
      cache_(load_cache(cache_path, cache_file_)),
      urls_(std::move(urls)),
      cache_path_(std::move(cache_path)) {
    s_.set_header("User-Agent", UA);
}

std::vector<std::string> Translator::run_engine(Engine code, const std::vector<std::string>& batch,
                                                const TranslateSettings& settings) {
    if (code == Engine::Google) return detail::google_api(s_, settings.google_key, batch, urls_);
    if (code == Engine::Deepl) return detail::deepl(s_, settings.deepl_key, batch, urls_);
    return detail::google_free(s_, batch, urls_);
}

Translation Translator::translate(const std::vector<std::string>& texts, const TranslateSettings& given) {
    std::lock_guard lock(mutex_);
    TranslateSettings settings{given.engine, text::strip(given.google_key), text::strip(given.deepl_key),
                               given.cache_only};
    Translation answer;

    std::vector<std::string> work;
    {
        std::unordered_set<std::string_view> seen;
        for (const std::string& text : texts) {
            if (text.empty() || cache_.contains(text) || !seen.insert(text).second) continue;
            work.push_back(text);
        }
    }

    if (work.empty()) {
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
            errors.push_back(e.what());
        }

        for (Engine code : engines) {
            const detail::EngineLimits* limits = nullptr;
            for (const auto& l : detail::ENGINE_LIMITS) {
                if (l.engine == code) limits = &l;
            }

            bool short_answer = false;
            try {
                for (const std::vector<std::string>& batch : chunks(work, limits->max_items, limits->max_chars)) {
                    std::vector<std::string> to_send;
                    to_send.reserve(batch.size());
                    for (const std::string& text : batch) to_send.push_back(detail::flatten_line_breaks(text));

                    std::vector<std::string> results = run_engine(code, to_send, settings);
                    if (results.size() < batch.size()) short_answer = true;
                    // A short answer leaves the rest untranslated; extra results are ignored.
                    for (std::size_t i = 0; i < batch.size() && i < results.size(); ++i) {
                        cache_.insert(batch[i], results[i]);
                    }
                }
                answer.served = served_by(code);
                errors.clear();
                texts_missing = short_answer;
                break;
            } catch (const TranslationError& e) {
                errors.push_back(e.what());
                if (!e.detail().empty()) answer.failure_details.push_back(e.full_text());
                if (const auto* unreadable = dynamic_cast<const MalformedResponseError*>(&e)) {
                    answer.unreadable_answers.push_back(*unreadable);
                }
                // The texts a short answer left out go to the next engine.
                // Batches this engine completed before failing stay translated.
                std::erase_if(work, [this](const std::string& text) { return cache_.contains(text); });
            }
        }

        answer.cache_saved = save_cache(cache_, cache_path_, cache_file_);

        if (texts_missing) errors.emplace_back(MISSING_TRANSLATIONS_WARNING);
        for (std::size_t i = 0; i < errors.size(); ++i) {
            if (i) answer.warning += " / ";
            answer.warning += errors[i];
        }
    }

    answer.map.reserve(texts.size());
    for (const std::string& text : texts) {
        std::optional<std::string_view> translation = cache_.find(text);
        answer.map.try_emplace(text, translation ? std::string(*translation) : text);
    }
    return answer;
}

TranslationMap SearchTranslator::translate_many(const std::vector<std::string>& texts) {
    last_ = translator_.translate(texts, settings_);
    return last_.map;
}

}  // namespace tarvel
