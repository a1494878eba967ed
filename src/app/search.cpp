#include "app/search.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "app/error_log.h"
#include "app/fulltext.h"
#include "app/reader_library.h"
#include "net/session.h"
#include "text/cancel.h"
#include "text/files.h"
#include "text/home.h"
#include "text/secret.h"
#include "text/unicode.h"
#include "text/word.h"
#include "translate/engines.h"
#include "view/paradigm_rows.h"

namespace tarvel {

std::string translation_cache_path() { return home_path(".tarvel_ja_cache.json"); }

SearchServices make_services(const Settings& settings, const ServicePaths& paths) {
    RequestLimits site = SITE_LIMITS;
    site.deadline_s = settings.site_deadline_s;
    RequestLimits translation = TRANSLATE_LIMITS;
    translation.deadline_s = settings.translate_deadline_s;
    // A word's dictionary forms are asked for at once, as many as translations are.
    SearchServices services{
        std::make_shared<TarvelClient>(settings.base_url, 25, site, settings.max_parallel_requests),
        std::make_shared<Translator>(settings.engine_urls, paths.cache, translation, settings.max_parallel_requests),
        nullptr,
        {},
        hunspell_forms(settings.hunspell_dirs)};
    if (!paths.library.empty()) {
        try {
            std::filesystem::path folder = std::filesystem::path(paths.library).parent_path();
            if (!folder.empty()) make_private_dir(folder.string());
            services.library = std::make_shared<Library>(paths.library, settings.page_store_bytes);
            services.library_note = services.library->read_only_note();
        } catch (const std::exception& e) {
            // Searches go on without a history; the log says why.
            append_log_line("library not opened: " + failure_text(e));
            services.library_note = LIBRARY_OPEN_FAILED_NOTE;
        }
    }
    return services;
}

SearchContext make_search_context(const Settings& settings, KeyStore& keys, const ServicePaths& paths) {
    SearchContext context;
    // Asked first: the store answers while the services are made.
    context.keys = read_remembered_keys(keys, settings);
    context.services = make_services(settings, paths);
    return context;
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

// A kept page read as a received one is read.
LookupResult from_kept_page(const StoredPage& page, const std::string& key) {
    auto html = std::make_shared<const std::string>(page.html);
    return first_page_with_articles(word_candidates(key), [&](const std::string& candidate) {
        return read_received_page(page.url, html, candidate);
    });
}

// Where the page shown came from.
enum class PageSource { Received, Kept };

// Gives the library's index the translations that arrived since it was last
// told; a library that cannot take them costs the search nothing but a
// line in the log, once.
class ArrivingTranslations {
public:
    ArrivingTranslations(Library* library, const std::string& word, const std::vector<std::string>& keys)
        : library_(library), word_(word), keys_(keys) {}

    void tell(const TranslationMap& known, const std::stop_token& stop) {
        if (library_ == nullptr || library_->read_only() || failed_ || stop.stop_requested()) return;
        TranslationMap fresh;
        for (const auto& [source, translation] : known) {
            if (translation != source && told_.insert(source).second) fresh.emplace(source, translation);
        }
        try {
            library_->index_translations(fresh);
        } catch (const std::exception& e) {
            failed_ = true;
            append_error_log(word_, e, keys_);
        }
    }

private:
    Library* library_;
    const std::string& word_;
    const std::vector<std::string>& keys_;
    std::set<std::string> told_;
    bool failed_ = false;
};

// The rows of `articles` and `tables` with the translations `known`, every
// other text sent still pending.
void add_rows(const std::vector<Article>& articles, const std::vector<Paradigm>& tables, const TranslationMap& known,
              const ViewOptions& view, std::vector<ViewRow>& rows) {
    for (ViewRow& row : build_pending_view(articles, known, view)) rows.push_back(std::move(row));
    for (ViewRow& row : paradigm_rows(tables)) rows.push_back(std::move(row));
}

// One dictionary form's part of a result: its line, articles and tables.
struct FormPart {
    const FormShare& share;
    std::vector<Article> articles;
    std::vector<Paradigm> tables;
};

// Each dictionary form's part, in order, never past the end: the tables
// shown may be fewer than its page gave.
std::vector<FormPart> form_parts(const SearchResult& result) {
    auto share_of = [](auto from, auto end, std::size_t n) {
        return from + static_cast<std::ptrdiff_t>(std::min<std::size_t>(n, static_cast<std::size_t>(end - from)));
    };
    std::vector<FormPart> parts;
    auto article = result.articles.begin();
    auto table = result.paradigms.begin();
    for (const FormShare& share : result.forms) {
        const auto articles_end = share_of(article, result.articles.end(), share.articles);
        const auto tables_end = share_of(table, result.paradigms.end(), share.paradigms);
        parts.push_back({share, {article, articles_end}, {table, tables_end}});
        article = articles_end;
        table = tables_end;
    }
    return parts;
}

// The result's rows with the translations `known`: for dictionary forms,
// each form's line, then its articles and tables.
std::vector<ViewRow> shown_rows(const SearchResult& result, const TranslationMap& known, const ViewOptions& view) {
    std::vector<ViewRow> rows;
    if (result.forms.empty()) {
        add_rows(result.articles, result.paradigms, known, view, rows);
        return rows;
    }
    for (const FormPart& part : form_parts(result)) {
        rows.push_back(dictionary_form_row(result.word, part.share.form));
        add_rows(part.articles, part.tables, known, view, rows);
    }
    return rows;
}

// The found articles' rows, translated (from the cache alone for a kept
// page), with what the translator reports logged; the progress hears of the
// first content and of each batch, and the library's index of each batch
// that arrived. Returns the translations of the texts sent.
TranslationMap translate_rows(SearchResult& result, const SearchOptions& options, Translator& translator,
                              PageSource source, const SearchProgress& progress, Library* library,
                              const std::vector<std::string>& keys, const std::stop_token& stop) {
    if (progress.status) progress.status(translating_status());

    ViewOptions view = options.view;
    view.max_examples = std::clamp(view.max_examples, 0, MAX_EXAMPLES_LIMIT);
    TranslateSettings translation = options.translation;
    // A kept page is shown without the network: the cache alone translates it.
    if (source == PageSource::Kept) translation.cache_only = true;
    TranslateProgress on_batch;
    ArrivingTranslations arriving(source == PageSource::Received ? library : nullptr, result.word, keys);
    if (progress.status || progress.content || progress.filled || library) {
        on_batch = [&](const TranslationMap& known, std::size_t done, std::size_t total) {
            // Pages already kept that hold these texts can be found by them at once.
            if (done > 0) arriving.tell(known, stop);
            if (done > 0 && progress.status) progress.status(translating_status(done, total));
            if (done == 0 ? !progress.content : !progress.filled) return;
            std::vector<ViewRow> rows = shown_rows(result, known, view);
            if (done == 0) {
                progress.content(rows);
            } else {
                progress.filled(rows, done, total);
            }
        };
    }
    SearchTranslator search_translator(translator, translation, std::move(on_batch), stop);
    // One call translates every text; the rows, each form's under its own
    // line, are then made with what it gave for each.
    build_view(result.articles, search_translator, view);
    result.rows = shown_rows(result, search_translator.last().map, view);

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
    return search_translator.last().map;
}

// A page to keep, with its articles' texts for the index and its word forms
// for the reader.
struct PageToKeep {
    StoredPage page;
    std::vector<IndexText> texts;
    PageKnowledge known;
};

// The pages a search that found articles on received pages keeps: each
// dictionary form's under that form (read again, its articles are that
// form's), else the one page under the word searched.
std::vector<PageToKeep> pages_to_keep(const SearchResult& result, const std::string& key, Clock::time_point received,
                                      const TranslationMap& translations) {
    std::vector<PageToKeep> pages;
    if (result.forms.size() < 2) {
        const std::string& page_key = result.dictionary_form.empty() ? key : result.dictionary_form;
        if (result.html) {
            pages.push_back({{page_key, result.url, *result.html, received},
                             index_texts(result.articles, translations),
                             page_knowledge(result.articles, result.paradigms)});
        }
        return pages;
    }
    for (const FormPart& part : form_parts(result)) {
        if (!part.share.html) continue;
        pages.push_back({{part.share.form, part.share.url, *part.share.html, received},
                         index_texts(part.articles, translations), page_knowledge(part.articles, part.tables)});
    }
    return pages;
}

// Records the search that ended (unless the options say not to) and keeps
// its pages; a failure to write is logged and noted in the status.
// A search that found articles on a received page counts under its
// dictionary form, the first headword; one that found nothing, or showed a
// kept page, under the word as typed. The pages kept go into the index
// with the translations this search had.
void record_search_in(Library& library, SearchResult& result, const SearchOptions& options, const std::string& key,
                      PageSource source, Clock::time_point received, const TranslationMap& translations,
                      const std::vector<std::string>& keys) {
    SearchRecord record{key, received, result.outcome == SearchOutcome::Found, {}, key};
    for (const Article& a : result.articles) record.headwords.push_back(a.head);
    if (record.found && source == PageSource::Received) {
        std::string form = headword_key(result.articles.front().head);
        if (!form.empty()) record.word = std::move(form);
    }
    try {
        std::vector<PageToKeep> pages;
        if (record.found && source == PageSource::Received) pages = pages_to_keep(result, key, received, translations);
        const PageToKeep* first = pages.empty() ? nullptr : &pages.front();
        if (options.record) {
            library.record_search(record, first ? &first->page : nullptr, first ? &first->texts : nullptr,
                                  first ? &first->known : nullptr);
        } else if (first) {
            library.store_page(first->page, &first->texts, &first->known);
        }
        for (std::size_t i = 1; i < pages.size(); ++i) {
            library.store_page(pages[i].page, &pages[i].texts, &pages[i].known);
        }
    } catch (const std::exception& e) {
        append_error_log(result.word, e, keys);
        result.status.notes.emplace_back(LIBRARY_WRITE_FAILED_NOTE);
    }
    // Said once for the life of the library: every search after it is the same.
    if (std::optional<std::string> note = library.take_read_only_note()) result.status.notes.push_back(*note);
}

// What was typed is cleaned as a selection is: quotes and punctuation
// around the word go, and of several words the first is searched. Text
// without a Cyrillic word goes to the site as typed.
void take_typed_word(std::string_view typed, SearchResult& result) {
    const text::CleanedWord cleaned = text::clean_word(typed);
    result.word = cleaned.word.empty() ? std::string(text::strip(typed)) : cleaned.word;
    if (!cleaned.word.empty() && cleaned.more_words) result.status.search_notes.push_back(StatusNote::FirstWordOnly);
}

// One search's way to a page with articles: the site, else (offline, or
// when the site cannot be reached) the kept pages; then the dictionary
// forms of a typed word whose pages hold no article.
class PageFinder {
public:
    PageFinder(const SearchOptions& options, const SearchServices& services, const SearchProgress& progress,
               const std::stop_token& stop, const std::string& key, const std::vector<std::string>& keys,
               SearchResult& result)
        : options_(options),
          services_(services),
          progress_(progress),
          stop_(stop),
          key_(key),
          keys_(keys),
          result_(result) {}

    // The page found, with or without articles; none when offline without
    // a kept page.
    std::optional<LookupResult> find() {
        LookupResult found;
        if (options_.offline) {
            found = find_kept();
            if (!kept_) return std::nullopt;
        } else {
            try {
                found = services_.client->lookup(result_.word, progress_.page, stop_);
            } catch (const TransportError&) {
                found = find_kept();
                if (!kept_) throw;
            }
        }
        received_ = Clock::now();
        if (kept_) {
            result_.stored_page_received = kept_->received;
            if (progress_.page) progress_.page(found.url, found.html);
        }

        // The typed word's pages hold no article: its dictionary forms may.
        if (found.articles.empty() && !kept_ && !options_.offline) forms_ = word_forms();
        if (forms_) found = by_dictionary_forms(std::move(found));
        return found;
    }

    // The kept page shown, when it is one.
    const std::optional<StoredPage>& kept() const { return kept_; }
    Clock::time_point received() const { return received_; }
    // The dictionary of word forms when the site's page of the typed word
    // had no article.
    WordForms* forms() const { return forms_; }
    // The search wanted the dictionary of word forms and it was not there.
    bool forms_missing() const { return forms_missing_; }

private:
    // One dictionary form's page, or how asking for it failed.
    struct FormPage {
        LookupResult page;
        std::exception_ptr failure;
    };

    // The pages of the typed word's dictionary forms, all asked at once:
    // every one with articles, in the alphabet's order (as a dictionary
    // lists them, whatever order the word forms give), as one result; else
    // `before` with the last page tried, or the first failure.
    LookupResult by_dictionary_forms(LookupResult before) {
        const std::vector<std::string> forms = typed_form_lemmas();
        std::vector<FormPage> pages = ask_at_once(forms);
        std::vector<std::size_t> order(forms.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return text::alphabet_before(forms[a], forms[b]); });
        LookupResult shown;
        std::exception_ptr failure;
        for (std::size_t i : order) {
            if (pages[i].failure && !failure) failure = pages[i].failure;
            if (!pages[i].page.articles.empty()) add_form(forms[i], std::move(pages[i].page), shown);
        }
        if (!result_.forms.empty()) {
            // What failed beside forms that were found costs the reader nothing but a line in the log.
            for (const FormPage& page : pages) log_failure(page.failure);
            return shown;
        }
        if (failure) std::rethrow_exception(failure);
        auto page_of = [&](const std::string& form) {
            return std::move(pages[std::find(forms.begin(), forms.end(), form) - forms.begin()].page);
        };
        return first_page_with_articles(forms, page_of, std::move(before));
    }

    // Each form asked on a thread of its own (the first on this one); the
    // client holds them to its connections. The progress hears of one page
    // at a time.
    std::vector<FormPage> ask_at_once(const std::vector<std::string>& forms) {
        std::vector<FormPage> pages(forms.size());
        std::mutex telling;
        PageSink sink;
        if (progress_.page) {
            sink = [&](const std::string& url, std::shared_ptr<const std::string> html) {
                std::lock_guard lock(telling);
                progress_.page(url, std::move(html));
            };
        }
        auto ask = [&](std::size_t i) {
            try {
                pages[i].page = services_.client->lookup(forms[i], sink, stop_);
            } catch (...) {
                pages[i].failure = std::current_exception();
            }
        };
        {
            std::vector<std::jthread> others;
            for (std::size_t i = 1; i < forms.size(); ++i) others.emplace_back(ask, i);
            if (!forms.empty()) ask(0);
        }
        throw_if_stopped(stop_);
        return pages;
    }

    // A form with articles joins those shown: the first's page is the
    // result's, the others' articles, tables and links follow its own.
    void add_form(const std::string& form, LookupResult page, LookupResult& shown) {
        result_.forms.push_back({form, page.articles.size(), page.paradigms.size(), page.url, page.html});
        if (result_.forms.size() == 1) {
            result_.dictionary_form = form;
            shown = std::move(page);
            return;
        }
        std::move(page.articles.begin(), page.articles.end(), std::back_inserter(shown.articles));
        std::move(page.paradigms.begin(), page.paradigms.end(), std::back_inserter(shown.paradigms));
        shown.links.merge(page.links);
    }

    void log_failure(const std::exception_ptr& failure) const {
        if (!failure) return;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            append_error_log(result_.word, e, keys_);
        } catch (...) {
            append_error_log(result_.word, Error("unknown failure"), keys_);
        }
    }

