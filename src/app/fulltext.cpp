#include "app/fulltext.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include <sqlite3.h>

#include "site/client.h"
#include "text/cancel.h"
#include "text/unicode.h"
#include "text/word.h"
#include "view/view.h"

namespace tarvel {

namespace {

using sql::Statement;
using sql::Transaction;

// Where FTS5's snippet() puts the start and the end of a match: characters
// no kept text holds (index_form takes control characters out).
constexpr std::string_view MATCH_OPEN = "\x02";
constexpr std::string_view MATCH_CLOSE = "\x03";
// Tokens of context a snippet shows around the match: Ukrainian words, or
// Japanese characters (a trigram starts at each).
constexpr int SNIPPET_WORDS = 12;
constexpr int SNIPPET_CHARACTERS = 28;
// Characters of context a scanned Japanese match shows on either side.
constexpr std::size_t SCAN_CONTEXT = 14;
// Translations holding a short query's characters counted at most: so
// many are always read in the order they are listed in rather than
// gathered and sorted.
constexpr std::int64_t COUNTED_CHARACTERS = 1 << 16;

// The tokenizer of the character index: every character but a space is a
// token of its own, as it is (a short query matches as instr() does).
int characters_create(void*, const char**, int, Fts5Tokenizer** out) {
    static int nothing_to_keep = 0;
    *out = reinterpret_cast<Fts5Tokenizer*>(&nothing_to_keep);
    return SQLITE_OK;
}

void characters_delete(Fts5Tokenizer*) {}

int characters_tokenize(Fts5Tokenizer*, void* context, int, const char* text, int size,
                        int (*token)(void*, int, const char*, int, int, int)) {
    for (int at = 0; at < size;) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const int n = std::min(size - at, lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1);
        const std::string_view c(text + at, static_cast<std::size_t>(n));
        if (c != " " && c != "\t" && c != "\n" && c != "\r" && c != "\u3000") {
            if (int rc = token(context, 0, c.data(), n, at, at + n); rc != SQLITE_OK) return rc;
        }
        at += n;
    }
    return SQLITE_OK;
}

bool is_japanese(char32_t c) {
    return (c >= 0x3000 && c <= 0x30FF) ||  // CJK punctuation, hiragana, katakana
           (c >= 0x31F0 && c <= 0x31FF) ||  // small katakana
           (c >= 0x3400 && c <= 0x4DBF) ||  // CJK extension A
           (c >= 0x4E00 && c <= 0x9FFF) ||  // CJK unified ideographs
           (c >= 0xF900 && c <= 0xFAFF) ||  // CJK compatibility ideographs
           (c >= 0xFF66 && c <= 0xFF9F);    // half-width katakana
}

// "1." as "1".
std::string sense_number(std::string_view num) {
    std::string n = text::strip(num);
    while (!n.empty() && (n.back() == '.' || n.back() == ')')) n.pop_back();
    return n;
}

std::string with_grammar(const std::string& head, const std::string& gram) {
    return gram.empty() ? head : head + " " + gram;
}

// Splits an FTS5 snippet at its match marks.
std::vector<SnippetPiece> pieces_of(const std::string& marked) {
    std::vector<SnippetPiece> out;
    std::size_t at = 0;
    bool matched = false;
    while (at <= marked.size()) {
        std::size_t next = marked.find(matched ? MATCH_CLOSE : MATCH_OPEN, at);
        std::string piece = marked.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (!piece.empty()) out.push_back({std::move(piece), matched});
        if (next == std::string::npos) break;
        at = next + 1;
        matched = !matched;
    }
    return out;
}

// A window of `text` around the first place `needle` occurs, every
// occurrence in it marked, with "…" where the text goes on.
std::vector<SnippetPiece> scanned_snippet(const std::string& text, const std::string& needle) {
    const std::u32string s = text::decode(text);
    const std::u32string n = text::decode(needle);
    const std::size_t first = s.find(n);
    if (n.empty() || first == std::u32string::npos) return {{text, false}};
    const std::size_t begin = first > SCAN_CONTEXT ? first - SCAN_CONTEXT : 0;
    const std::size_t end = std::min(s.size(), first + n.size() + SCAN_CONTEXT);
    std::vector<SnippetPiece> out;
    std::u32string plain = begin > 0 ? U"…" : U"";
    for (std::size_t i = begin; i < end;) {
        if (i + n.size() <= end && s.compare(i, n.size(), n) == 0) {
            if (!plain.empty()) out.push_back({text::encode(plain), false});
            plain.clear();
            out.push_back({needle, true});
            i += n.size();
        } else {
            plain += s[i++];
        }
    }
    if (end < s.size()) plain += U"…";
    if (!plain.empty()) out.push_back({text::encode(plain), false});
    return out;
}

// A query's words as an FTS5 query: each a quoted string (quotes doubled),
// so that nothing the reader types is read as FTS5's own syntax; all must
// occur in one text.
std::string ukrainian_match(std::string_view query) {
    std::string out;
    std::u32string word;
    auto flush = [&] {
        if (text::has_letter(word) || std::any_of(word.begin(), word.end(), text::is_decimal_digit)) {
            std::string quoted = "\"";
            for (char c : text::encode(word)) {
                quoted += c;
                if (c == '"') quoted += '"';
            }
            out += (out.empty() ? "" : " ") + quoted + "\"";
        }
        word.clear();
    };
    for (char32_t c : text::decode(index_form(query))) {
        if (c == U' ') {
            flush();
        } else {
            word += c;
        }
    }
    flush();
    return out;
}

// Every character of a short query, each a string of its own: all must
// occur in one translation (where instr() then finds them together).
std::string characters_match(const std::string& query) {
    std::string out;
    std::set<char32_t> seen;
    for (char32_t c : text::decode(query)) {
        if (!seen.insert(c).second) continue;
        std::string quoted = "\"";
        for (char b : text::encode(std::u32string(1, c))) {
            quoted += b;
            if (b == '"') quoted += '"';
        }
        out += (out.empty() ? "" : " ") + quoted + "\"";
    }
    return out;
}

std::string japanese_match(const std::string& query) {
    std::string quoted = "\"";
    for (char c : query) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

// What finds a text sent for translation again: FNV-1a of its bytes, the
// same in every version of the program.
std::int64_t text_key(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3u;
    }
    return static_cast<std::int64_t>(h);
}

TextKind kind_of(const std::string& name) {
    if (name == "head") return TextKind::Head;
    if (name == "ex") return TextKind::Ex;
    if (name == "sub") return TextKind::Sub;
    return TextKind::Def;
}

// The articles of a kept page, read as a received one is read.
std::vector<Article> articles_of(const StoredPage& page) {
    auto html = std::make_shared<const std::string>(page.html);
    return first_page_with_articles(word_candidates(page.word),
                                    [&](const std::string& candidate) {
                                        return read_received_page(page.url, html, candidate);
                                    })
        .articles;
}

// The hits of one search: one per article, its best text.
class Hits {
public:
    explicit Hits(std::size_t limit) : limit_(limit) {}
    // `meta` gives the text's id, page, article, headword, sense and kind.
    bool take(const Statement& meta) {
        if (!seen_.emplace(meta.text(1), meta.integer(2)).second) return false;
        ids.push_back(meta.integer(0));
        found.push_back({meta.text(1), meta.text(3), static_cast<int>(meta.integer(2)), meta.text(4),
                         kind_of(meta.text(5)), {}, false});
        return true;
    }
    bool full() const { return limit_ != 0 && found.size() >= limit_; }
    void clear() {
        found.clear();
        ids.clear();
        seen_.clear();
    }

