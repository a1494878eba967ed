// Generated and mutated pages and token lists through the page reader, the
// item parser and the table reader: nothing may crash or hang, and what comes
// out keeps its shape. Fixed seeds and bounded rounds keep it repeatable and
// quick under the sanitizers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/files.h"
#include "notation.h"
#include "parse/html.h"
#include "parse/items.h"
#include "parse/page.h"
#include "parse/tokens.h"
#include "text/unicode.h"

using namespace tarvel;

namespace {

using tarvel::testing::fixture_page;

// MutatedPages edits these pages as raw text, while MutatedTokenLists takes its starting
// paragraphs and part of its token pool from them.
const char* const FIXTURES[] = {"gidnyi.html", "lisa.html", "dolonia.html"};

// The list must not be empty: size() is unsigned, so size() - 1 would wrap round to the largest
// value and the index would run past the end. Both bounds of the distribution are inclusive, hence
// the minus one.
template <class T>
const T& pick(std::mt19937& rng, const std::vector<T>& v) {
    return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng)];
}

// Draws one of the hundred values 0 to 99, so 30 is true for the values 0 to 29. With 0 it cannot
// be true, and with 100 it cannot be false.
bool chance(std::mt19937& rng, int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; }

// ---- invariants ------------------------------------------------------------

void check_tokens(const Tokens& toks) {
    // An ASSERT in a void helper returns from that helper alone and its caller runs on. This is
    // why the test bodies ask HasFatalFailure() after calling the checks.
    for (std::size_t k = 0; k < toks.size(); ++k) {
        const Token& t = toks[k];
        ASSERT_TRUE(t.kind == TokenKind::Plain || t.kind == TokenKind::Bold || t.kind == TokenKind::Italic);
        ASSERT_FALSE(t.text.empty());
        ASSERT_TRUE(text::is_valid_utf8(t.text));
        if (k > 0) {
            // Two bold or two italic runs may follow each other, but neighbouring plain text has
            // to be merged into one token.
            ASSERT_FALSE(t.kind == TokenKind::Plain && toks[k - 1].kind == TokenKind::Plain)
                << "two plain runs in a row";
        }
        // Of the collapsible white space only the ordinary space may be left; a tab, a line break
        // or a no-break space in a token fails here.
        for (char32_t c : text::decode(t.text)) ASSERT_FALSE(c != U' ' && is_collapsible_ws(c));
    }
}

// Works on code points, not bytes, so that white space of several bytes such as U+00A0 is
// recognised at either end. The empty string has no ends and counts as having no outer space,
// which also keeps front() and back() from being called on it.
bool has_outer_space(const std::string& s) {
    const std::u32string u = text::decode(s);
    return !u.empty() && (text::is_white_space(u.front()) || text::is_white_space(u.back()));
}

// A text that went through clean_ws and strip.
void check_clean(const std::string& s) {
    // An empty string passes all these checks, and check_paradigms relies on that: a single table
    // cell may be empty as long as its row is not.
    ASSERT_TRUE(text::is_valid_utf8(s));
    ASSERT_FALSE(has_outer_space(s)) << "[" << s << "]";
    ASSERT_EQ(s.find("  "), std::string::npos) << "[" << s << "]";
    for (char32_t c : text::decode(s)) ASSERT_FALSE(c != U' ' && is_collapsible_ws(c)) << "[" << s << "]";
}

