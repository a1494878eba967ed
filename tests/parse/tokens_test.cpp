/*
 * Checks how the markup of a paragraph becomes a list of plain, bold and italic runs. Short pieces
 * of HTML are parsed, tokenised and written out as one compact string that is compared with the
 * expected one. Reading a paragraph also rewrites its superscripts and stress spans in the tree,
 * so some tests look at the element text afterwards, which makes the order of the calls matter.
 * The last test takes a whole fixture page and compares its first runs.
 */
#include "parse/tokens.h"

#include <gtest/gtest.h>

#include "common/files.h"

using namespace tarvel;

namespace {

// Parses `body` and returns the tokens of its first <p>.
struct Para {
    // Has to stay before p: members are initialised in the order of their declaration, and p is
    // looked up in this document and points into it.
    html::Document doc;
    html::Node* p;
    explicit Para(const std::string& body)
        : doc(html::Document::parse("<body>" + body + "</body>")),
          p(html::first_descendant(doc.root(), {"p"})) {}
    Tokens tokens() { return tokens_of(doc, p); }
};

// Writes each token as its kind followed by the text in square brackets, so a bold "x" before a
// plain space reads s[x]t[ ]. Spaces and the borders between runs stay visible that way.
std::string show(const Tokens& toks) {
    std::string out;
    for (const auto& t : toks) out += std::string(to_string(t.kind)) + "[" + t.text + "]";
    return out;
}

}  // namespace

// The cases fix several rules that are easy to break. The class nagolos counts among other classes
// but not as Nagolos. An "@" at the very start of bold text becomes a plain "◊ ", which joins
// plain text before it; with a space in front it stays. A break gives a space in the paragraph
// itself but nothing inside italics.
TEST(Tokens, ParagraphRuns) {
    struct Case {
        const char* html;
        const char* tokens;
    } cases[] = {
        {"<p><strong>ЛІС<sup>1</sup></strong>, <i>у</i>, <i>ч.</i></p>", "s[ЛІС¹]t[, ]i[у]t[, ]i[ч.]"},
        {"<p><strong>Л<span class=\"nagolos\">І</span>С</strong></p>", "s[ЛІ\u0301С]"},
        {"<p><strong>Л<span class=\"x nagolos\">І</span>С</strong></p>", "s[ЛІ\u0301С]"},
        {"<p><strong>Л<span class=\"Nagolos\">І</span>С</strong></p>", "s[ЛІС]"},
        {"<p>ЛІС<sup>2</sup></p>", "t[ЛІС²]"},
        {"<p><strong>@ ходити ходором</strong></p>", "t[◊ ]s[ходити ходором]"},
        {"<p><strong>@</strong></p>", "t[◊ ]"},
        {"<p><strong> @x</strong></p>", "s[ @x]"},
        {"<p> <strong>@ x</strong></p>", "t[ ◊ ]s[x]"},
        {"<p>a<!-- c -->b</p>", "t[ab]"},
        {"<p>a<br>b</p>", "t[a b]"},
        {"<p><i>a</i><i>b</i><i></i></p>", "i[a]i[b]"},
        {"<p><strong>a<i>b</i></strong><i>a<br>b</i></p>", "s[ab]i[ab]"},
        {"<p><b>x</b><b>y</b><em>z</em></p>", "s[x]s[y]i[z]"},
        {"<p>a\t\n b\u00a0<a href=\"#\">c  <b>d</b></a></p>", "t[a b c d]"},
        {"<p></p>", ""},
        {"<p>  </p>", "t[ ]"},
        {"<p><sup>3</sup> x</p>", "t[³ x]"},
    };
    for (const auto& c : cases) {
        Para para(c.html);
        EXPECT_EQ(show(para.tokens()), c.tokens) << c.html;
    }
}

TEST(Tokens, InvariantsOfTokenLists) {
    Para para("<p> a <b> b </b>\n<i>c\u2009d</i> e<span>f</span><br><i></i>g</p>");
    Tokens toks = para.tokens();
    for (std::size_t k = 0; k < toks.size(); ++k) {
        EXPECT_FALSE(toks[k].text.empty());
        if (k > 0) {
            EXPECT_FALSE(toks[k].kind == TokenKind::Plain && toks[k - 1].kind == TokenKind::Plain);
        }
        // No-break and thin spaces are listed next to the ASCII ones because they too have to be
        // turned into ordinary spaces.
        for (const char* bad : {"\t", "\n", "\r", "\u00a0", "\u2009", "\u202f"}) {
            EXPECT_EQ(toks[k].text.find(bad), std::string::npos);
        }
    }
    // The break leaves a space, and the empty italic run vanishes without splitting the text
    // around it, so "e", "f" and "g" end up in one plain token.
    EXPECT_EQ(show(toks), "t[ a ]s[ b ]t[ ]i[c d]t[ ef g]");
}

