#include "translate/engine_translator.h"

#include <unordered_set>

#include "net/client.h"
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

std::vector<std::string> plan(std::string_view engine, const std::string& google_key,
                              const std::string& deepl_key) {
    bool google = !google_key.empty();
    bool deepl = !deepl_key.empty();

    if (engine == "google") {
        if (!google) throw TranslationError("Google APIキーが入力されていません。");
        return {"google"};
    }
    if (engine == "deepl") {
        if (!deepl) throw TranslationError("DeepL APIキーが入力されていません。");
        return {"deepl"};
    }

    std::vector<std::string> codes;
    if (engine == "free") {
        codes.push_back("free");
        if (google) codes.push_back("google");
        if (deepl) codes.push_back("deepl");
        return codes;
    }
    if (google) codes.push_back("google");
    if (deepl) codes.push_back("deepl");
    codes.push_back("free");
    return codes;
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

const std::string Translator::CACHE_PATH = home_path(".tarvel_ja_cache.json");

Translator::Translator(const std::string& deepl_key, const std::string& google_key, std::string engine,
                       EngineUrls urls, std::string cache_path, RequestLimits limits)
    : deepl_key(text::strip(deepl_key)),
      google_key(text::strip(google_key)),
      engine(std::move(engine)),
      s(limits),
      cache(load_cache(cache_path)),
      urls(std::move(urls)),
      cache_path(std::move(cache_path)) {
    s.set_header("User-Agent", UA);
}

std::vector<std::string> Translator::run_engine(std::string_view code, const std::vector<std::string>& batch) {
    if (code == "google") return detail::google_api(s, google_key, batch, urls);
    if (code == "deepl") return detail::deepl(s, deepl_key, batch, urls);
    return detail::google_free(s, batch, urls);
}

TranslationMap Translator::translate_many(const std::vector<std::string>& texts) {
    warning.clear();
    unreadable_answers.clear();

    std::vector<std::string> work;
    {
        std::unordered_set<std::string_view> seen;
        for (const std::string& text : texts) {
            if (text.empty() || cache.contains(text) || !seen.insert(text).second) continue;
            work.push_back(text);
        }
    }

    if (work.empty()) {
        last_engine = "cache";
    } else {
        std::vector<std::string> errors;
        bool texts_missing = false;
        std::vector<std::string> codes;
        try {
            codes = detail::plan(engine, google_key, deepl_key);
        } catch (const TranslationError& e) {
            errors.push_back(e.what());
        }

        for (const std::string& code : codes) {
            const detail::EngineLimits* limits = nullptr;
            for (const auto& l : detail::ENGINE_LIMITS) {
                if (l.code == code) limits = &l;
            }

            bool short_answer = false;
            try {
                for (const std::vector<std::string>& batch : chunks(work, limits->max_items, limits->max_chars)) {
                    std::vector<std::string> to_send;
                    to_send.reserve(batch.size());
                    for (const std::string& text : batch) to_send.push_back(detail::flatten_line_breaks(text));

                    std::vector<std::string> results = run_engine(code, to_send);
                    if (results.size() < batch.size()) short_answer = true;
                    // A short answer leaves the rest untranslated; extra results are ignored.
                    for (std::size_t i = 0; i < batch.size() && i < results.size(); ++i) {
                        cache.insert(batch[i], results[i]);
                    }
                }
                last_engine = code;
                errors.clear();
                texts_missing = short_answer;
                break;
            } catch (const TranslationError& e) {
                errors.push_back(e.what());
                if (const auto* unreadable = dynamic_cast<const MalformedResponseError*>(&e)) {
                    unreadable_answers.push_back(*unreadable);
                }
                // The texts a short answer left out go to the next engine.
                // Batches this engine completed before failing stay translated.
                std::erase_if(work, [this](const std::string& text) { return cache.contains(text); });
            }
        }

        save_cache(cache, cache_path);

        if (texts_missing) errors.emplace_back(MISSING_TRANSLATIONS_WARNING);
        for (std::size_t i = 0; i < errors.size(); ++i) {
            if (i) warning += " / ";
            warning += errors[i];
        }
    }

    TranslationMap out;
    out.reserve(texts.size());
    for (const std::string& text : texts) {
        std::optional<std::string_view> translation = cache.find(text);
        out.try_emplace(text, translation ? std::string(*translation) : text);
    }
    return out;
}

}  // namespace tarvel