void check_item(const Item& it) {
    // Runs for every kind before the switch, since the cases below decode the text and look at its
    // characters.
    for (const std::string* f : {&it.num, &it.text, &it.cite, &it.gram}) ASSERT_TRUE(text::is_valid_utf8(*f));
    switch (it.kind) {
    case ItemKind::Def:
        // A definition may do without letters in its text if it carries at least one label.
        ASSERT_TRUE(text::has_letter(it.text) || !it.labels.empty()) << it.text;
        ASSERT_FALSE(has_outer_space(it.text)) << "[" << it.text << "]";
        for (const std::string& l : it.labels) ASSERT_FALSE(l.empty() || has_outer_space(l)) << "[" << l << "]";
        break;
    case ItemKind::Ex:
        ASSERT_TRUE(text::has_letter(it.text)) << it.text;
        ASSERT_FALSE(has_outer_space(it.text)) << "[" << it.text << "]";
        // A citation keeps its surrounding brackets, as in "(Шевч.)". The test for empty comes
        // first because front() and back() need at least one character.
        ASSERT_TRUE(it.cite.empty() || (it.cite.front() == '(' && it.cite.back() == ')')) << it.cite;
        break;
    case ItemKind::Sub:
        ASSERT_FALSE(it.text.empty());
        ASSERT_FALSE(has_outer_space(it.text)) << "[" << it.text << "]";
        break;
    case ItemKind::Xref:
        ASSERT_TRUE(text::has_letter(it.text)) << it.text;
        ASSERT_FALSE(has_outer_space(it.text)) << "[" << it.text << "]";
        break;
    // The gram string and the list of parts hold the same text twice, so joining the parts in
    // order must give the string back. With no parts the string has to be empty.
    case ItemKind::Head2: {
        ASSERT_FALSE(it.text.empty());
        std::string joined;
        for (const GramPart& p : it.parts) joined += p.text;
        ASSERT_EQ(it.gram, joined);
        break;
    }
    }
}

// An article without a head word or without items must not be returned at all. Its gram text obeys
// the same rule as that of a Head2 item: the parts joined in order are the whole.
void check_articles(const std::vector<Article>& articles) {
    for (const Article& a : articles) {
        ASSERT_FALSE(a.head.empty());
        ASSERT_FALSE(a.items.empty());
        std::string joined;
        for (const GramPart& p : a.gram_parts) joined += p.text;
        ASSERT_EQ(a.gram, joined);
        // The source is optional, but where there is one it must be cleaned text.
        if (!a.source.empty()) check_clean(a.source);
        for (const Item& it : a.items) check_item(it);
    }
}

void check_paradigms(const std::vector<Paradigm>& tables) {
    for (const Paradigm& p : tables) {
        check_clean(p.summary);
        ASSERT_FALSE(p.rows.empty());
        for (const auto& row : p.rows) {
            // A row needs one filled cell: {"", "дім"} passes, {"", ""} fails, and so does a row
            // with no cells, because the flag then stays false.
            bool any = false;
            for (const std::string& cell : row) {
                check_clean(cell);
                any = any || !cell.empty();
            }
            ASSERT_TRUE(any);
        }
    }
}

// Every paragraph's tokens keep their invariants, and the item parser takes
// each list without touching it.
void check_paragraph_tokens(const std::string& page) {
    // The nodes belong to this document, so it has to live as long as the loop. It is a tree of
    // its own because tokens_of may rewrite the markup it reads.
    html::Document doc = html::Document::parse(page);
    for (html::Node* p : html::descendants(doc.root(), "p")) {
        const Tokens toks = tokens_of(doc, p);
        check_tokens(toks);
        // Taken before the parser runs, so that the comparison after it shows any change to the
        // list.
        const Tokens copy = toks;
        for (const Item& it : parse_tokens(toks)) check_item(it);
        ASSERT_EQ(toks, copy);
    }
}

// How many articles and tables went through the checks, so that a generator
// that stopped reaching them would show.
struct Reached {
    std::size_t articles = 0;
    std::size_t items = 0;
    std::size_t tables = 0;
};

// Reads the page with the article parser and the table parser separately, then with the combined
// reader, and checks that both ways agree. The counters are added to before the checks, so they
// also include results that then fail.
void exercise_page(const std::string& page, std::optional<std::string_view> word, Reached& reached) {
    const auto articles = parse_page(page, word);
    reached.articles += articles.size();
    for (const Article& a : articles) reached.items += a.items.size();
    check_articles(articles);
    const auto tables = parse_paradigms(std::string_view(page));
    reached.tables += tables.size();
    check_paradigms(tables);
    // The combined reader has to give exactly what the two separate calls gave, in the same order,
    // whether or not a word was asked for.
    const PageResult both = read_page(page, word);
    ASSERT_EQ(both.articles, articles);
    ASSERT_EQ(both.paradigms, tables);
    check_paragraph_tokens(page);
}

