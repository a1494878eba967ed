#pragma once
// The one search that both the window and the command-line tool run: a
// typed word to the page's articles, their translations and the display
// rows, with the status that ends it. Everything that belongs to one
// search comes in as arguments and goes out in the result.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/forms.h"
#include "app/keys.h"
#include "app/library.h"
#include "app/settings.h"
#include "app/status.h"
#include "parse/types.h"
#include "site/client.h"
#include "translate/engine_translator.h"
#include "view/rows.h"
#include "view/view.h"

namespace tarvel {

struct SearchOptions {
    TranslateSettings translation;  // engine and keys of this search
    ViewOptions view;
    // What the not-found status may point to (the window's save button).
    NotFoundHint not_found_hint = NotFoundHint::SavePageButton;
    // Only the page kept in the library and the translation cache: nothing
    // is sent to the site or to a translation service.
    bool offline = false;
    // Whether the search counts as a look-up in the library's history; a
    // page that gave articles is kept either way.
    bool record = true;
};

enum class SearchOutcome { Found, NotFound };

// One dictionary form's share of a result shown in the typed word's
// dictionary forms: its articles and tables are the next ones of the
// result's, in the order of the forms.
struct FormShare {
    std::string form;
    std::size_t articles = 0;
    std::size_t paradigms = 0;
    std::string url;                          // its page's address
    std::shared_ptr<const std::string> html;  // its page
};

struct SearchResult {
    std::string word;  // as typed, trimmed
    // The dictionary form whose articles are shown (first) in place of the
    // typed word's, or empty when the typed word's own page had them.
    std::string dictionary_form;
    // Every dictionary form whose articles are shown, in order, each under
    // a line of its own in the rows; empty when the typed word's page had them.
    std::vector<FormShare> forms;
    // When nothing was found: words spelled like the typed one.
    std::vector<std::string> suggestions;
    SearchOutcome outcome = SearchOutcome::NotFound;
    std::vector<Article> articles;
    std::vector<Paradigm> paradigms;
    WordLinks links;            // the page's word links, text to target
    // The articles' rows, then the tables'; for dictionary forms, each
    // form's line, articles and tables in turn.
    std::vector<ViewRow> rows;
    // The address requested last (for several forms, the first's page).
    std::string url;
    std::shared_ptr<const std::string> html;  // the page received last, or null
    Served served = Served::None;
    std::string warning;
    SearchStatus status;  // how the search ended
    // When the page shown is the one kept in the library: when it was received.
    std::optional<Clock::time_point> stored_page_received;
};

// Told while a search goes on, on the search's thread; any may be empty.
struct SearchProgress {
    std::function<void(const SearchStatus& status)> status;
    PageSink page;
    // The article's rows as soon as the page is read: the cache's
    // translations in place, every text still to be translated as its
    // original in a Pending span. Only for a page with articles.
    std::function<void(const std::vector<ViewRow>& rows)> content;
    // The rows again after each batch of translations arrived, with `done`
    // of `total` batches answered; the same rows in the same order, fewer
    // of them pending.
    std::function<void(const std::vector<ViewRow>& rows, std::size_t done, std::size_t total)> filled;
};

// The dictionary client, the translator and the library, made once from the
// settings and kept for the life of the program.
struct SearchServices {
    std::shared_ptr<TarvelClient> client;
    std::shared_ptr<Translator> translator;
    // Null when there is none: nothing is recorded, nothing kept.
    std::shared_ptr<Library> library;
    // Said after every search's status: the library is read-only or could
    // not be opened.
    std::string library_note;
    // Dictionary forms and suggestions; null for none, said nowhere.
    std::shared_ptr<LazyForms> forms;
};

// The translation cache file in the home directory.
std::string translation_cache_path();

// Where the services keep their files: the user's own unless told otherwise.
struct ServicePaths {
    std::string cache = translation_cache_path();
    // Empty for no library: nothing is recorded, nothing kept.
    std::string library = Library::default_path();
};

// The word forms come from the Hunspell dictionary of the settings' folders,
// loaded when a search first needs them. The library is opened at its path
// (its folder made when missing), bounded by the settings' page store size.
// A library that cannot be opened is written to the error log and left
// out, with a note.
SearchServices make_services(const Settings& settings, const ServicePaths& paths = {});

// Everything a search needs from the settings and the key store: the
// services, and the remembered keys on their way.
struct SearchContext {
    SearchServices services;
    // Read from the store once, at start, in the background: a search
    // started before they are here waits for them (the window's through its
    // event loop, never blocking it).
    std::shared_ptr<ArrivingKeys> keys = std::make_shared<ArrivingKeys>(RememberedKeys{});
};
// Starts reading every remembered key from `keys` (the store's entry, else
// the settings file's member, for keys an older version kept there) and
// makes the services; returns without waiting for the store, which must
// serve until it has answered.
SearchContext make_search_context(const Settings& settings, KeyStore& keys, const ServicePaths& paths = {});

// Searches `word` (trimmed; it must not be blank). A failure (the site or a
// service unreachable, a bad answer) passes to the caller as the exception
// it is; report_failure turns it into the log entry and the status.
// With a library, every search that ends is recorded at once (not with
// `record` false): one that found articles on a page received under its
// dictionary form (headword_key of the first headword), one that found
// nothing or showed a kept page under the word as normalize_word gives it,
// that spelling kept beside it either way. A page that gave articles is
// kept with its articles' texts in the full-text index, and translations
// reach the index as each batch arrives. When the site cannot be reached
// (TransportError) the kept page of the word is shown instead, translated
// from the cache alone. A failure to record is logged and noted in the
// status; it never costs the result. A library open read-only is said in
// the status of the first search only.
// With word forms, a typed word whose pages hold no article is searched in
// its dictionary forms (dictionary_forms), all asked at once, and every
// one with articles is shown, in the dictionary's order; the history counts
// the search under the first, and the library keeps each page under the
// form it belongs to. A form whose page failed is logged and left out when
// another had articles. When nothing is found the
// result carries spelling_suggestions, which cost no request. Without the
// site (offline, or unreachable) a dictionary form's kept page serves when
// the typed word has none. The dictionary of word forms is loaded only for
// a search that needs it; a missing one is noted once for the life of the
// services.
// A stop asked for through `stop` ends the search at once with Cancelled:
// its request in flight is aborted, and nothing more is sent, translated,
// cached, recorded, indexed or told to the progress.
SearchResult search(std::string_view word, const SearchOptions& options, const SearchServices& services,
                    const SearchProgress& progress = {}, const std::stop_token& stop = {});

// Writes the failed search to the error log and gives its status, with the
// search's keys masked in both.
SearchStatus report_failure(std::string_view word, const std::exception& e, const SearchOptions& options);

}  // namespace tarvel
