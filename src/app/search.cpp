#include "app/search.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "app/numbers.h"
#include "net/session.h"
#include "parse/page.h"
#include "text/files.h"
#include "text/secret.h"
#include "text/unicode.h"
#include "translate/engines.h"
#include "view/paradigm_rows.h"

namespace tarvel {

std::int64_t page_store_bytes(const Conf& conf) {
    long long mb = conf_whole(conf, "page_store_mb", Library::DEFAULT_PAGE_STORE_MB);
    if (mb < 0) mb = Library::DEFAULT_PAGE_STORE_MB;
    return static_cast<std::int64_t>(mb) << 20;
}

SearchServices make_services(const Conf& conf, const std::string& cache_path, const std::string& library_path) {
    RequestLimits site = SITE_LIMITS;
    site.deadline_s = conf_seconds(conf, "site_deadline_s", site.deadline_s);
    RequestLimits translation = TRANSLATE_LIMITS;
    translation.deadline_s = conf_seconds(conf, "translate_deadline_s", translation.deadline_s);
    const long long parallel = conf_whole(conf, "max_parallel_requests", DEFAULT_PARALLEL_REQUESTS);
    SearchServices services{
        std::make_shared<TarvelClient>(site_url(conf), 25, site),
        std::make_shared<Translator>(engine_urls(conf), cache_path, translation,
                                     static_cast<int>(std::clamp<long long>(parallel, 1, MAX_PARALLEL_REQUESTS))),
        nullptr, {}, hunspell_forms(conf)};
    if (!library_path.empty()) {
        try {
            std::filesystem::path folder = std::filesystem::path(library_path).parent_path();
            if (!folder.empty()) make_private_dir(folder.string());
            services.library = std::make_shared<Library>(library_path, page_store_bytes(conf));
            if (services.library->read_only()) services.library_note = LIBRARY_READ_ONLY_NOTE;
        } catch (const std::exception& e) {
            // Searches go on without a history; the log says why.
            append_log_line("library not opened: " + failure_text(e));
            services.library_note = LIBRARY_OPEN_FAILED_NOTE;
        }
    }
    return services;
}

namespace {

// The page kept for `key`, or nothing. A library that cannot give it is
// logged: the caller then fails as it would without one.
std::optional<StoredPage> kept_page(Library& library, const std::string& key, std::string_view word,
                                    const std::vector<std::string>& keys) {
    try {
        return library.stored_page(key);
    } catch (const std::exception& e) {
        append_error_log(word, e, keys);
        return std::nullopt;
    }
}

// A kept page read as the client reads a received one.
LookupResult from_kept_page(const StoredPage& page, const std::string& key) {
    LookupResult found;
    found.url = page.url;
    found.html = std::make_shared<const std::string>(page.html);
    for (const std::string& candidate : word_candidates(key)) {
        PageResult read = read_page(page.html, candidate);
        if (read.articles.empty()) continue;
        found.articles = std::move(read.articles);
        found.paradigms = std::move(read.paradigms);
        found.links = std::move(read.links);
        break;
    }
    return found;
}

// The found articles' rows, translated (from the cache alone for a kept
// page), with what the translator reports logged; the progress hears of the
// first content and of each batch.
void translate_rows(SearchResult& result, const SearchOptions& options, Translator& translator, bool kept,
                    const SearchProgress& progress, const std::vector<std::string>& keys) {
    if (progress.status) progress.status(std::string(TRANSLATING_STATUS));

    ViewOptions view = options.view;
    view.max_examples = std::clamp(view.max_examples, 0, MAX_EXAMPLES_LIMIT);
    TranslateSettings translation = options.translation;
    // A kept page is shown without the network: the cache alone translates it.
    if (kept) translation.cache_only = true;
    TranslateProgress on_batch;
    if (progress.status || progress.content || progress.filled) {
        on_batch = [&](const TranslationMap& known, std::size_t done, std::size_t total) {
            if (done > 0 && progress.status) progress.status(translating_status(done, total));
            if (done == 0 ? !progress.content : !progress.filled) return;
            std::vector<ViewRow> rows = build_pending_view(result.articles, known, view);
            for (ViewRow& row : paradigm_rows(result.paradigms)) rows.push_back(std::move(row));
            if (done == 0) {
                progress.content(rows);
            } else {
                progress.filled(rows, done, total);
            }
        };
    }
    SearchTranslator search_translator(translator, translation, std::move(on_batch));
    result.rows = build_view(result.articles, search_translator, view);
    for (ViewRow& row : paradigm_rows(result.paradigms)) result.rows.push_back(std::move(row));

    // A cache file that could not be written, or was moved aside, is worth a line in the log.
    log_save_outcome(search_translator.last().cache_saved);
    // An engine that answered with something unreadable fell back like any
    // failing engine; the log keeps what it sent.
    for (const MalformedResponseError& e : search_translator.last().unreadable_answers) {
        append_error_log(result.word, e, keys);
    }
    // The warning keeps to short messages; what each failure said in full goes to the log.
    for (const std::string& detail : search_translator.last().failure_details) {
        append_log_line("word=" + result.word + "  " + text::mask_secrets(detail, keys));
    }
    result.served = search_translator.last().served;
    result.warning = search_translator.last().warning;
}

// Records the search that ended (unless the options say not to) and keeps
// its page; a failure to write is logged and said in the status.
void record_search_in(Library& library, SearchResult& result, const SearchOptions& options, const std::string& key,
                      bool kept, Clock::time_point received, const std::vector<std::string>& keys) {
    SearchRecord record{key, received, result.outcome == SearchOutcome::Found, {}};
    for (const Article& a : result.articles) record.headwords.push_back(a.head);
    std::optional<StoredPage> page;
    // A dictionary form's page is kept under that form: read again, its
    // articles are that form's.
    const std::string& page_key = result.dictionary_form.empty() ? key : result.dictionary_form;
    if (record.found && !kept && result.html) page = StoredPage{page_key, result.url, *result.html, received};
    try {
        if (options.record) {
            library.record_search(record, page ? &*page : nullptr);
        } else if (page) {
            library.store_page(*page);
        }
    } catch (const std::exception& e) {
        append_error_log(result.word, e, keys);
        result.status = with_note(std::move(result.status), LIBRARY_WRITE_FAILED_NOTE);
    }
    if (library.read_only()) result.status = with_note(std::move(result.status), LIBRARY_READ_ONLY_NOTE);
}

}  // namespace

SearchResult search(std::string_view typed, const SearchOptions& options, TarvelClient& client,
                    Translator& translator, const SearchProgress& progress) {
    return search(typed, options, client, translator, nullptr, progress);
}

SearchResult search(std::string_view typed, const SearchOptions& options, TarvelClient& client,
                    Translator& translator, Library* library, const SearchProgress& progress, LazyForms* forms) {
    // The dictionary loads while the site answers, in case the typed word's
    // pages hold no article.
    if (forms && !options.offline) forms->prepare();
    bool forms_missing = false;
    SearchResult result;
    result.word = text::strip(typed);
    const std::string key = normalize_word(result.word);
    const std::vector<std::string> keys{options.translation.google_key, options.translation.deepl_key};

    std::optional<StoredPage> kept;
    // Without the site: the typed word's kept page, else that of its first
    // dictionary form with one.
    auto find_kept = [&] {
        if (!library) return;
        kept = kept_page(*library, key, result.word, keys);
        if (kept || !forms) return;
        WordForms* word_forms = forms->get();
        forms_missing = !word_forms;
        if (!word_forms) return;
        for (const std::string& form : dictionary_forms(*word_forms, key)) {
            kept = kept_page(*library, form, result.word, keys);
            if (!kept) continue;
            result.dictionary_form = form;
            return;
        }
    };
    LookupResult found;
    if (options.offline) {
        find_kept();
        if (!kept) {
            // Nothing was looked up, so there is nothing to record.
            result.status = no_stored_page_status(result.word);
            return result;
        }
    } else {
        try {
            found = client.lookup(result.word, progress.page);
        } catch (const TransportError&) {
            find_kept();
            if (!kept) throw;
        }
    }
    const Clock::time_point received = Clock::now();
    if (kept) {
        found = from_kept_page(*kept, result.dictionary_form.empty() ? key : result.dictionary_form);
        result.stored_page_received = kept->received;
        if (progress.page) progress.page(found.url, found.html);
    }

    // The typed word's pages hold no article: its dictionary forms may.
    WordForms* word_forms = nullptr;
    if (found.articles.empty() && !kept && !options.offline && forms) {
        word_forms = forms->get();
        forms_missing = !word_forms;
    }
    if (word_forms) {
        for (const std::string& form : dictionary_forms(*word_forms, key)) {
            LookupResult by_form = client.lookup(form, progress.page);
            if (by_form.articles.empty()) continue;
            found = std::move(by_form);
            result.dictionary_form = form;
            break;
        }
    }

    result.url = std::move(found.url);
    result.html = std::move(found.html);
    if (found.articles.empty()) {
        result.status = not_found_status(result.word, options.not_found_hint);
        if (word_forms) {
            result.suggestions = spelling_suggestions(*word_forms, key);
            result.status = with_suggestions(std::move(result.status), result.suggestions);
        }
    } else {
        result.outcome = SearchOutcome::Found;
        result.articles = std::move(found.articles);
        result.paradigms = std::move(found.paradigms);
        result.links = std::move(found.links);
        translate_rows(result, options, translator, kept.has_value(), progress, keys);
        if (kept) {
            result.status = offline_status(result.word, kept->received, result.dictionary_form);
        } else if (!result.dictionary_form.empty()) {
            result.status = dictionary_form_status(result.word, result.dictionary_form, result.warning, result.served);
        } else {
            result.status = finished_status(result.word, result.warning, result.served);
        }
    }
    if (forms_missing && forms->take_unavailable_note()) {
        result.status = with_note(std::move(result.status), FORMS_UNAVAILABLE_NOTE);
    }

    if (library) record_search_in(*library, result, options, key, kept.has_value(), received, keys);
    return result;
}

SearchResult search(std::string_view word, const SearchOptions& options, const SearchServices& services,
                    const SearchProgress& progress) {
    SearchResult result = search(word, options, *services.client, *services.translator, services.library.get(), progress,
                                 services.forms.get());
    if (!services.library) result.status = with_note(std::move(result.status), services.library_note);
    return result;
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