// ---- generators ------------------------------------------------------------

const std::vector<std::string> BOLD = {
    "<strong>ЛІС</strong>",
    "<b>СЛОВ<span class=\"nagolos\">О</span><sup>2</sup></b>",
    "<strong>@ ходити ходором</strong>",
    "<strong>@</strong>",
    "<b>Бра́ти участь</b>",
    "<strong> </strong>",
    "<b>^ХО</b>",
    "<strong>ЛІС<sup>1</sup></strong>",
    "<b>ліс<i>ок</i></b>",
    "<strong>А</strong>",
    "<b>◊ ДРУГЕ</b>",
    "<strong>рука</strong>",
};
// Holds grammar and style labels, cross-reference words and example sentences, along with a blank
// and an empty run, so that italics of quite different roles end up side by side.
const std::vector<std::string> ITALIC = {
    "<i>розм.</i>", "<i>ж.</i>", "<i>перен.</i>", "<i>див.</i>", "<i>пор.</i>", "<i>Ой лихо</i>", "<i>Вон</i>",
    "<i>прийшла</i>", "<em>Хто там?</em>", "<i>— Добрий день!</i>", "<i>- Ходімо!</i>", "<i>кого</i>",
    "<i>довгий приклад речення понад двадцять п'ять</i>", "<i> </i>", "<i></i>", "<i>Образно.</i>",
    "<i>У порівн.</i>", "<i>Вона </i>", "<i>Ходи сюд</i>", "<em>тільки док., неперех., розм.</em>",
};
// Holds sense numbers, citations, separators and white space. Several pieces have brackets or
// quotes without a partner, so the parsers have to cope with text that never balances.
const std::vector<std::string> PLAIN = {
    ", ",     ", а, ",  "1. ",  "2) ",  "б) ", " (Шевч.)", " (Коцюб., II, 56).", "; ", " — ", " – значення.",
    "//",     " // Відтінок. ", "а ", "и, — сказав він (Шевч.).", " [мати] ", "[Хоростіль:] ", "(", ")",
    ") – x",  "◊ ",     " або ", "Текст:", "\n  ", "\u00a0", "Словник ", "«", "»", ": — ",
    " — «Зараз», — відповів він (Коцюб.).", "x (y) z", " (a (b (c)) d)", "  ", "і ", "Велика ділянка",
};
// Markup that stands between the runs: a break, a comment, links, superscripts and stress spans
// outside bold text, and tags without a meaning of their own.
const std::vector<std::string> OTHER = {
    "<br>", "<!-- c -->", "<a href=\"/x\">Том 1</a>", "<sup>3</sup>", "<span class=\"nagolos\">а</span>",
    "<span>x</span>", "<u>під</u>", "<a href=\"/y\"><b>СЛОВО</b></a>",
};

// Joins 0 to 14 random runs into one paragraph, so an empty paragraph is possible too. The pieces
// follow no grammar; only the shares of each kind are steered.
std::string gen_paragraph(std::mt19937& rng) {
    std::string p = chance(rng, 15) ? "<p>\n  " : "<p>";
    const int runs = std::uniform_int_distribution<int>(0, 14)(rng);
    for (int k = 0; k < runs; ++k) {
        const int r = std::uniform_int_distribution<int>(0, 99)(rng);
        // One draw decides the kind, so the order of the tests sets the shares. The first run is
        // bold for 0 to 39, italic for 40 to 44, plain for 45 to 89 and other markup from 90. For
        // a later run a draw of 20 is italic, as bold then ends at 14.
        if (k == 0 && r < 40) p += pick(rng, BOLD);
        else if (r < 15) p += pick(rng, BOLD);
        else if (r < 45) p += pick(rng, ITALIC);
        else if (r < 90) p += pick(rng, PLAIN);
        else p += pick(rng, OTHER);
    }
    return p + "</p>";
}

