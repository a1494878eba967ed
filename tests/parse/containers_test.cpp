#include "parse/containers.h"

#include <gtest/gtest.h>

#include "common/files.h"

using namespace tarvel;

namespace {

// The containers found in a document built from `body`, each named by its
// element name and first class.
std::vector<std::string> found(const std::string& body, std::optional<std::string_view> word) {
    html::Document doc = html::Document::parse("<body>" + body + "</body>");
    std::vector<std::string> out;
    for (html::Node* n : find_containers(doc, word)) {
        if (n->kind == html::NodeKind::Document) {
            out.push_back("#document");
            continue;
        }
        std::string label = n->name;
        if (!n->classes.empty()) label += "." + n->classes.front();
        out.push_back(label);
    }
    return out;
}

// A paragraph that scores `score` (1, 2, 4 or 5) with the given headword.
std::string para(int score, const std::string& head = "ЗАГОЛОВОК") {
    switch (score) {
    case 1: return "<p>текст <strong>x</strong></p>";
    case 2: return "<p>текст <i>y</i></p>";
    case 4: return "<p><strong>" + head + "</strong> текст</p>";
    default: return "<p><strong>" + head + "</strong> <i>y</i></p>";
    }
}

std::string repeat(int score, int times, const std::string& head = "ЗАГОЛОВОК") {
    std::string s;
    for (int k = 0; k < times; ++k) s += para(score, head);
    return s;
}

}  // namespace

TEST(Containers, SiteArticlesFastPath) {
    EXPECT_EQ(found("<article class='word__description'><p>a</p></article>"
                    "<div class=x><p><strong>Б</strong><i>x</i></p></div>",
                    "а"),
              (std::vector<std::string>{"article.word__description"}));
    // Furniture goes first: an article inside a form is never found.
    EXPECT_EQ(found("<form><article class='word__description'></article></form>" + std::string("<div class=a>") +
                        para(1) + "</div>",
                    std::nullopt),
              (std::vector<std::string>{"div.a"}));
    // Wrong element or wrong class: no fast path.
    EXPECT_EQ(found("<div class='word__description'>" + para(2) + "</div><article class=other>" + para(5) +
                        "</article>",
                    std::nullopt),
              (std::vector<std::string>{"article.other"}));
    // Nested site articles are both returned.
    EXPECT_EQ(found("<article class='word__description'><article class='word__description b'></article></article>",
                    std::nullopt)
                  .size(),
              2u);
}

TEST(Containers, ScoringAndSelection) {
    struct ContainersCase {
        std::string body;
        std::vector<std::string> want;
    } cases[] = {
        // 12 and 6, not nested: both; 13 and 6: only the best.
        {"<div class=a>" + repeat(4, 3) + "</div><div class=b>" + repeat(2, 3) + "</div>", {"div.a", "div.b"}},
        {"<div class=a>" + repeat(4, 2) + para(5) + "</div><div class=b>" + repeat(2, 3) + "</div>", {"div.a"}},
        // A best of 10 needs at least 6 from the others.
        {"<div class=a>" + repeat(5, 2) + "</div><div class=b>" + para(5) + "</div>", {"div.a"}},
        // Ranking is by score, not document order.
        {"<div class=a>" + repeat(2, 3) + "</div><div class=b>" + repeat(4, 3) + "</div>", {"div.b", "div.a"}},
        // Nested candidates: only the better one, either way round.
        {"<div class=a>" + repeat(5, 4) + "<div class=b>" + repeat(4, 3) + "</div></div>", {"div.a"}},
        {"<div class=a>" + repeat(4, 3) + "<div class=b>" + repeat(5, 4) + "</div></div>", {"div.b"}},
        // Among several chosen: one inside the second, one holding the first.
        {"<div class=a>" + repeat(5, 4) + "</div><div class=c>" + repeat(5, 3) + "<div class=b>" + repeat(4, 3) +
             "</div></div><div class=d>" + repeat(4, 3) + "</div>",
         {"div.a", "div.c", "div.d"}},
        {"<div class=w>" + repeat(5, 3) + "</div><div class=x>" + repeat(4, 3) + "<div class=y>" + repeat(5, 4) +
             "</div></div><div class=z>" + repeat(4, 3) + "<script>" + repeat(5, 9) + "</script></div>",
         {"div.y", "div.w", "div.z"}},
        // A paragraph with only <b> does not qualify; top-level paragraphs belong to <body>.
        {"<div class=a><p><b>X</b> y</p></div>" + para(1), {"body"}},
        // Lone candidate with score 1.
        {"<section class=s>" + para(1) + "</section>", {"section.s"}},
        // Fallback: no qualifying paragraph, the div with most bold/italic children.
        {"<div class=d><strong>a</strong><strong>b</strong><i>c</i><i>d</i><i>e</i></div>"
         "<table><tr><td class=t><b>x</b></td></tr></table>",
         {"div.d"}},
        {"<div class=d><i>c</i><i>d</i></div><span class=s><b>x</b></span>", {"span.s"}},
        {"<div>plain</div>", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.body, std::nullopt), c.want) << c.body;
}

