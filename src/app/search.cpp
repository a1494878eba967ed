#include "app/search.h"

#include <algorithm>
#include <utility>

#include "app/numbers.h"
#include "net/session.h"
#include "text/unicode.h"
#include "translate/engines.h"
#include "view/paradigm_rows.h"

namespace tarvel {

SearchServices make_services(const Conf& conf, const std::string& cache_path) {
    RequestLimits site = SITE_LIMITS;
    site.deadline_s = conf_seconds(conf, "site_deadline_s", site.deadline_s);
    RequestLimits translation = TRANSLATE_LIMITS;
    translation.deadline_s = conf_seconds(conf, "translate_deadline_s", translation.deadline_s);
    return {std::make_shared<TarvelClient>(site_url(conf), 25, site),
            std::make_shared<Translator>(engine_urls(conf), cache_path, translation)};
}

SearchResult search(std::string_view typed, const SearchOptions& options, TarvelClient& client,
                    Translator& translator, const SearchProgress& progress) {
    SearchResult result;
    result.word = text::strip(typed);

    LookupResult found = client.lookup(result.word, progress.page);
    result.url = std::move(found.url);
    result.html = std::move(found.html);
    if (found.articles.empty()) {
        result.status = not_found_status(result.word, options.not_found_hint);
        return result;
    }

    result.outcome = SearchOutcome::Found;
    result.articles = std::move(found.articles);
    result.paradigms = std::move(found.paradigms);
    if (progress.status) progress.status(std::string(TRANSLATING_STATUS));

    ViewOptions view = options.view;
    view.max_examples = std::clamp(view.max_examples, 0, MAX_EXAMPLES_LIMIT);
    SearchTranslator search_translator(translator, options.translation);
    result.rows = build_view(result.articles, search_translator, view);
    for (ViewRow& row : paradigm_rows(result.paradigms)) result.rows.push_back(std::move(row));

    // A cache file that could not be written, or was moved aside, is worth a line in the log.
    log_save_outcome(search_translator.last().cache_saved);
    // An engine that answered with something unreadable fell back like any
    // failing engine; the log keeps what it sent.
    for (const MalformedResponseError& e : search_translator.last().unreadable_answers) {
        append_error_log(result.word, e, {options.translation.google_key, options.translation.deepl_key});
    }
    result.served = search_translator.last().served;
    result.warning = search_translator.last().warning;
    result.status = finished_status(result.word, result.warning, result.served);
    return result;
}

SearchResult search(std::string_view word, const SearchOptions& options, const SearchServices& services,
                    const SearchProgress& progress) {
    return search(word, options, *services.client, *services.translator, progress);
}

FailureKind failure_kind(const std::exception& e) {
    if (dynamic_cast<const TransportError*>(&e) || dynamic_cast<const HttpStatusError*>(&e) ||
        dynamic_cast<const UrlError*>(&e) || dynamic_cast<const TranslationError*>(&e) ||
        dynamic_cast<const MalformedResponseError*>(&e)) {
        return FailureKind::Network;
    }
    return FailureKind::Other;
}

std::string report_failure(std::string_view word, const std::exception& e, const SearchOptions& options) {
    const std::vector<std::string> keys{options.translation.google_key, options.translation.deepl_key};
    append_error_log(text::strip(word), e, keys);
    return error_status(e, keys);
}

}  // namespace tarvel
