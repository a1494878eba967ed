// Generated and malformed pages through tree building, tokens and container
// discovery: nothing may crash or hang, and token lists keep their invariants.
#include <gtest/gtest.h>

#include <random>

#include "common/files.h"
#include "parse/containers.h"
#include "parse/html.h"
#include "parse/tokens.h"
#include "text/unicode.h"

using namespace tarvel;

namespace {

using tarvel::testing::fixture_page;

// The ASSERTs leave this function only; the caller goes on with the next paragraph, and the
// failure is still recorded for the test.
void check_invariants(const Tokens& toks) {
    for (std::size_t k = 0; k < toks.size(); ++k) {
        ASSERT_FALSE(toks[k].text.empty());
        ASSERT_TRUE(toks[k].kind == TokenKind::Plain || toks[k].kind == TokenKind::Bold ||
                    toks[k].kind == TokenKind::Italic);
        if (k > 0) {
            ASSERT_FALSE(toks[k].kind == TokenKind::Plain && toks[k - 1].kind == TokenKind::Plain);
        }
        ASSERT_TRUE(text::is_valid_utf8(toks[k].text));
        for (char32_t c : text::decode(toks[k].text)) ASSERT_FALSE(c != U' ' && is_collapsible_ws(c));
    }
}

// Builds the tree, finds containers and tokenises every paragraph of them.
void exercise(const std::string& page, std::optional<std::string_view> word) {
    // Owns every node used below, so it must outlive the loops.
    html::Document doc = html::Document::parse(page);
    for (html::Node* container : find_containers(doc, word)) {
        auto paras = html::descendants(container, "p");
        // A container without paragraphs is read as a single one, so its tokens are checked as
        // well.
        if (paras.empty()) paras.push_back(container);
        for (html::Node* p : paras) check_invariants(tokens_of(doc, p));
    }
}

// Strings together pieces drawn independently, so tags open and close at random and some pieces
// end inside a tag or an attribute. A few are broken UTF-8, and neighbouring pieces can join into
// new markup, such as "<" before "b>" text.
std::string random_soup(std::mt19937& rng, std::size_t pieces) {
    static const char* const bits[] = {
        "<p>", "</p>", "<strong>", "</strong>", "<b>", "</b>", "<i>", "</i>", "<em>", "</em>", "<br>",
        "<sup>", "</sup>", "<span class=nagolos>", "</span>", "<div>", "</div>", "<article class=word__description>",
        "</article>", "<td>", "<li>", "<dd>", "<table>", "<tr>", "</table>", "<!-- x -->", "<script>", "</script>",
        "<form>", "</form>", "ЛІС", "ліс", " ", "\n", "\r\n", "\t", "\u00a0", "@", "◊", "(Шевч.)", "1. ", "а)",
        "; ", "— ", "//", "[x]", "\xff", "\xc3", "\xe2\x82", "&amp;", "&#0;", "<", ">", "</", "<p class=\"",
        "\"", "'", "<section class=orfo>", "<table class=main-table>", "<th>", "x\u0301", "²", "<math>",
        "<svg><p>", "<template>", "</template>", "<noscript>", "<a href=x>", "</a>", "<!doctype html>",
    };
    // The upper bound is inclusive, so it has to be the last index.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(bits) - 1);
    std::string out;
    for (std::size_t k = 0; k < pieces; ++k) out += bits[pick(rng)];
    return out;
}

}  // namespace

TEST(Robustness, RandomTagSoup) {
    std::mt19937 rng(20261215);
    for (int round = 0; round < 300; ++round) {
        // Gives 5 to 204 pieces. Rounds 200 to 299 start again at 5, with other random pieces.
        std::string page = random_soup(rng, 5 + round % 200);
        SCOPED_TRACE(page);
        exercise(page, round % 3 == 0 ? std::optional<std::string_view>() : std::optional<std::string_view>("ліс"));
    }
}

