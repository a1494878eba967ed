#pragma once
// A translator and the choices of the searches that use it, keeping the
// answer of the last call, so that tests read like a sequence of searches.
#include <memory>
#include <string>
#include <vector>

#include "translate/engine_translator.h"

namespace tarvel::testing {

struct TranslatorRun {
    Translator translator;
    TranslateSettings settings;
    std::string warning;
    std::vector<std::string> failure_details;
    Served last_engine = Served::None;
    SaveOutcome cache_saved;
    std::vector<MalformedResponseError> unreadable_answers;

    TranslationMap translate_many(const std::vector<std::string>& texts) {
        Translation answer = translator.translate(texts, settings);
        warning = answer.warning;
        failure_details = answer.failure_details;
        last_engine = answer.served;
        cache_saved = answer.cache_saved;
        unreadable_answers = answer.unreadable_answers;
        return answer.map;
    }
};

// An engine as the settings file names it; other names are read as "auto".
inline Engine engine_of(const std::string& code) { return engine_from_code(code).value_or(Engine::Auto); }

inline std::unique_ptr<TranslatorRun> translator_run(const EngineUrls& urls, const std::string& path,
                                                     const std::string& engine, const std::string& google_key,
                                                     const std::string& deepl_key,
                                                     RequestLimits limits = TRANSLATE_LIMITS,
                                                     int max_parallel_requests = DEFAULT_PARALLEL_REQUESTS) {
    return std::unique_ptr<TranslatorRun>(new TranslatorRun{Translator(urls, path, limits, max_parallel_requests),
                                                            {engine_of(engine), google_key, deepl_key},
                                                            {},
                                                            {},
                                                            Served::None,
                                                            {},
                                                            {}});
}

}  // namespace tarvel::testing