    std::vector<FindHit> found;
    // The text of each hit.
    std::vector<std::int64_t> ids;

private:
    std::set<std::pair<std::string, std::int64_t>> seen_;
    std::size_t limit_;
};

// Texts the full-text index matches, best first.
void take_matched(sqlite3* db, bool japanese, const std::string& match, Hits& hits) {
    Statement q(db, japanese ? "SELECT t.id, t.page, t.article, t.headword, t.sense, t.kind"
                               " FROM page_texts_ja f JOIN page_texts t ON t.id = f.rowid"
                               " WHERE page_texts_ja MATCH ?1 ORDER BY f.rank"
                             : "SELECT t.id, t.page, t.article, t.headword, t.sense, t.kind"
                               " FROM page_texts_uk f JOIN page_texts t ON t.id = f.rowid"
                               " WHERE page_texts_uk MATCH ?1 ORDER BY f.rank");
    q.bind(1, match);
    while (!hits.full() && q.step()) hits.take(q);
}

void add_match_snippets(sqlite3* db, bool japanese, const std::string& match, Hits& hits) {
    Statement snippet(db, japanese ? "SELECT snippet(page_texts_ja, 0, ?2, ?3, '…', ?4) FROM page_texts_ja"
                                     " WHERE page_texts_ja MATCH ?1 AND rowid = ?5"
                                   : "SELECT snippet(page_texts_uk, 0, ?2, ?3, '…', ?4) FROM page_texts_uk"
                                     " WHERE page_texts_uk MATCH ?1 AND rowid = ?5");
    for (std::size_t i = 0; i < hits.found.size(); ++i) {
        snippet.bind(1, match).bind(2, MATCH_OPEN).bind(3, MATCH_CLOSE);
        snippet.bind(4, std::int64_t{japanese ? SNIPPET_CHARACTERS : SNIPPET_WORDS}).bind(5, hits.ids[i]);
        if (snippet.step()) hits.found[i].snippet = pieces_of(snippet.text(0));
        snippet.reset();
    }
}

// How translations holding a short query's characters are read: the
// statement (?1 the query, ?2 the rows, ?3 `characters` when not empty).
struct Scan {
    const char* sql = nullptr;
    std::string characters;
};

// Without the trigrams there is no bm25: senses before examples, and the
// shorter text (where the match is more of the whole) first. A character
// many translations hold lists them in that order and stops at enough; a
// rarer one gathers its few and sorts them.
Scan choose_scan(sqlite3* db, const std::string& needle, std::size_t limit, int schema_version) {
    Scan scan{"SELECT id, ja FROM page_ja WHERE instr(ja, ?1) > 0"
              " ORDER BY of_sense DESC, length(ja), id DESC LIMIT ?2",
              {}};
    if (schema_version < 3) return scan;
    const std::string characters = characters_match(needle);
    // Listing in order reads about rows * texts / holding rows; gathering
    // reads the holding ones.
    Statement texts(db, "SELECT COALESCE(MAX(id), 0) FROM page_ja");
    texts.step();
    Statement count(db, "SELECT COUNT(*) FROM (SELECT 1 FROM page_ja_chars WHERE page_ja_chars MATCH ?1 LIMIT ?2)");
    count.bind(1, characters).bind(2, COUNTED_CHARACTERS);
    const std::int64_t holding = count.step() ? count.integer(0) : 0;
    const std::int64_t rows = static_cast<std::int64_t>(limit) * 8;
    const bool common = limit != 0 && holding * holding >= rows * texts.integer(0);
    if (common) {
        scan.sql = "SELECT id, ja FROM page_ja INDEXED BY page_ja_by_rank WHERE instr(ja, ?1) > 0"
                   " ORDER BY of_sense DESC, length(ja), id DESC LIMIT ?2";
    } else {
        scan.sql = "SELECT j.id, j.ja FROM page_ja_chars c JOIN page_ja j ON j.id = c.rowid"
                   " WHERE page_ja_chars MATCH ?3 AND instr(j.ja, ?1) > 0"
                   " ORDER BY j.of_sense DESC, length(j.ja), j.id DESC LIMIT ?2";
        scan.characters = characters;
    }
    return scan;
}

// Only the best rows are read, as many as the articles asked for are
// likely to need; more when they were not enough.
void take_scanned(sqlite3* db, const Scan& scan, const std::string& needle, std::size_t limit, Hits& hits) {
    Statement meta(db, "SELECT id, page, article, headword, sense, kind FROM page_texts WHERE id = ?1");
    for (std::int64_t rows = limit == 0 ? -1 : static_cast<std::int64_t>(limit) * 8;; rows *= 4) {
        hits.clear();
        Statement q(db, scan.sql);
        q.bind(1, needle).bind(2, rows);
        if (!scan.characters.empty()) q.bind(3, scan.characters);
        std::int64_t read = 0;
        while (!hits.full() && q.step()) {
            ++read;
            meta.bind(1, q.integer(0));
            if (meta.step() && hits.take(meta)) hits.found.back().snippet = scanned_snippet(q.text(1), needle);
            meta.reset();
        }
        if (rows < 0 || hits.full() || read < rows) break;
    }
}

void add_stars(sqlite3* db, std::vector<FindHit>& hits) {
    Statement star(db, "SELECT EXISTS(SELECT 1 FROM stars WHERE word = ?1)");
    for (FindHit& hit : hits) {
        star.bind(1, headword_key(hit.headword));
        hit.starred = star.step() && star.integer(0) != 0;
        star.reset();
    }
}

}  // namespace

