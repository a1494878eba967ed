#include "app/fulltext.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>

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

}  // namespace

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

std::vector<FindHit> Library::find(std::string_view query, std::size_t limit) {
    std::lock_guard lock(mutex_);
    // A library of the first version, open read-only, has no index.
    if (schema_version_ < 2) return {};
    const bool japanese = query_script(query) == QueryScript::Japanese;
    std::string needle;
    std::string match;
    if (japanese) {
        needle = text::strip(query);
        // Trigrams need three characters; a shorter query scans the
        // translations (instr) instead, which a learner's library of some
        // thousands of pages answers well within a keystroke.
        if (text::length(needle) >= 3) match = japanese_match(needle);
    } else {
        match = ukrainian_match(query);
        if (match.empty()) return {};
    }
    if (needle.empty() && match.empty()) return {};

    Transaction t(db_, "BEGIN");
    std::vector<FindHit> hits;
    std::vector<std::int64_t> ids;
    std::set<std::pair<std::string, std::int64_t>> seen;
    // One result per article, its best text: `meta` gives the text's
    // id, page, article, headword, sense and kind.
    auto take = [&](const Statement& meta) {
        if (!seen.emplace(meta.text(1), meta.integer(2)).second) return false;
        ids.push_back(meta.integer(0));
        hits.push_back({meta.text(1), meta.text(3), static_cast<int>(meta.integer(2)), meta.text(4),
                        kind_of(meta.text(5)), {}, false});
        return true;
    };
    auto full = [&] { return limit != 0 && hits.size() >= limit; };
    if (!match.empty()) {
        Statement q(db_, japanese ? "SELECT t.id, t.page, t.article, t.headword, t.sense, t.kind"
                                    " FROM page_texts_ja f JOIN page_texts t ON t.id = f.rowid"
                                    " WHERE page_texts_ja MATCH ?1 ORDER BY f.rank"
                                  : "SELECT t.id, t.page, t.article, t.headword, t.sense, t.kind"
                                    " FROM page_texts_uk f JOIN page_texts t ON t.id = f.rowid"
                                    " WHERE page_texts_uk MATCH ?1 ORDER BY f.rank");
        q.bind(1, match);
        while (!full() && q.step()) take(q);
    } else {
        // Without the index there is no bm25: senses before examples, and
        // the shorter text (where the match is more of the whole) first.
        // Only the best rows are sorted, as many as the articles asked for
        // are likely to need; more when they were not enough.
        Statement meta(db_, "SELECT id, page, article, headword, sense, kind FROM page_texts WHERE id = ?1");
        for (std::int64_t rows = limit == 0 ? -1 : static_cast<std::int64_t>(limit) * 8;; rows *= 4) {
            hits.clear();
            ids.clear();
            seen.clear();
            Statement q(db_, "SELECT id, ja FROM page_ja WHERE instr(ja, ?1) > 0"
                             " ORDER BY of_sense DESC, length(ja), id DESC LIMIT ?2");
            q.bind(1, needle).bind(2, rows);
            std::int64_t read = 0;
            while (!full() && q.step()) {
                ++read;
                meta.bind(1, q.integer(0));
                if (meta.step() && take(meta)) hits.back().snippet = scanned_snippet(q.text(1), needle);
                meta.reset();
            }
            if (rows < 0 || full() || read < rows) break;
        }
    }
    if (!match.empty()) {
        Statement snippet(db_, japanese ? "SELECT snippet(page_texts_ja, 0, ?2, ?3, '…', ?4) FROM page_texts_ja"
                                          " WHERE page_texts_ja MATCH ?1 AND rowid = ?5"
                                        : "SELECT snippet(page_texts_uk, 0, ?2, ?3, '…', ?4) FROM page_texts_uk"
                                          " WHERE page_texts_uk MATCH ?1 AND rowid = ?5");
        for (std::size_t i = 0; i < hits.size(); ++i) {
            snippet.bind(1, match).bind(2, MATCH_OPEN).bind(3, MATCH_CLOSE);
            snippet.bind(4, std::int64_t{japanese ? SNIPPET_CHARACTERS : SNIPPET_WORDS}).bind(5, ids[i]);
            if (snippet.step()) hits[i].snippet = pieces_of(snippet.text(0));
            snippet.reset();
        }
    }
    Statement star(db_, "SELECT EXISTS(SELECT 1 FROM stars WHERE word = ?1)");
    for (FindHit& hit : hits) {
        star.bind(1, headword_key(hit.headword));
        hit.starred = star.step() && star.integer(0) != 0;
        star.reset();
    }
    t.commit();
    return hits;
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
    return done;
}

}  // namespace tarvel