TEST(Containers, HeadwordMatchingFilters) {
    // A matched candidate of score 4 beats an unmatched one of 40.
    std::string body = "<div class=a>" + repeat(5, 8, "ІНШЕ") + "</div><div class=b>" + para(4, "ЛІС") + "</div>";
    EXPECT_EQ(found(body, "ліс"), (std::vector<std::string>{"div.b"}));
    EXPECT_EQ(found(body, std::nullopt), (std::vector<std::string>{"div.a"}));
    EXPECT_EQ(found(body, ""), (std::vector<std::string>{"div.a"}));
}

TEST(Containers, HeadParagraphAndKeys) {
    struct ContainersCase {
        const char* body;
        bool head;
    } heads[] = {
        {"<p> \n\t\u00a0<!-- --><strong>X</strong></p>", true},
        {"<p><b>X</b></p>", true},
        {"<p>—<strong>X</strong></p>", false},
        // The HTML parser turns a literal CR LF into LF, so a carriage return
        // reaches the text only as a character reference.
        {"<p>&#13;\n<strong>X</strong></p>", false},
        {"<p><i>x</i><strong>X</strong></p>", false},
        {"<p><!--x--><strong>X</strong></p>", false},
        {"<p> </p>", false},
    };
    for (const auto& c : heads) {
        html::Document doc = html::Document::parse(c.body);
        EXPECT_EQ(detail::is_head_p(html::first_descendant(doc.root(), {"p"})), c.head) << c.body;
    }

    EXPECT_EQ(detail::norm_key("ЛІ\u0301С¹ 2"), "ліс");
    EXPECT_EQ(detail::norm_key("М’ЯТА"), "м'ята");
    EXPECT_EQ(detail::norm_key("и\u0306\u0663"), "й");

    struct Match {
        const char* body;
        const char* word;
        bool match;
    } matches[] = {
        {"<p><strong>Л<span class=nagolos>І</span>С<sup>1</sup></strong></p>", "ліс", true},
        {"<p><strong>ЛІСНИК</strong></p>", "ліс", true},
        {"<p><strong>ЛІС</strong></p>", "лісник", true},
        {"<p><strong>А</strong></p>", "а", false},
        {"<p><strong>М’ЯТА</strong></p>", "м'ята", true},
        {"<p><strong>ДІМ</strong></p>", "ліс", false},
        {"<p>x <strong>ЛІС</strong></p>", "ліс", false},
    };
    for (const auto& c : matches) {
        html::Document doc = html::Document::parse(c.body);
        EXPECT_EQ(detail::head_matches(html::first_descendant(doc.root(), {"p"}), c.word), c.match) << c.body;
    }
}

TEST(Containers, FixturePages) {
    struct ContainersCase {
        const char* file;
        const char* word;
        std::size_t count;
        const char* first_class;
    } cases[] = {
        {"gidnyi.html", "гідний", 1, "word__description"},
        {"lisa.html", "ліса", 1, "toggle-sum"},      // a matched rival of equal score stays out
        {"dolonia.html", "долоня", 1, "toggle-sum"}, // two matched rivals below the bar
    };
    for (const auto& c : cases) {
        html::Document doc = html::Document::parse(tarvel::testing::fixture_page(c.file));
        auto got = find_containers(doc, c.word);
        ASSERT_EQ(got.size(), c.count) << c.file;
        EXPECT_TRUE(got.front()->has_class(c.first_class)) << c.file;
        EXPECT_TRUE(html::descendants(doc.root(), {"script", "nav", "form", "header", "footer", "style"}).empty());
    }
}