// Makes tables of 0 to 5 rows with 0 to 4 cells each, so tables without rows, rows without cells
// and rows of unequal length all turn up. About one in five has a class other than main-table.
std::string gen_table(std::mt19937& rng) {
    static const std::vector<std::string> cells = {"", " ", "дім", "до<b>м</b>", "на/у\n до́мі", "<i></i>", "\t"};
    std::string t = chance(rng, 80) ? "<table class=\"main-table\">" : "<table class=\"other\">";
    const int rows = std::uniform_int_distribution<int>(0, 5)(rng);
    for (int r = 0; r < rows; ++r) {
        t += "<tr>";
        const int n = std::uniform_int_distribution<int>(0, 4)(rng);
        for (int c = 0; c < n; ++c) {
            // Chosen once per cell and used for both tags, so the start and end tags match.
            const std::string cell = chance(rng, 30) ? "th" : "td";
            t += "<" + cell + ">" + pick(rng, cells) + "</" + cell + ">";
        }
        t += "</tr>";
    }
    return t + "</table>";
}

std::string gen_page(std::mt19937& rng) {
    // The script holds a string that looks like a paragraph with a bold word. HTML treats it as
    // script text, not as elements.
    std::string page =
        "<!DOCTYPE html><html><head><title>x</title><script>var p = '<p><b>X</b>';</script></head><body>";
    if (chance(rng, 30)) page += "<nav><p><strong>МЕНЮ</strong> <i>пункт</i></p></nav>";
    const int containers = std::uniform_int_distribution<int>(1, 3)(rng);
    // Drawn once for the page, so all its containers are of the same sort, either article elements
    // or div elements.
    const bool site = chance(rng, 50);
    for (int c = 0; c < containers; ++c) {
        page += site ? "<article class=\"word__description\">" : "<div class=\"dict\">";
        if (chance(rng, 10)) {
            // No paragraphs: the container is read as one.
            for (int k = 0; k < 6; ++k) page += pick(rng, chance(rng, 50) ? BOLD : PLAIN);
        } else {
            const int paras = std::uniform_int_distribution<int>(1, 6)(rng);
            for (int k = 0; k < paras; ++k) page += gen_paragraph(rng) + (chance(rng, 30) ? "\n" : "");
        }
        page += site ? "</article>" : "</div>";
    }
    const int tables = std::uniform_int_distribution<int>(0, 3)(rng);
    for (int k = 0; k < tables; ++k) {
        if (chance(rng, 50)) {
            // A heading section stands before about half of the tables, and one in five of these
            // lacks the orfo class, so tables with, without and with an unmarked heading are
            // mixed.
            page += chance(rng, 80) ? "<section class=\"orfo\"><b>дім</b> - іменник</section>" : "<section>x</section>";
        }
        page += gen_table(rng);
    }
    if (chance(rng, 30)) page += "<footer><p>Словник <a href=\"/\">x</a></p></footer>";
    return page + "</body></html>";
}

// Applies the edits to the bytes of the page, without regard to tags or characters, so tags are
// torn apart and UTF-8 sequences are cut in the middle. The page comes by value, which leaves the
// caller's original as it was.
std::string mutate(std::mt19937& rng, std::string page, int edits) {
    static const std::vector<std::string> inserts = {
        "<p>", "</p>", "<strong>", "</strong>", "<i>", "</i>", "<b>", "</b>", "<em>", "<br>", "<sup>", "</sup>",
        "<span class=nagolos>", "</span>", "<table class=main-table>", "<tr>", "<td>", "</table>",
        "<section class=orfo>", "</section>", "<article class=word__description>", "</article>", "<!--", "-->",
        "\xff", "\xe2\x82", "&nbsp;", "&#0;", " (Шевч.)", "◊ ", "@", "1. ", "<script>", "<form>",
    };
    std::uniform_int_distribution<int> byte(0, 255);
    for (int m = 0; m < edits; ++m) {
        // An erase can empty the page, and pos() needs at least one byte. The check comes before
        // each edit, so the page returned after the last one may still be empty.
        if (page.empty()) page = "<p>";
        // Reads the size anew at each call, because the edits change it. The result is the index
        // of an existing byte, so an insertion lands before some byte and not at the very end.
        const auto pos = [&] { return std::uniform_int_distribution<std::size_t>(0, page.size() - 1)(rng); };
        switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
        case 0: page[pos()] = static_cast<char>(byte(rng)); break;
        // Cuts 1 to 60 bytes; std::string::erase stops at the end of the page if fewer are left.
        case 1: page.erase(pos(), 1 + pos() % 60); break;
        case 2: page.insert(pos(), pick(rng, inserts)); break;
        default: {
            const std::size_t from = pos();
            // Repeats a slice of 1 to 200 bytes elsewhere, which doubles start tags or end tags.
            // substr returns a string of its own, so the insertion does not read from the page
            // while changing it.
            page.insert(pos(), page.substr(from, 1 + pos() % 200));
            break;
        }
        }
    }
    return page;
}

