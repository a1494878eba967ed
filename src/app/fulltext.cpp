#include "app/fulltext.h"

#include <algorithm>
#include <set>
#include <utility>

#include "site/client.h"
#include "text/cancel.h"
#include "text/unicode.h"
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
    std::u32string s = text::decode(text);
    std::erase_if(s, [](char32_t c) { return c == U'\u0301' || c == U'\u0300'; });
    for (char32_t& c : s) {
        if (c == U'\'' || c == U'\u2019' || c == U'\u2018' || c == U'`') c = U'\u02BC';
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
                     "INSERT INTO page_texts(page, article, headword, word, sense, kind, uk, mt, ja)"
                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    for (const IndexText& t : texts) {
        insert.bind(1, word)
            .bind(2, std::int64_t{t.article})
            .bind(3, t.headword)
            .bind(4, headword_key(t.headword))
            .bind(5, t.sense)
            .bind(6, to_string(t.kind))
            .bind(7, t.uk);
        if (t.mt.empty()) {
            insert.bind_null(8);
        } else {
            insert.bind(8, t.mt);
        }
        if (t.ja.empty()) {
            insert.bind_null(9);
        } else {
            insert.bind(9, t.ja);
        }
        insert.run();
        insert.reset();
    }
}

void Library::index_translations(const std::unordered_map<std::string, std::string>& known) {
    if (read_only_ || known.empty()) return;
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    Statement update(db_, "UPDATE page_texts SET ja = ?2 WHERE mt = ?1 AND ja IS NOT ?2");
    for (const auto& [source, translation] : known) {
        if (translation.empty() || translation == source) continue;
        update.bind(1, source).bind(2, translation).run();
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
    auto take = [&](const Statement& q) {
        // One result per article: its best text.
        if (!seen.emplace(q.text(1), q.integer(2)).second) return;
        ids.push_back(q.integer(0));
        hits.push_back({q.text(1), q.text(3), static_cast<int>(q.integer(2)), q.text(4), kind_of(q.text(5)), {}, false});
        if (!match.empty()) return;
        hits.back().snippet = scanned_snippet(q.text(6), needle);
    };
    const char* ranked = japanese ? "SELECT t.id, t.page, t.article, t.headword, t.sense, t.kind"
                                    " FROM page_texts_ja f JOIN page_texts t ON t.id = f.rowid"
                                    " WHERE page_texts_ja MATCH ?1 ORDER BY f.rank"
                                  : "SELECT t.id, t.page, t.article, t.headword, t.sense, t.kind"
                                    " FROM page_texts_uk f JOIN page_texts t ON t.id = f.rowid"
                                    " WHERE page_texts_uk MATCH ?1 ORDER BY f.rank";
    {
        // Without the index there is no bm25: senses before examples, and
        // the shorter text (where the match is more of the whole) first.
        Statement q(db_, match.empty() ? "SELECT id, page, article, headword, sense, kind, ja FROM page_texts"
                                         " WHERE ja IS NOT NULL AND instr(ja, ?1) > 0"
                                         " ORDER BY kind <> 'def', length(ja), id DESC"
                                       : ranked);
        q.bind(1, match.empty() ? needle : match);
        while ((limit == 0 || hits.size() < limit) && q.step()) take(q);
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

bool Library::index_page(const PageToIndex& page, const std::vector<IndexText>& texts) {
    if (read_only_) return false;
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    Statement(db_, "UPDATE pages SET indexed = 1 WHERE word = ?1 AND indexed = 0 AND received_us = ?2")
        .bind(1, page.page.word)
        .bind(2, page.version)
        .run();
    if (sql::changes(db_) == 0) return false;
    Statement(db_, "DELETE FROM page_texts WHERE page = ?1").bind(1, page.page.word).run();
    put_texts(page.page.word, texts);
    t.commit();
    return true;
}

std::vector<IndexText> Library::indexed_texts(std::string_view word) {
    std::lock_guard lock(mutex_);
    std::vector<IndexText> out;
    if (schema_version_ < 2) return out;
    Statement q(db_,
                "SELECT article, headword, sense, kind, uk, mt, ja FROM page_texts WHERE page = ?1 ORDER BY id");
    q.bind(1, word);
    while (q.step()) {
        out.push_back({static_cast<int>(q.integer(0)), q.text(1), q.text(2), kind_of(q.text(3)), q.text(4), q.text(5),
                       q.text(6)});
    }
    return out;
}

std::size_t index_kept_pages(Library& library, Translator& translator, const IndexProgress& progress,
                             const std::stop_token& stop) {
    const std::size_t total = library.pages_to_index();
    std::size_t done = 0;
    for (;;) {
        throw_if_stopped(stop);
        std::optional<PageToIndex> next = library.next_page_to_index();
        if (!next) break;
        std::vector<IndexText> texts = index_texts(articles_of(next->page));
        std::vector<std::string> sent;
        for (const IndexText& t : texts) {
            if (!t.mt.empty()) sent.push_back(t.mt);
        }
        TranslateSettings from_cache;
        from_cache.cache_only = true;
        const TranslationMap known = translator.translate(sent, from_cache, {}, stop).map;
        for (IndexText& t : texts) {
            auto it = t.mt.empty() ? known.end() : known.find(t.mt);
            if (it != known.end() && it->second != t.mt) t.ja = it->second;
        }
        throw_if_stopped(stop);
        library.index_page(*next, texts);
        ++done;
        if (progress) progress(done, std::max(total, done));
    }
    return done;
}

}  // namespace tarvel