namespace detail {

int add_character_tokenizer(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &s, nullptr);
    if (rc != SQLITE_OK) return rc;
    sqlite3_bind_pointer(s, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(s);
    rc = sqlite3_finalize(s);
    if (rc != SQLITE_OK) return rc;
    if (api == nullptr) return SQLITE_ERROR;
    static fts5_tokenizer characters{characters_create, characters_delete, characters_tokenize};
    return api->xCreateTokenizer(api, "tarvel_characters", nullptr, &characters, nullptr);
}

}  // namespace detail

std::string index_form(std::string_view text) {
    std::u32string s = text::with_apostrophe(text::without_stress(text::decode(text)), U'\u02BC');
    for (char32_t& c : s) {
        if (c < 0x20 || c == 0x7F) c = U' ';
    }
    return text::encode(text::strip(text::collapse_ws(s)));
}

std::vector<IndexText> index_texts(const std::vector<Article>& articles, const TranslationMap& known) {
    std::vector<IndexText> out;
    auto add = [&](int article, const Article& a, const std::string& sense, TextKind kind, const std::string& uk,
                   std::string mt) {
        std::string form = index_form(uk);
        if (!text::has_letter(form)) return;
        IndexText t{article, a.head, sense, kind, std::move(form), std::move(mt), {}};
        if (!t.mt.empty()) {
            auto it = known.find(t.mt);
            if (it != known.end() && it->second != t.mt) t.ja = it->second;
        }
        out.push_back(std::move(t));
    };
    for (std::size_t i = 0; i < articles.size(); ++i) {
        const Article& a = articles[i];
        const int at = static_cast<int>(i);
        add(at, a, "", TextKind::Head, with_grammar(a.head, a.gram), "");
        std::string sense;
        for (const Item& item : a.items) {
            switch (item.kind) {
            case ItemKind::Def:
                if (!item.num.empty()) sense = sense_number(item.num);
                add(at, a, sense, TextKind::Def, item.text, sense_for_mt(item.text));
                break;
            case ItemKind::Ex: add(at, a, sense, TextKind::Ex, item.text, for_mt(item.text)); break;
            case ItemKind::Sub: add(at, a, sense, TextKind::Sub, item.text, ""); break;
            case ItemKind::Head2: add(at, a, sense, TextKind::Head, with_grammar(item.text, item.gram), ""); break;
            case ItemKind::Xref: break;
            }
        }
    }
    return out;
}

