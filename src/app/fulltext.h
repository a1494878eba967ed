#pragma once
// Search in what was read: the texts of every kept page's articles, in
// Ukrainian and in their Japanese translations, in the library's full-text
// index (SQLite FTS5). The index itself is the library's (library.h); this
// is what feeds it and reads it.
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/library.h"
#include "parse/types.h"
#include "translate/engine_translator.h"

namespace tarvel {

// Ukrainian text as the index holds it and as a query is read: stress
// marks removed, every apostrophe made U+02BC (a letter to the tokenizer,
// so that "п'ять" stays one word), whitespace collapsed.
std::string index_form(std::string_view text);

// The texts of a page's articles, in page order: each headword with its
// grammar, every sense and shade, example and idiom, each with the number
// of its sense. A sense's or an example's translation is its entry in
// `known` (keyed by the text as sent for translation), when there is one.
std::vector<IndexText> index_texts(const std::vector<Article>& articles, const TranslationMap& known = {});

// Which text a query is matched against.
enum class QueryScript { Ukrainian, Japanese };
// Japanese when the query holds a kana or a CJK character.
QueryScript query_script(std::string_view query);

// A query as it is searched: cleaned (as index_form gives a Ukrainian one;
// a Japanese one stripped), and cut to FIND_QUERY_CHARACTERS, a Ukrainian
// one before a word the cut would split.
struct FindQuery {
    std::string text;
    QueryScript script = QueryScript::Ukrainian;
    bool cut = false;  // the cleaned query was longer
};
FindQuery find_query(std::string_view query);

// The found text with its matches between `open` and `close`.
std::string marked_snippet(const std::vector<SnippetPiece>& snippet, std::string_view open = "【",
                           std::string_view close = "】");

// Pages indexed in one transaction: FTS5 writes a segment at every
// commit, so fewer commits merge less (16 a transaction cost a quarter more
// than 128); a stop loses at most one batch, about a second of parsing.
inline constexpr std::size_t INDEX_BATCH = 128;

// Told after each batch indexed: pages done of those waiting at the start.
using IndexProgress = std::function<void(std::size_t done, std::size_t total)>;

// Indexes every kept page that is not indexed yet, its translations from
// the translator's cache: `batch` pages at a time, each batch in a
// transaction of its own (a transaction costs the index more than a page
// does), so that a run stopped in any way goes on where it ended the next
// time. A page without articles is marked done with nothing indexed.
// Returns the pages indexed; a stop asked for through `stop` ends the run
// with Cancelled before the next page.
std::size_t index_kept_pages(Library& library, Translator& translator, const IndexProgress& progress = {},
                             const std::stop_token& stop = {}, std::size_t batch = INDEX_BATCH);

}  // namespace tarvel