TEST(Robustness, MutatedFixturePages) {
    std::mt19937 rng(7);
    for (const char* name : {"gidnyi.html", "lisa.html", "dolonia.html"}) {
        const std::string original = fixture_page(name);
        for (int round = 0; round < 40; ++round) {
            std::string page = original;
            std::uniform_int_distribution<int> byte(0, 255);
            // Round 0 makes a single edit and round 39 makes forty. The kind of edit goes by
            // turns, so round 0 just changes a byte, and from round 2 on all three kinds occur.
            for (int m = 0; m < 1 + round; ++m) {
                // Takes the page by reference and so uses its size at the time of the call, which
                // every cut or insertion changes.
                auto pos = [&](std::mt19937& r) {
                    return std::uniform_int_distribution<std::size_t>(0, page.size() - 1)(r);
                };
                switch (m % 3) {
                case 0: page[pos(rng)] = static_cast<char>(byte(rng)); break;   // flip a byte
                case 1: page.erase(pos(rng), 1 + pos(rng) % 40); break;         // cut a slice
                default: page.insert(pos(rng), random_soup(rng, 3)); break;     // insert markup
                }
                // Must follow each edit: a cut can take the last byte, and the next call of pos()
                // would then compute its bound from a size of zero.
                if (page.empty()) page = "<p>";
            }
            exercise(page, "ліс");
        }
    }
}

TEST(Robustness, DeepNestingAndStrayEndTags) {
    for (const std::string unit : {"<div>", "<div><p><b>x</b><i>y", "<b>x", "<span><i>", "<table><tr><td>"}) {
        std::string page;
        // Nothing is closed explicitly, so the input asks for up to several hundred thousand
        // levels. Code that calls itself once per level could run out of stack on such a tree.
        for (int k = 0; k < 100000; ++k) page += unit;
        // The trace shows the repeated unit instead of the page, which is at least 400 KB long.
        SCOPED_TRACE(unit);
        exercise(page, "x");
    }
    std::string stray;
    // End tags that mostly have nothing left to close, with a letter after each group so that text
    // keeps arriving between them.
    for (int k = 0; k < 50000; ++k) stray += "</div></p></i></strong></b>x";
    exercise("<p><strong>ЛІС</strong> <i>x</i>" + stray, "ліс");
}

TEST(Robustness, LargePageAndInvalidUtf8) {
    const std::string page = fixture_page("gidnyi.html");
    std::string big;
    std::size_t copies = 0;
    // Counts the pages as they are appended, until the text reaches 5 MB. The number of containers
    // found must equal it, so each whole page inside the long one gives exactly one.
    for (; big.size() < 5'000'000; ++copies) big += page;
    html::Document doc = html::Document::parse(big);
    EXPECT_EQ(find_containers(doc, "гідний").size(), copies);

    html::Document bad = html::Document::parse("<p><strong>Л\xffІС</strong>\xe2\x82 <i>\xc0\xaf</i></p>");
    // The replacement goes by sequence, not simply by byte: the unfinished E2 82 becomes one
    // U+FFFD, while C0 and AF, which cannot form a character, become one each. The text around
    // them stays.
    Tokens toks = tokens_of(bad, html::first_descendant(bad.root(), {"p"}));
    EXPECT_EQ(toks, (Tokens{{TokenKind::Bold, "Л\uFFFDІС"},
                            {TokenKind::Plain, "\uFFFD "},
                            {TokenKind::Italic, "\uFFFD\uFFFD"}}));
}

TEST(LimitNesting, OrdinaryPagesPassUnchangedAndDeepOnesAreCut) {
    for (const char* name : {"gidnyi.html", "lisa.html", "dolonia.html"}) {
        std::string page = fixture_page(name);
        // Real pages stay below 50 levels, and the result must then be the same text byte for
        // byte.
        EXPECT_EQ(html::detail::limit_nesting(page, 50), page) << name;
    }
    // With a limit of 2 the third start tag is dropped, but its end tag stays in the text. The ">"
    // inside the quoted attribute does not end the tag.
    EXPECT_EQ(html::detail::limit_nesting("<div><div a='>'><div>x</div></div></div>", 2),
              "<div><div a='>'>x</div></div></div>");
    // Paragraphs, breaks and the self-closing image use up no level here: the i element still fits
    // a limit of 1 after them, and the b element inside it is cut.
    EXPECT_EQ(html::detail::limit_nesting("<p><p><p><br><img/><i><b>", 1), "<p><p><p><br><img/><i>");
    // Tags inside a script are text and leave the depth at zero, so the div after it is the first
    // level and stays. The next check shows the same for a comment.
    EXPECT_EQ(html::detail::limit_nesting("<script><div><div></script><div>", 1), "<script><div><div></script><div>");
    EXPECT_EQ(html::detail::limit_nesting("<!-- <div><div> --><div>", 1), "<!-- <div><div> --><div>");
}