    // The dictionary of word forms, loaded the first time a search needs it.
    // The typed form's dictionary forms: those the kept pages' tables and
    // the history know (the site's own word), then the stems; at most three.
    std::vector<std::string> typed_form_lemmas() {
        std::vector<std::string> out;
        auto add = [&](const std::string& lemma) {
            if (!lemma.empty() && lemma != key_ && std::find(out.begin(), out.end(), lemma) == out.end()) {
                out.push_back(lemma);
            }
        };
        if (services_.library) {
            const auto readings = ReaderLibrary(*services_.library).readings({key_});
            if (auto it = readings.find(key_); it != readings.end()) {
                for (const FormReading& r : it->second) add(r.lemma);
            }
        }
        for (const std::string& stem : dictionary_forms(*forms_, key_)) add(stem);
        if (out.size() > MAX_DICTIONARY_FORMS) out.resize(MAX_DICTIONARY_FORMS);
        return out;
    }

    WordForms* word_forms() {
        if (!services_.forms) return nullptr;
        WordForms* forms = services_.forms->get(stop_);
        forms_missing_ = forms == nullptr;
        return forms;
    }

    LookupResult read_kept(const std::string& word) {
        std::optional<StoredPage> page = kept_page(*services_.library, word, result_.word, keys_);
        if (!page) return {};
        LookupResult found = from_kept_page(*page, word);
        if (!found.articles.empty()) kept_ = std::move(page);
        return found;
    }