QueryScript query_script(std::string_view query) {
    for (char32_t c : text::decode(query)) {
        if (is_japanese(c)) return QueryScript::Japanese;
    }
    return QueryScript::Ukrainian;
}

std::string marked_snippet(const std::vector<SnippetPiece>& snippet, std::string_view open, std::string_view close) {
    std::string out;
    for (const SnippetPiece& piece : snippet) {
        if (piece.matched) out += open;
        out += piece.text;
        if (piece.matched) out += close;
    }
    return out;
}

void Library::put_texts(const std::string& word, const std::vector<IndexText>& texts) {
    Statement insert(db_,
                     "INSERT INTO page_texts(page, article, sense, kind, headword, word, uk, mt_key, mt)"
                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    Statement translated(db_, "INSERT INTO page_ja(id, ja, of_sense) VALUES (last_insert_rowid(), ?1, ?2)");
    for (const IndexText& t : texts) {
        insert.bind(1, word)
            .bind(2, std::int64_t{t.article})
            .bind(3, t.sense)
            .bind(4, to_string(t.kind))
            .bind(5, t.headword)
            .bind(6, headword_key(t.headword))
            .bind(7, t.uk);
        if (t.mt.empty()) {
            insert.bind_null(8).bind_null(9);
        } else {
            insert.bind(8, text_key(t.mt));
            // Most texts are sent as they are indexed: those are kept once.
            if (t.mt == t.uk) {
                insert.bind_null(9);
            } else {
                insert.bind(9, t.mt);
            }
        }
        insert.run();
        insert.reset();
        if (!t.ja.empty()) {
            translated.bind(1, t.ja).bind(2, std::int64_t{t.kind == TextKind::Def ? 1 : 0}).run();
            translated.reset();
        }
    }
}

void Library::index_translations(const std::unordered_map<std::string, std::string>& known) {
    if (read_only_ || known.empty()) return;
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    Statement update(db_,
                     "INSERT INTO page_ja(id, ja, of_sense) SELECT id, ?3, kind = 'def' FROM page_texts"
                     " WHERE mt_key = ?1 AND COALESCE(mt, uk) = ?2"
                     " ON CONFLICT(id) DO UPDATE SET ja = excluded.ja WHERE ja IS NOT excluded.ja");
    for (const auto& [source, translation] : known) {
        if (translation.empty() || translation == source) continue;
        update.bind(1, text_key(source)).bind(2, source).bind(3, translation).run();
        update.reset();
    }
    t.commit();
}

FindQuery find_query(std::string_view query) {
    FindQuery out;
    out.script = query_script(query);
    const bool japanese = out.script == QueryScript::Japanese;
    std::u32string q = text::decode(japanese ? text::strip(query) : index_form(query));
    if (q.size() > FIND_QUERY_CHARACTERS) {
        out.cut = true;
        std::size_t end = FIND_QUERY_CHARACTERS;
        // Half a word would find nothing of what the whole word finds.
        if (!japanese && q[end] != U' ') {
            const std::size_t space = q.rfind(U' ', end);
            if (space != std::u32string::npos && space > 0) end = space;
        }
        q.resize(end);
    }
    out.text = text::encode(text::strip(q));
    return out;
}

std::vector<FindHit> Library::find(std::string_view query, std::size_t limit) {
    return find_texts(query, limit).hits;
}

FindResult Library::find_texts(std::string_view typed, std::size_t limit) {
    const FindQuery query = find_query(typed);
    FindResult result;
    result.query_cut = query.cut;
    std::lock_guard lock(mutex_);
    // A library of the first version, open read-only, has no index.
    if (schema_version_ < 2) return result;
    // Texts kept since the last search are indexed first (a read-only
    // library cannot: what a program that is still running kept lately is
    // found once it indexes it, at the latest when it closes the library).
    if (schema_version_ >= 3) index_waiting(1);
    const bool japanese = query.script == QueryScript::Japanese;
    std::string needle;
    std::string match;
    if (japanese) {
        needle = query.text;
        // Trigrams need three characters; a shorter query reads the
        // translations holding its characters instead.
        if (text::length(needle) >= 3) match = japanese_match(needle);
    } else {
        match = ukrainian_match(query.text);
        if (match.empty()) return result;
    }
    if (needle.empty() && match.empty()) return result;

    Transaction t(db_, "BEGIN");
    Hits hits(limit);
    if (!match.empty()) {
        take_matched(db_, japanese, match, hits);
        add_match_snippets(db_, japanese, match, hits);
    } else {
        take_scanned(db_, choose_scan(db_, needle, limit, schema_version_), needle, limit, hits);
    }
    add_stars(db_, hits.found);
    t.commit();
    result.hits = std::move(hits.found);
    return result;
}

void Library::index_waiting_texts() {
    if (read_only_ || schema_version_ < 3) return;
    std::lock_guard lock(mutex_);
    index_waiting(1);
}

void Library::index_waiting(std::int64_t at_least) {
    if (read_only_) return;
    // Counted only as far as needed: the table holds a few pages' texts.
    Statement waiting(db_, "SELECT COUNT(*) FROM (SELECT 1 FROM page_texts_waiting LIMIT ?1)");
    waiting.bind(1, at_least);
    if (!waiting.step() || waiting.integer(0) < at_least) return;
    waiting.reset();
    const bool own = sqlite3_get_autocommit(db_) != 0;
    std::optional<Transaction> t;
    if (own) t.emplace(db_);
    exec("INSERT INTO page_texts_uk(rowid, uk)"
         " SELECT t.id, t.uk FROM page_texts_waiting w JOIN page_texts t ON t.id = w.id");
    exec("INSERT INTO page_texts_ja(rowid, ja)"
         " SELECT j.id, j.ja FROM page_texts_waiting w JOIN page_ja j ON j.id = w.id");
    exec("INSERT INTO page_ja_chars(rowid, ja)"
         " SELECT j.id, j.ja FROM page_texts_waiting w JOIN page_ja j ON j.id = w.id");
    exec("DELETE FROM page_texts_waiting");
    if (t) t->commit();
}

std::size_t Library::pages_to_index() {
    std::lock_guard lock(mutex_);
    if (read_only_ || schema_version_ < 2) return 0;
    Statement q(db_, "SELECT COUNT(*) FROM pages WHERE indexed = 0");
    q.step();
    return static_cast<std::size_t>(q.integer(0));
}

std::size_t Library::index_pages(const std::vector<PageToIndex>& pages) {
    if (read_only_ || pages.empty()) return 0;
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    Statement mark(db_, "UPDATE pages SET indexed = 1 WHERE word = ?1 AND indexed = 0 AND received_us = ?2");
    Statement drop(db_, "DELETE FROM page_texts WHERE page = ?1");
    std::size_t done = 0;
    for (const PageToIndex& page : pages) {
        mark.bind(1, page.page.word).bind(2, page.version).run();
        mark.reset();
        if (sql::changes(db_) == 0) continue;
        drop.bind(1, page.page.word).run();
        drop.reset();
        put_texts(page.page.word, page.texts);
        ++done;
    }
    t.commit();
    return done;
}

std::vector<IndexText> Library::indexed_texts(std::string_view word) {
    std::lock_guard lock(mutex_);
    std::vector<IndexText> out;
    if (schema_version_ < 2) return out;
    Statement q(db_,
                "SELECT t.article, t.headword, t.sense, t.kind, t.uk, CASE WHEN t.mt_key IS NULL THEN ''"
                " ELSE COALESCE(t.mt, t.uk) END, COALESCE(j.ja, '')"
                " FROM page_texts t LEFT JOIN page_ja j ON j.id = t.id WHERE t.page = ?1 ORDER BY t.id");
    q.bind(1, word);
    while (q.step()) {
        out.push_back({static_cast<int>(q.integer(0)), q.text(1), q.text(2), kind_of(q.text(3)), q.text(4), q.text(5),
                       q.text(6)});
    }
    return out;
}

std::size_t index_kept_pages(Library& library, Translator& translator, const IndexProgress& progress,
                             const std::stop_token& stop, std::size_t batch) {
    const std::size_t total = library.pages_to_index();
    std::size_t done = 0;
    for (;;) {
        throw_if_stopped(stop);
        std::vector<PageToIndex> pages = library.next_pages_to_index(std::max<std::size_t>(batch, 1));
        if (pages.empty()) break;
        for (PageToIndex& page : pages) {
            throw_if_stopped(stop);
            page.texts = index_texts(articles_of(page.page));
            std::vector<std::string> sent;
            for (const IndexText& t : page.texts) {
                if (!t.mt.empty()) sent.push_back(t.mt);
            }
            TranslateSettings from_cache;
            from_cache.cache_only = true;
            const TranslationMap known = translator.translate(sent, from_cache, {}, stop).map;
            for (IndexText& t : page.texts) {
                auto it = t.mt.empty() ? known.end() : known.find(t.mt);
                if (it != known.end() && it->second != t.mt) t.ja = it->second;
            }
        }
        throw_if_stopped(stop);
        library.index_pages(pages);
        done += pages.size();
        if (progress) progress(done, std::max(total, done));
    }
    library.index_waiting_texts();
    return done;
}

}  // namespace tarvel
