#include "parse/page.h"

#include <algorithm>
#include <iterator>
#include <map>

#include "parse/classify.h"
#include "parse/containers.h"
#include "parse/header.h"
#include "parse/items.h"
#include "parse/tokens.h"
#include "text/unicode.h"
#include "text/word.h"

namespace tarvel {

namespace {

// Element text with one space between text nodes, collapsed and stripped.
std::string spaced_text(const html::Node* n) {
    return text::strip(clean_ws(html::element_text(n, " ")));
}

bool is_blank_plain(const Token& t) {
    return t.kind == TokenKind::Plain && text::strip(text::decode(t.text)).empty();
}

// A pretty-printed paragraph (newline and spaces before its <strong>) still
// opens with its bold run: leading blank plain tokens are passed over.
std::size_t first_significant(const Tokens& toks) {
    std::size_t k = 0;
    while (k < toks.size() && is_blank_plain(toks[k])) ++k;
    return k;
}

std::vector<html::Node*> paragraphs_of(html::Node* art) {
    std::vector<html::Node*> paras;
    for (html::Node* child : art->children)
        if (child->is("p")) paras.push_back(child);
    if (paras.empty()) paras = html::descendants(art, "p");
    if (paras.empty()) paras.push_back(art);
    return paras;
}

// The site links nearly every word of an article to that word's own page;
// such a link says nothing about where the paragraph comes from.
bool is_word_link(const html::Node* a) {
    return a->has_class("art_link") || a->href.find("swrd=") != std::string::npos;
}

bool has_source_link(html::Node* para) {
    for (const html::Node* a : html::descendants(para, "a"))
        if (!is_word_link(a)) return true;
    return false;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The source paragraphs' texts as one line. A link's text stands apart from
// its neighbours as a text node of its own, so the punctuation after a link
// ("Т. 4 . — С. 58.") moves back against it.
std::string source_line(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& s : texts) {
        if (!joined.empty()) joined += ' ';
        joined += s;
    }
    std::string out;
    out.reserve(joined.size());
    for (char c : text::strip(clean_ws(joined))) {
        if (c == '.' || c == ',' || c == ';' || c == ':') {
            while (!out.empty() && out.back() == ' ') out.pop_back();
        }
        out += c;
    }
    return out;
}

}  // namespace

namespace {

// A bold run in capitals that does not open an idiom ("◊", "@") or a
// phrase ("^"): another headword.
bool is_headword_run(const Token& t) {
    if (t.kind != TokenKind::Bold || !detail::is_head_variant(t.text)) return false;
    const std::u32string lead(text::lstrip(text::decode(t.text)));
    return lead.empty() || (lead[0] != U'◊' && lead[0] != U'@' && lead[0] != U'^');
}

// Sense numbers after a reference's target: "3", "1, 2", "1 — 3".
bool is_sense_numbers(std::u32string_view t) {
    bool digit_last = false;
    for (std::size_t k = 0; k < t.size(); ++k) {
        const char32_t c = t[k];
        if (text::is_decimal_digit(c)) {
            digit_last = true;
        } else if (c == U',' || c == U'\u2014' || c == U'\u2013' || c == U'-') {
            if (!digit_last) return false;
            digit_last = false;
        } else if (c != U' ') {
            return false;
        }
    }
    return digit_last;
}

// An article that only sends the reader elsewhere: its headword, then
// nothing but "див.", the target in bold, sense numbers and a full stop
// ("ЗГОРА́ТИ див. згоря́ти."). Its one item is that reference; read as a
// header, "див." would join the grammar zone and the target head an idiom.
std::optional<Article> short_reference(const Tokens& toks, std::size_t lead) {
    std::size_t k = lead + 1;
    const auto skip_blank = [&] {
        while (k < toks.size() && is_blank_plain(toks[k])) ++k;
    };
    skip_blank();
    if (k >= toks.size() || toks[k].kind != TokenKind::Italic) return std::nullopt;
    const std::string marker = text::strip(toks[k].text);
    if (marker != "див." && marker != "Див.") return std::nullopt;
    ++k;
    skip_blank();
    if (k >= toks.size() || toks[k].kind != TokenKind::Bold) return std::nullopt;
    const std::string target = text::strip(toks[k].text);
    if (!text::has_letter(target)) return std::nullopt;
    std::string tail;
    for (++k; k < toks.size(); ++k) {
        if (toks[k].kind != TokenKind::Plain) return std::nullopt;
        tail += toks[k].text;
    }
    std::u32string numbers(text::strip(clean_ws(text::decode(tail))));
    if (!numbers.empty() && numbers.back() == U'.') numbers.pop_back();
    numbers = std::u32string(text::strip(numbers));
    if (!numbers.empty() && !is_sense_numbers(numbers)) return std::nullopt;

    Item xref;
    xref.kind = ItemKind::Xref;
    xref.text = "див. " + target;
    if (!numbers.empty()) xref.text += " " + text::encode(numbers);
    Article article;
    article.head = toks[lead].text;
    article.items.push_back(std::move(xref));
    return article;
}

}  // namespace

std::vector<Article> parse_articles(html::Document& doc, html::Node* art) {
    std::vector<Article> articles;
    Article article;
    std::vector<std::string> source_texts;
    // A source line ends its article; what follows it may open the next.
    bool closed = false;
    const auto finish = [&] {
        article.source = source_line(source_texts);
        articles.push_back(std::move(article));
        article = Article();
        source_texts.clear();
        closed = false;
    };

    for (html::Node* para : paragraphs_of(art)) {
        Tokens toks = tokens_of(doc, para);
        if (toks.empty()) continue;

        bool has_markup = false;
        for (const Token& t : toks) has_markup = has_markup || t.kind != TokenKind::Plain;
        // Only a paragraph without markup is judged by its plain text.
        const std::string plain = has_markup ? std::string() : spaced_text(para);

        if (!has_markup && (has_source_link(para) || starts_with(plain, "Словник"))) {
            source_texts.push_back(plain);
            // Before its headword an article keeps the source lines it meets.
            closed = !article.head.empty();
            continue;
        }

        const std::size_t lead = first_significant(toks);
        const bool opens_bold = lead < toks.size() && toks[lead].kind == TokenKind::Bold;
        if (closed && lead < toks.size() && is_headword_run(toks[lead])) finish();

        Tokens rest_storage;
        const Tokens* body = &toks;

        if (article.head.empty() && opens_bold) {
            if (is_headword_run(toks[lead])) {
                if (std::optional<Article> reference = short_reference(toks, lead)) {
                    article = std::move(*reference);
                    continue;
                }
            }
            Header h = take_header(Tokens(toks.begin() + static_cast<std::ptrdiff_t>(lead), toks.end()));
            article.head = std::move(h.head);
            article.gram = std::move(h.gram);
            article.gram_parts = std::move(h.parts);
            rest_storage = std::move(h.rest);
            body = &rest_storage;
        } else if (!article.head.empty() && opens_bold && is_headword_run(toks[lead])) {
            Header h = take_header(Tokens(toks.begin() + static_cast<std::ptrdiff_t>(lead), toks.end()));
            Item head2;
            head2.kind = ItemKind::Head2;
            head2.text = std::move(h.head);
            head2.gram = std::move(h.gram);
            head2.parts = std::move(h.parts);
            article.items.push_back(std::move(head2));
            rest_storage = std::move(h.rest);
            body = &rest_storage;
        } else if (!has_markup) {
            std::u32string p = text::decode(plain);
            bool keeps = NUM_RE(p).has_value() || text::starts_with(p, U"◊") || text::starts_with(p, U"//");
            if (!keeps) continue;
        }

        for (Item& item : parse_tokens(*body)) article.items.push_back(std::move(item));
    }

    finish();
    return articles;
}

namespace {

std::vector<Article> articles_of(html::Document& doc, std::optional<std::string_view> word) {
    std::vector<Article> out;
    for (html::Node* container : find_containers(doc, word)) {
        for (Article& a : parse_articles(doc, container)) {
            if (!a.head.empty() && !a.items.empty()) out.push_back(std::move(a));
        }
    }
    return out;
}

}  // namespace

std::vector<Article> parse_page(std::string_view page_html, std::optional<std::string_view> word) {
    html::Document doc = html::Document::parse(page_html);
    return articles_of(doc, word);
}

namespace {

// A cell that spans rows, carried into the rows below it.
struct Carried {
    std::string text;
    unsigned width = 1;  // the columns it covers
    unsigned rows = 0;   // the rows below that it still covers
};

// The table's non-empty rows as their cells' texts. A cell that spans rows
// stands in each of them, in its own column, as a browser lays it out; a
// row group (head, body, foot) ends every span.
std::vector<std::vector<std::string>> table_rows(html::Node* table) {
    std::vector<std::vector<std::string>> rows;
    std::map<unsigned, Carried> carried;  // by the first column it covers
    const html::Node* group = nullptr;
    for (html::Node* tr : html::descendants(table, "tr")) {
        if (tr->parent != group) carried.clear();
        group = tr->parent;

        std::vector<std::string> cells;
        unsigned column = 0;
        auto put_carried = [&](bool all) {
            for (auto it = carried.lower_bound(column); it != carried.end() && (all || it->first == column);
                 it = carried.lower_bound(column)) {
                cells.push_back(it->second.text);
                column = it->first + it->second.width;
            }
        };
        std::map<unsigned, Carried> started;
        for (html::Node* cell : html::descendants(tr, {"th", "td"})) {
            put_carried(false);
            cells.push_back(spaced_text(cell));
            if (cell->rowspan >= 2) started[column] = {cells.back(), cell->colspan, cell->rowspan - 1};
            column += cell->colspan;
        }
        put_carried(true);

        for (auto it = carried.begin(); it != carried.end();) {
            --it->second.rows;
            it = it->second.rows == 0 ? carried.erase(it) : std::next(it);
        }
        carried.merge(started);

        if (std::any_of(cells.begin(), cells.end(), [](const std::string& c) { return !c.empty(); }))
            rows.push_back(std::move(cells));
    }
    return rows;
}

}  // namespace

std::vector<Paradigm> parse_paradigms(html::Document& doc) {
    std::vector<Paradigm> out;
    std::string summary;
    for (html::Node* el : html::descendants(doc.root(), {"section", "table"})) {
        if (el->is("section")) {
            if (el->has_class("orfo")) summary = spaced_text(el);
            continue;
        }
        // The site repeats every word-form table as a copy for its sticky
        // first column; the copy says nothing new.
        if (el->has_class("clone")) continue;
        std::string joined_classes;
        for (const std::string& c : el->classes) {
            if (!joined_classes.empty()) joined_classes += ' ';
            joined_classes += c;
        }
        if (joined_classes.find("main-table") == std::string::npos) continue;

        Paradigm table;
        table.summary = summary;
        table.rows = table_rows(el);
        if (!table.rows.empty()) out.push_back(std::move(table));
    }
    return out;
}

std::vector<Paradigm> parse_paradigms(std::string_view page_html) {
    html::Document doc = html::Document::parse(page_html);
    return parse_paradigms(doc);
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Text as a reader sees it, for a link's key: no stress marks, one space
// between words.
std::string link_text(const html::Node* a) {
    const std::u32string t = text::without_stress(text::decode(html::element_text(a)));
    return text::encode(text::strip(text::collapse_ws(t)));
}

}  // namespace

std::string link_target(std::string_view href) {
    std::size_t q = href.find('?');
    if (q == std::string_view::npos) return {};
    std::string_view query = href.substr(q + 1);
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        std::string_view field = query.substr(0, query.find('&'));
        query.remove_prefix(std::min(query.size(), field.size() + 1));
        if (!field.starts_with("swrd=")) continue;
        field.remove_prefix(5);
        std::string bytes;
        for (std::size_t i = 0; i < field.size(); ++i) {
            if (field[i] == '+') {
                bytes += ' ';
            } else if (field[i] == '%' && i + 2 < field.size() && hex_value(field[i + 1]) >= 0 &&
                       hex_value(field[i + 2]) >= 0) {
                bytes += static_cast<char>(hex_value(field[i + 1]) * 16 + hex_value(field[i + 2]));
                i += 2;
            } else {
                bytes += field[i];
            }
        }
        return text::strip(text::to_valid_utf8(bytes));
    }
    return {};
}