TEST(TagText, ConvertsNestedMarkupOnceAndChangesTheDocument) {
    Para para("<p><b>A<sup>1<sup>2</sup></sup><span class=nagolos>О<span class=nagolos>У</span></span>"
              "<sup><span class=nagolos>3</span></sup></b></p>");
    html::Node* b = html::first_descendant(para.p, {"b"});
    std::string first = tag_text(para.doc, b);
    // Nested superscripts are raised once each. Of two nested stress spans just one mark results,
    // after the last letter, and a stress span inside a superscript adds none.
    EXPECT_EQ(first, "A¹²ОУ\u0301³");
    // The first call has already replaced the markup with its text, so a second one must find
    // nothing more to convert.
    EXPECT_EQ(tag_text(para.doc, b), first);
    // The paragraph's own text now holds the converted digits and stress marks.
    EXPECT_EQ(html::element_text(para.p), first);

    Para sup_only("<p><sup>12</sup></p>");
    html::Node* sup = html::first_descendant(sup_only.p, {"sup"});
    EXPECT_EQ(tag_text(sup_only.doc, sup), "12");  // the element itself is never converted
}

TEST(Tokens, StressAndSuperscriptsDirectlyInTheParagraph) {
    const struct {
        const char* html;
        const char* tokens;
        const char* text_after;  // the paragraph's element text afterwards
    } cases[] = {
        {"<p><b>X</b>, <span class=\"nagolos\">а</span>ю, <span class=\"nagolos\">а</span>єш,</p>",
         "s[X]t[, а\u0301ю, а\u0301єш,]", "X, а\u0301ю, а\u0301єш,"},
        {"<p>ла\u0301ва<sup>1</sup></p>", "t[ла\u0301ва¹]", "ла\u0301ва¹"},
        {"<p>еч<span class=\"x nagolos\">у</span></p>", "t[ечу\u0301]", "ечу\u0301"},
        // A superscript inside the stress span goes first; a nested span adds no mark.
        {"<p><span class=\"nagolos\">О<sup>2</sup><span class=\"nagolos\">У</span></span></p>",
         "t[О²У\u0301]", "О²У\u0301"},
        {"<p><sup>1<span class=\"nagolos\">2</span></sup></p>", "t[¹²]", "¹²"},
        {"<p><span class=\"Nagolos\">а</span><span>б</span></p>", "t[аб]", "аб"},
    };
    for (const auto& c : cases) {
        Para para(c.html);
        // The tokens have to be read first: this call converts the tree that the next line
        // inspects.
        EXPECT_EQ(show(para.tokens()), c.tokens) << c.html;
        EXPECT_EQ(html::element_text(para.p), c.text_after) << c.html;
    }
}

TEST(Tokens, FixturePageFirstParagraph) {
    html::Document doc = html::Document::parse(tarvel::testing::fixture_page("gidnyi.html"));
    html::Node* article = nullptr;
    // Runs to the end without a break, so the last matching article would be taken if there were
    // several.
    for (html::Node* n : html::descendants(doc.root(), "article"))
        if (n->has_class("word__description")) article = n;
    ASSERT_NE(article, nullptr);
    html::Node* p = html::first_descendant(article, {"p"});
    Tokens toks = tokens_of(doc, p);
    // The checks below use the indexes 0 to 3, so a shorter list has to stop the test here.
    ASSERT_GE(toks.size(), 4u);
    EXPECT_EQ(toks[0], (Token{TokenKind::Bold, "ГІ\u0301ДНИЙ"}));
    EXPECT_EQ(toks[1], (Token{TokenKind::Plain, ", а, е. 1. Який заслуговує або вартий чого-небудь. [Хоростіль:] "}));
    EXPECT_EQ(toks[2], (Token{TokenKind::Italic, "Хоростіль встає тілько перед такими, що того гідні"}));
    EXPECT_EQ(toks[3].kind, TokenKind::Plain);
    // rfind with position 0 can match only at the start, so this compares the beginning and leaves
    // the rest of the run open.
    EXPECT_EQ(toks[3].text.rfind(" (Фр., IX, 1952, 163); ", 0), 0u);
}