// Token lists with kinds changed, texts split, runs dropped, doubled,
// swapped or brought in from elsewhere.
Tokens mutate_tokens(std::mt19937& rng, Tokens toks, const std::vector<Token>& pool) {
    const int edits = std::uniform_int_distribution<int>(1, 6)(rng);
    for (int m = 0; m < edits; ++m) {
        // Earlier edits may have dropped the last token, and the index below needs at least one.
        // The pool itself must not be empty.
        if (toks.empty()) toks.push_back(pick(rng, pool));
        const std::size_t k = std::uniform_int_distribution<std::size_t>(0, toks.size() - 1)(rng);
        switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
        // The index runs from 0 to 2 and so picks one of the three letters, never the null that
        // ends the literal.
        case 0: toks[k].kind = tarvel::testing::token_kind("tsi"[std::uniform_int_distribution<int>(0, 2)(rng)]); break;
        case 1: {
            const std::u32string u = text::decode(toks[k].text);
            // A split needs two code points, so that neither half is empty. For "див." the cut
            // falls at 1, 2 or 3; at 2 the halves are "ди" and "в.". Cutting code points instead
            // of bytes keeps both halves valid UTF-8.
            if (u.size() < 2) break;
            const std::size_t at = std::uniform_int_distribution<std::size_t>(1, u.size() - 1)(rng);
            Token tail{tarvel::testing::token_kind("tsi"[std::uniform_int_distribution<int>(0, 2)(rng)]),
                       text::encode(u.substr(at))};
            // The tail was built from the decoded text above, so shortening the token here does
            // not lose it. It goes in directly behind, with a kind drawn on its own.
            toks[k].text = text::encode(u.substr(0, at));
            toks.insert(toks.begin() + static_cast<std::ptrdiff_t>(k) + 1, tail);
            break;
        }
        case 2: toks.erase(toks.begin() + static_cast<std::ptrdiff_t>(k)); break;
        case 3: toks.insert(toks.begin() + static_cast<std::ptrdiff_t>(k), toks[k]); break;
        case 4:
            // The last token has no right neighbour; the edit then changes nothing.
            if (k + 1 < toks.size()) std::swap(toks[k], toks[k + 1]);
            break;
        default: toks.insert(toks.begin() + static_cast<std::ptrdiff_t>(k), pick(rng, pool)); break;
        }
    }
    return toks;
}

}  // namespace

TEST(ParseFuzz, GeneratedPages) {
    std::mt19937 rng(424242);
    Reached reached;
    const int rounds = 300;
    for (int round = 0; round < rounds; ++round) {
        const std::string page = gen_page(rng);
        SCOPED_TRACE(page);
        // Every third round gives no word, so the reader also runs without one to look for.
        exercise_page(page, round % 3 == 0 ? std::optional<std::string_view>() : std::optional<std::string_view>("ліс"),
                      reached);
        // Stops at the first bad page, while the trace with its text is still in scope.
        if (HasFatalFailure()) return;
    }
    // Guards against a test that passes because nothing was parsed: 300 rounds must give more than
    // 150 articles, more than two items per article and more than 150 tables.
    EXPECT_GT(reached.articles, rounds / 2u);
    EXPECT_GT(reached.items, reached.articles * 2);
    EXPECT_GT(reached.tables, rounds / 2u);
}