    // Without the site: the kept page of the typed word, else that of its
    // first dictionary form with one.
    LookupResult find_kept() {
        if (!services_.library) return {};
        LookupResult found = read_kept(key_);
        if (kept_) return found;
        if (WordForms* forms = word_forms()) {
            found = first_page_with_articles(
                dictionary_forms(*forms, key_), [this](const std::string& word) { return read_kept(word); },
                std::move(found));
            if (kept_) {
                result_.dictionary_form = kept_->word;
                result_.forms.push_back(
                    {kept_->word, found.articles.size(), found.paradigms.size(), found.url, found.html});
            }
        }
        return found;
    }

    const SearchOptions& options_;
    const SearchServices& services_;
    const SearchProgress& progress_;
    const std::stop_token& stop_;
    const std::string& key_;
    const std::vector<std::string>& keys_;
    SearchResult& result_;
    std::optional<StoredPage> kept_;
    Clock::time_point received_{};
    WordForms* forms_ = nullptr;
    bool forms_missing_ = false;
};

// A page without articles: the site's own word that it has no such entry
// is all the reader needs; a page that holds the site's article block yet
// gave none is of a shape not expected. The site's own suggestions come first; the
// dictionary's spellings only for a word it does not know as spelled right.
void say_not_found(LookupResult& found, WordForms* forms, const std::string& key, SearchResult& result) {
    SearchStatus& status = result.status;
    status.kind = found.absent          ? StatusKind::Absent
                  : found.article_block ? StatusKind::UnexpectedPage
                                        : StatusKind::NotFound;
    result.suggestions = std::move(found.suggestions);
    if (forms && found.absent && spelled_right(*forms, key)) {
        status.spelled_right = true;
    } else if (forms) {
        for (std::string& word : spelling_suggestions(*forms, key)) {
            if (std::find(result.suggestions.begin(), result.suggestions.end(), word) == result.suggestions.end())
                result.suggestions.push_back(std::move(word));
        }
    }
    status.suggestions = result.suggestions;
}

}  // namespace

