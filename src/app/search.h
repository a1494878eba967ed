#pragma once
// The one search that both the window and the command-line tool run: a
// typed word to the page's articles, their translations and the display
// rows, with the status line that ends it. Everything that belongs to one
// search comes in as arguments and goes out in the result.
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "app/status.h"
#include "net/client.h"
#include "parse/types.h"
#include "translate/engine_translator.h"
#include "view/rows.h"
#include "view/view.h"

namespace tarvel {

// Examples shown per sense at the most (0 shows all).
inline constexpr int MAX_EXAMPLES_LIMIT = 50;

struct SearchOptions {
    TranslateSettings translation;  // engine and keys of this search
    ViewOptions view;
    // What the not-found status may point to (the window's save button).
    NotFoundHint not_found_hint = NotFoundHint::SavePageButton;
};

enum class SearchOutcome { Found, NotFound };

struct SearchResult {
    std::string word;  // as searched, trimmed
    SearchOutcome outcome = SearchOutcome::NotFound;
    std::vector<Article> articles;
    std::vector<Paradigm> paradigms;
    std::vector<ViewRow> rows;  // the articles' rows, then the tables'
    std::string url;            // the address requested last
    std::shared_ptr<const std::string> html;  // the page received last, or null
    Served served = Served::None;
    std::string warning;
    std::string status;  // the status line that ends the search
};

// Told while a search goes on; either may be empty.
struct SearchProgress {
    std::function<void(const std::string& status)> status;
    PageSink page;
};

// The dictionary client and the translator, made once from the settings
// and kept for the life of the program.
struct SearchServices {
    std::shared_ptr<TarvelClient> client;
    std::shared_ptr<Translator> translator;
};
SearchServices make_services(const Conf& conf, const std::string& cache_path = Translator::CACHE_PATH);

// Searches `word` (trimmed; it must not be blank). A failure (the site or a
// service unreachable, a bad answer) passes to the caller as the exception
// it is; report_failure turns it into the log entry and the status line.
SearchResult search(std::string_view word, const SearchOptions& options, TarvelClient& client,
                    Translator& translator, const SearchProgress& progress = {});
SearchResult search(std::string_view word, const SearchOptions& options, const SearchServices& services,
                    const SearchProgress& progress = {});

// What kind of failure ended a search.
enum class FailureKind {
    Network,  // the site or a translation service: unreachable, refused, answered wrongly
    Other,
};
FailureKind failure_kind(const std::exception& e);

// Writes the failed search to the error log and gives its status line, with
// the search's keys masked in both.
std::string report_failure(std::string_view word, const std::exception& e, const SearchOptions& options);

}  // namespace tarvel