TEST(ParseFuzz, MutatedPages) {
    std::mt19937 rng(99);
    std::vector<std::string> originals;
    for (const char* name : FIXTURES) originals.push_back(fixture_page(name));
    for (int k = 0; k < 3; ++k) originals.push_back(gen_page(rng));
    Reached reached;
    for (const std::string& original : originals) {
        for (int round = 0; round < 30; ++round) {
            // The damage grows with the round, from 1 edit in round 0 to 15 in round 29. Each
            // round starts again from the undamaged original.
            const std::string page = mutate(rng, original, 1 + round / 2);
            SCOPED_TRACE(page);
            exercise_page(page, "гідний", reached);
            if (HasFatalFailure()) return;
        }
    }
    // Three fixtures and three generated pages with 30 rounds each make 180 pages, so this asks
    // for more than one article in three pages despite the damage.
    EXPECT_GT(reached.articles, 60u);
}

TEST(ParseFuzz, MutatedTokenLists) {
    // Real paragraphs of the fixture pages as the starting points.
    std::vector<Tokens> lists;
    std::vector<Token> pool;
    for (const char* name : FIXTURES) {
        html::Document doc = html::Document::parse(fixture_page(name));
        for (html::Node* p : html::descendants(doc.root(), "p")) {
            Tokens toks = tokens_of(doc, p);
            if (toks.empty()) continue;
            // The tokens are copied into the pool before the list is moved away on the next line;
            // the other way round there would be nothing left to copy.
            pool.insert(pool.end(), toks.begin(), toks.end());
            lists.push_back(std::move(toks));
        }
    }
    // These pieces go in as they are, including line breaks and no-break spaces that check_tokens
    // would reject. The parser thus also gets lists that the tokeniser does not produce.
    for (const std::string& s : PLAIN) pool.push_back({TokenKind::Plain, s});
    for (const char* s : {"ЛІС", "@", "◊", " ", "рука", "Бра́ти"}) pool.push_back({TokenKind::Bold, s});
    for (const char* s : {"розм.", "див.", "Вон", " ", "Ой", "У порівн."}) pool.push_back({TokenKind::Italic, s});
    // pick() below needs a list to choose from.
    ASSERT_FALSE(lists.empty());

    std::mt19937 rng(31337);
    for (int round = 0; round < 6000; ++round) {
        const Tokens in = mutate_tokens(rng, pick(rng, lists), pool);
        const Tokens copy = in;
        const auto items = parse_tokens(in);
        ASSERT_EQ(in, copy);
        for (const Item& it : items) {
            check_item(it);
            // Bare token lists must not yield this kind; check_item knows it because the items of
            // whole articles go through it as well.
            ASSERT_NE(it.kind, ItemKind::Head2);
        }
        // Catches failures inside check_item and prints the input as kind and text. The two
        // ASSERTs written directly in this loop end the test at once and do not get here.
        if (HasFatalFailure()) {
            std::string dump;
            for (const Token& t : in) dump += std::string(to_string(t.kind)) + "[" + t.text + "] ";
            FAIL() << dump;
        }
    }
}

TEST(ParseFuzz, GeneratedTables) {
    std::mt19937 rng(2718);
    for (int round = 0; round < 500; ++round) {
        std::string page;
        const int n = std::uniform_int_distribution<int>(1, 6)(rng);
        for (int k = 0; k < n; ++k) {
            if (chance(rng, 40)) page += "<section class=\"orfo\">\n <b>дім</b>\t- іменник</section>";
            if (chance(rng, 20)) page += "<section class=\"orfo\">";  // left open: tables fall inside it
            page += gen_table(rng);
            // The edits hit the whole page built so far, so sections and tables from earlier steps
            // can be damaged too.
            if (chance(rng, 20)) page = mutate(rng, page, 2);
        }
        SCOPED_TRACE(page);
        const auto tables = parse_paradigms(std::string_view(page));
        check_paradigms(tables);
        std::size_t main_tables = 0;
        // Counts the class name anywhere in the final page, after all edits, including copies that
        // a mutation made. It is an upper bound: tables without rows or with a broken tag may be
        // left out, but none may be invented. Moving on by one after a hit keeps the search from
        // finding the same place again.
        for (std::size_t at = 0; (at = page.find("main-table", at)) != std::string::npos; ++at) ++main_tables;
        ASSERT_LE(tables.size(), main_tables);
        if (HasFatalFailure()) return;
    }
}