WordLinks parse_links(html::Document& doc) {
    WordLinks links;
    for (const html::Node* a : html::descendants(doc.root(), "a")) {
        if (!is_word_link(a)) continue;
        std::string target = link_target(a->href);
        if (target.empty()) continue;
        std::string key = link_text(a);
        if (key.empty()) continue;
        links.try_emplace(std::move(key), std::move(target));
    }
    return links;
}

WordLinks parse_links(std::string_view page_html) {
    html::Document doc = html::Document::parse(page_html);
    return parse_links(doc);
}

namespace {

// The words of the site's answers for an unknown word, in lower case, each
// with a piece of them that is the same in either case: the newer layout's
// and the older one's ("Слова «…» у словнику не знайдено").
struct AbsentWords {
    std::string_view text;
    std::string_view piece;
};
constexpr AbsentWords ABSENT_WORDS[] = {{"відсутнє в базі", "ідсутн"}, {"у словнику не знайдено", "знайдено"}};

bool in_hidden_text(const html::Node* n) {
    for (const html::Node* p = n->parent; p != nullptr; p = p->parent) {
        if (p->is_any({"script", "style", "noscript", "template", "title"})) return true;
    }
    return false;
}

// Whether the page shows the site's answer for a word it does not have.
// The words may be split over elements ("відсутнє <b>в базі</b>") or lines,
// so each text that holds their start is read in its whole element.
bool says_word_absent(html::Document& doc, std::string_view page_html, const AbsentWords& words) {
    // Every other page is passed over without walking its tree.
    if (page_html.find(words.piece) == std::string_view::npos) return false;
    std::vector<html::Node*> stack{doc.root()};
    while (!stack.empty()) {
        html::Node* n = stack.back();
        stack.pop_back();
        if (n->is_text() && n->text.find(words.piece) != std::string::npos && n->parent && !in_hidden_text(n)) {
            const std::string whole = text::to_lower(text::strip(clean_ws(html::element_text(n->parent))));
            if (whole.find(words.text) != std::string::npos) return true;
        }
        stack.insert(stack.end(), n->children.rbegin(), n->children.rend());
    }
    return false;
}

bool says_word_absent(html::Document& doc, std::string_view page_html) {
    return std::any_of(std::begin(ABSENT_WORDS), std::end(ABSENT_WORDS),
                       [&](const AbsentWords& words) { return says_word_absent(doc, page_html, words); });
}

// The words the site offers in place of one it lacks: the links of its list
// of related words, in order, each once.
std::vector<std::string> site_suggestions(html::Document& doc) {
    std::vector<std::string> words;
    for (html::Node* list : html::descendants(doc.root(), "ul")) {
        if (!list->has_class("related__list")) continue;
        for (const html::Node* a : html::descendants(list, "a")) {
            std::string target = link_target(a->href);
            if (target.empty()) target = text::strip(clean_ws(html::element_text(a)));
            if (!target.empty() && std::find(words.begin(), words.end(), target) == words.end())
                words.push_back(std::move(target));
        }
    }
    return words;
}

}  // namespace

PageResult read_page(std::string_view page_html, std::optional<std::string_view> word) {
    html::Document doc = html::Document::parse(page_html);
    PageResult result;
    result.word_absent = says_word_absent(doc, page_html);
    if (result.word_absent) result.suggestions = site_suggestions(doc);
    result.article_block = has_article_block(doc.root());
    result.links = parse_links(doc);
    // The tables are read before container discovery changes the tree, so
    // one parse serves both.
    try {
        result.paradigms = parse_paradigms(doc);
    } catch (const std::exception&) {
        result.paradigms.clear();
    }
    result.articles = articles_of(doc, word);
    return result;
}

}  // namespace tarvel