SearchResult search(std::string_view typed, const SearchOptions& options, const SearchServices& services,
                    const SearchProgress& progress, const std::stop_token& stop) {
    throw_if_stopped(stop);
    Library* library = services.library.get();
    SearchResult result;
    take_typed_word(typed, result);
    const std::string key = normalize_word(result.word);
    const std::vector<std::string> keys{options.translation.google_key, options.translation.deepl_key};

    PageFinder finder(options, services, progress, stop, key, keys, result);
    std::optional<LookupResult> found = finder.find();
    if (!found) {
        // Nothing was looked up, so there is nothing to record.
        result.status.kind = StatusKind::NoStoredPage;
        result.status.word = result.word;
        return result;
    }
    throw_if_stopped(stop);

    result.url = std::move(found->url);
    result.html = std::move(found->html);
    SearchStatus& status = result.status;
    TranslationMap translations;
    status.word = result.word;
    status.hint = options.not_found_hint;
    const PageSource source = finder.kept() ? PageSource::Kept : PageSource::Received;
    if (found->articles.empty()) {
        say_not_found(*found, finder.forms(), key, result);
    } else {
        result.outcome = SearchOutcome::Found;
        result.articles = std::move(found->articles);
        result.paradigms = std::move(found->paradigms);
        result.links = std::move(found->links);
        translations = translate_rows(result, options, *services.translator, source, progress, library, keys, stop);
        status.kind = finder.kept() ? StatusKind::Offline : StatusKind::Found;
        status.dictionary_form = result.dictionary_form;
        for (std::size_t i = 1; i < result.forms.size(); ++i) status.more_forms.push_back(result.forms[i].form);
        status.served = result.served;
        status.warning = result.warning;
        if (finder.kept()) status.received = finder.kept()->received;
    }
    if (finder.forms_missing() && services.forms->take_unavailable_note()) {
        status.notes.emplace_back(FORMS_UNAVAILABLE_NOTE);
    }

    // Called off before it ended: the library hears nothing of it.
    throw_if_stopped(stop);
    if (library) {
        record_search_in(*library, result, options, key, source, finder.received(), translations, keys);
    } else {
        status.notes.push_back(services.library_note);
    }
    return result;
}

SearchStatus report_failure(std::string_view word, const std::exception& e, const SearchOptions& options) {
    const std::vector<std::string> keys{options.translation.google_key, options.translation.deepl_key};
    append_error_log(text::strip(word), e, keys);
    return failed_status(text::strip(word), classify_failure(e, keys));
}

}  // namespace tarvel
