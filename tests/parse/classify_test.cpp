/*
 * Checks, table by table, how pieces of dictionary text are told apart: citations, glue between
 * italics, closing remarks, labels, cross-reference markers, sense numbers and headwords. The
 * matchers come in two kinds: some must cover the whole string and answer yes or no, others find a
 * span and give offsets into the UTF-32 input, counted in code points. Later tests build on these,
 * joining pieces into prose and walking a token list to see whether a citation follows. Rows are
 * mostly chosen in pairs on either side of a limit, so a changed row usually means a changed rule.
 */
#include "parse/classify.h"

#include <gtest/gtest.h>

#include <limits>

#include "text/unicode.h"

using namespace tarvel;

namespace {

// Turns UTF-32 into UTF-8 so that a failure message shows the text itself.
std::string show(std::u32string_view t) { return text::encode(t); }

// Takes the half-open range from b to e. It needs b <= e, since the unsigned difference would
// otherwise wrap round and take everything to the end.
std::u32string part(std::u32string_view t, std::size_t b, std::size_t e) {
    return std::u32string(t.substr(b, e - b));
}

}  // namespace

TEST(CiteRe, CapturesOneCitationAtTheStart) {
    struct ClassifyCase {
        std::u32string in;
        // Empty can stand for no match because the shortest citation, "()", is already two
        // characters long.
        std::u32string cite;  // empty: no match
        std::u32string after;
    } cases[] = {
        {U" (Коцюб., II, 56) далі", U"(Коцюб., II, 56)", U" далі"},
        {U"(a (b) c) (d)", U"(a (b) c)", U" (d)"},
        {U"()", U"()", U""},
        {U"(a(b)(c))x", U"(a(b)(c))", U"x"},  // several inner groups, one level each
        {U"\u3000\t(a)b)", U"(a)", U"b)"},   // any Unicode whitespace before it
        {U"(a (b (c)) d)", U"", U""},         // nests too deep
        {U"(unclosed", U"", U""},
        {U"(a (b) c", U"", U""},
        {U"(a (b", U"", U""},
        {U"x (a)", U"", U""},
        {U")", U"", U""},
        {U"", U"", U""},
        {U"   ", U"", U""},
    };
    for (const auto& c : cases) {
        auto m = CITE_RE(c.in);
        if (c.cite.empty()) {
            EXPECT_FALSE(m) << show(c.in);
            continue;
        }
        // Ends the test rather than going on, as the lines below read through the optional.
        ASSERT_TRUE(m) << show(c.in);
        // The match starts at 0 even when whitespace comes first, while the group starts at the
        // bracket. In the first row the match is 0 to 17 and the group 1 to 17, so the leading
        // space is consumed but not captured.
        EXPECT_EQ(m->begin, 0u);
        EXPECT_EQ(part(c.in, m->group_begin, m->group_end), c.cite) << show(c.in);
        EXPECT_EQ(m->end, m->group_end) << show(c.in);
        EXPECT_EQ(std::u32string(c.in.substr(m->end)), c.after) << show(c.in);
    }
}

// The whole string must have one of a few shapes: a bracketed remark with at most a comma, two or
// three dots or an ellipsis after it; a dash with an optional opening quotation mark and a few
// letters; or a short run of punctuation and spaces. The run may not end in a lone full stop, so
// ". ." fails where " .. " passes.
TEST(BracketRe, CoversGlueBetweenItalicPieces) {
    struct ClassifyCase {
        std::u32string in;
        bool covered;
    } cases[] = {
        {U"[бере],", true},
        {U"[x] ,", true},
        {U" [x] , ", true},
        {U"[]", true},
        {U"[a [b]", true},
        {U" — ", true},
        {U"\u3000-\u2003", true},  // Unicode whitespace around a dash
        {U"— «Ой", true},
        {U"— ¹²", true},           // superscript digits are letters
        {U"-„Ой", true},
        {U"–\"аб", true},
        {U"—", true},
        {U"----", true},
        {U",;:»", true},
        {U"„", true},
        {U"-----", true},          // five hyphens: a loose run of up to eight
        {U", —", true},
        {U"— —", true},
        {U" .. ", true},
        {U" : - ", true},
        {U" .., ", true},
        {U" … ", true},
        {U"…", true},
        {U"--- ---", true},
        {U"-- -- --", true},       // eight characters once stripped
        {U"-- -- -- ", true},
        {U"- - - - -", false},     // nine
        {U"[жайворонок]...", true},
        {U"[x] ..", true},
        {U"[x]\u2026", true},
        {U"[x]....", false},
        {U"[x].", false},
        {U"[x]..,", false},
        {U". ", false},            // a lone full stop ends a sentence
        {U" . ", false},
        {U"., ", false},
        {U". .", false},
        {U"….", false},
        {U"..\u00a0..", false},    // inside the run only U+0020 counts as a space
        {U".. a", false},
        {U"—”Ой", false},          // closing quotation mark after the dash
        {U"— абвг", false},        // four letters
        {U"— « Ой", false},
        {U"— 1", false},           // a decimal digit is no letter
        {U"— О\u0301й", false},    // neither is a stress mark
        {U"[x],,", false},
        {U"[x], ,", false},
        {U"[x] y", false},
        {U"[x", false},
        {U"", false},
        {U" ", false},
    };
    // Does not stop at a failing row, so one run shows every row that a change has affected.
    for (const auto& c : cases) EXPECT_EQ(BRACKET_RE(c.in), c.covered) << show(c.in);
}

TEST(SpeakerRe, FindsTheClosingBracketedRemark) {
    struct ClassifyCase {
        std::u32string in;
        // An optional is needed because 0 is a real answer: a remark may open the string.
        std::optional<std::size_t> start;
    } cases[] = {
        {U"a [b] c [d] ", 8},
        {U"x [Оля]", 2},
        {U"[b [c]", 0},
        {U"[a]\t\u3000", 0},
        {U"a]b [c]", 4},
        {U"[]", 0},
        {U"[a] b", std::nullopt},
        {U"[a] [b] x [c]]", std::nullopt},
        {U"no brackets", std::nullopt},
        {U"]", std::nullopt},
        {U"a] ", std::nullopt},
        {U"", std::nullopt},
    };
    // none
    for (const auto& c : cases) {
        auto m = SPEAKER_RE(c.in);
        if (!c.start) {
            EXPECT_FALSE(m) << show(c.in);
            continue;
        }
        ASSERT_TRUE(m) << show(c.in);
        EXPECT_EQ(m->begin, *c.start) << show(c.in);
        EXPECT_EQ(m->end, c.in.size()) << show(c.in);  // trailing whitespace included
    }
}

// Each link of the chain is one to ten letters and a full stop. Links may touch or be parted by
// whitespace, a hyphen or an en dash, but not by a comma or an em dash, and nothing may stand
// before the first or after the last.
TEST(LabelRe, CoversAbbreviationChains) {
    struct ClassifyCase {
        std::u32string in;
        bool covered;
    } cases[] = {
        {U"нар.-поет.", true},
        {U"т. ін.", true},
        {U"т.ін.", true},
        {U"перен. розм.", true},
        {U"Розм.", true},
        {U"абвгдежзий.", true},    // ten letters
        {U"кн.–розм.", true},      // en dash
        {U"a. -\u3000- b.", true},
        {U"м².", true},            // superscript digits count as letters
        {U"абвгдежзийк.", false},  // eleven letters
        {U"розм., перен.", false},
        {U"розм", false},
        {U"2 ос.", false},
        {U"розм.—перен.", false},  // em dash
        {U"ро\u0301зм.", false},   // stress mark
        {U"розм. ", false},
        {U" розм.", false},
        {U"розм..", false},
        {U".", false},
        {U"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(LABEL_RE(c.in), c.covered) << show(c.in);
}

// The marker comes back without its full stop, though the full stop is required. The match is
// exact: a capital, a space on either side or a second full stop is enough to refuse it.
TEST(XrefRe, AcceptsTheThreeMarkers) {
    EXPECT_EQ(XREF_RE(U"порівн."), U"порівн");
    EXPECT_EQ(XREF_RE(U"пор."), U"пор");
    EXPECT_EQ(XREF_RE(U"див."), U"див");
    for (std::u32string bad : {U"Див.", U"пор", U"див. ", U" див.", U"порів.", U"див..", U""})
        EXPECT_FALSE(XREF_RE(bad)) << show(bad);
}

TEST(NumRe, CapturesSenseNumbers) {
    struct ClassifyCase {
        std::u32string in;
        std::u32string num;  // empty: no match
        std::size_t end;
    } cases[] = {
        {U" 1. Text", U"1.", 4},
        {U"б)x", U"б)", 2},
        {U"1.2.", U"1.", 2},
        {U"12)\u3000 a", U"12)", 5},
        {U"\u0663. x", U"\u0663.", 3},  // any decimal digit
        {U"ґ) x", U"ґ)", 3},
        {U"ї)", U"ї)", 2},
        {U"А) x", U"", 0},   // capital
        {U"1 x", U"", 0},
        {U"ё) x", U"", 0},   // not a Ukrainian letter
        {U"b) x", U"", 0},
        {U"². x", U"", 0},   // superscript digits are no decimal digits
        {U"1", U"", 0},
        {U"а", U"", 0},
        {U"", U"", 0},
    };
    // "1.2." shows that only the first number is taken: the match ends at 2 and the rest is left
    // for the caller.
    for (const auto& c : cases) {
        auto m = NUM_RE(c.in);
        if (c.num.empty()) {
            EXPECT_FALSE(m) << show(c.in);
            continue;
        }
        ASSERT_TRUE(m) << show(c.in);
        EXPECT_EQ(m->begin, 0u);
        EXPECT_EQ(part(c.in, m->group_begin, m->group_end), c.num) << show(c.in);
        EXPECT_EQ(m->end, c.end) << show(c.in);
    }
}

TEST(Letter, SuperscriptsAndNumeralsCountDigitsDoNot) {
    // Cast to int so that a failure prints the code point's number.
    for (char32_t c : {U'a', U'Ї', U'²', U'½', U'ʼ'}) EXPECT_TRUE(LETTER(c)) << int(c);
    for (char32_t c : {U'1', U'\u0663', U'_', U'\u0301', U' ', U'.', U'-'})
        EXPECT_FALSE(LETTER(c)) << int(c);
}

TEST(IsLabelText, TellsLabelsFromOtherItalics) {
    // 70 characters is still a phrase; 71 is not.
    std::string seventy, seventy_one;
    // Eight times eight characters make 64. "розмо." adds six for 70 and "розмов." seven for 71,
    // so the two strings lie on either side of the limit. The longer one must be built first,
    // while seventy still holds only the 64.
    for (int i = 0; i < 8; ++i) seventy += "перен., ";
    seventy_one = seventy + "розмов.";
    seventy += "розмо.";
    // Guards the sum above, counting code points; the size in bytes would be far larger, as each
    // Cyrillic letter takes two in UTF-8.
    ASSERT_EQ(text::length(seventy), 70u);

    // A text can pass as a chain of abbreviations, as a word such as "рідко", or as a phrase. This
    // is why "Розм." passes with its capital while "Тільки док." does not: the first is a chain,
    // the second could only be a phrase, and phrases start in lower case.
    struct ClassifyCase {
        std::string in;
        bool label;
    } cases[] = {
        {"розм.", true},
        {"Розм.", true},
        {" розм.\u3000", true},
        {"рідко", true},
        {"Рідко", true},
        {"тільки док., неперех., розм.", true},
        {"зрідка перен.", true},
        {"перев. розм.", true},
        {"розм.; перен.", true},
        {"перен. РІДКО", true},
        {"док. „x.", true},  // the low-9 quotation mark does not rule a phrase out
        {seventy, true},
        {"перех. і без додатка", false},
        {"і рідко", false},
        {"у знач. ім.", false},
        {"тільки", false},
        {"розм. «x»", false},
        {"розм. “x.", false},
        {"розм. x!", false},
        {"Тільки док.", false},
        {seventy_one, false},
        {"", false},
        {"   ", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_label_text(c.in), c.label) << c.in;
}

// Stricter than the test for label text: "Перен. розм." is refused for its capital, with no chain
// rule to let it through. Both the UTF-8 and the UTF-32 form are called.
TEST(IsLabelPhrase, NeedsAnAbbreviationAndALowerCaseStart) {
    EXPECT_TRUE(is_label_phrase(" переважно мн., розм. "));
    EXPECT_TRUE(is_label_phrase(U"часто док."));
    EXPECT_FALSE(is_label_phrase("розм"));         // no word with a period
    EXPECT_FALSE(is_label_phrase("Перен. розм."));  // upper-case start
    EXPECT_FALSE(is_label_phrase("перен. розм. ?"));
    EXPECT_TRUE(is_label_phrase("нар.-поет."));     // one word with a period is enough
}

// Needs at least two characters that count, at least one capital among them, and no lower-case or
// title-case letter. "А¹" fails because the superscript leaves one character, while "ЛІС2" and
// "A_B" show that digits and the underscore do no harm.
TEST(IsHeadVariant, CapitalsMakeAHeadword) {
    struct ClassifyCase {
        std::string in;
        bool head;
    } cases[] = {
        {"ЛІС¹", true},
        {"ЛІ\u0301С", true},
        {"ЛІС, ЛІСУ", true},
        {"XIX", true},
        {"ЛІС2", true},
        {"A_B", true},
        {"½А", true},    // no case: counts as a character, neither helps nor hinders
        {"Ліс", false},
        {"А", false},
        {"А¹", false},   // superscripts are not letters here
        {"1.", false},
        {"ЛІСи", false},
        {"½½", false},   // no upper-case letter
        {"Ǆǅ", false},   // a title-case letter
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::is_head_variant(c.in), c.head) << c.in;
}

// Pieces are trimmed, blank ones dropped, and the rest joined by one space, except before closing
// punctuation and after an opening bracket. So "каже", "...", "(", "x", ")" gives "каже... (x)".
TEST(JoinParts, SpacesPiecesLikeProse) {
    EXPECT_EQ(join_parts(std::vector<std::string>{"Ой", "[ходить]", ", —", "каже", "...", "(", "x", ")", " ",
                                                  "…так"}),
              "Ой [ходить], — каже... (x)…так");
    EXPECT_EQ(join_parts(std::vector<std::u32string>{U" a ", U"[", U"b", U"]", U";", U"c", U"!", U"?", U":"}),
              U"a [b]; c!?:");
    EXPECT_EQ(join_parts(std::vector<std::string>{}), "");
    EXPECT_EQ(join_parts(std::vector<std::string>{" ", "\t", ""}), "");
    EXPECT_EQ(join_parts(std::vector<std::string>{"", ",a"}), ",a");  // nothing to space from
}

// The index is where the search starts, not the token before it. From 1 the dash is passed because
// an italic follows, then the italic, and the bracket at 3 is found.
TEST(HasCiteAfter, PassesOverGlueAndFurtherItalics) {
    Tokens toks = {{TokenKind::Italic, "Хто там?"},
                   {TokenKind::Plain, "—"},
                   {TokenKind::Italic, "Я."},
                   {TokenKind::Plain, " (Коцюб.)"}};
    EXPECT_TRUE(detail::has_cite_after(toks, 1));
    EXPECT_FALSE(detail::has_cite_after(toks, 0));  // an italic stands there
    EXPECT_TRUE(detail::has_cite_after(toks, 3));
    EXPECT_FALSE(detail::has_cite_after(toks, 4));
    EXPECT_FALSE(detail::has_cite_after(toks, 9));
    // The largest index must be refused as well: adding one to it wraps round to 0, so a bounds
    // check that adds first would let it through.
    EXPECT_FALSE(detail::has_cite_after(toks, std::numeric_limits<std::size_t>::max()));

    // Glue leads on only to an italic, and plain text after that italic must itself open with the
    // bracket, so " далі (x)" ends the search. A name like "(Lactuca L.)" is ruled out by its
    // form: a Latin capital, then Latin letters, spaces, full stops and hyphens. A comma, a digit,
    // a no-break space or a Cyrillic letter makes it a citation again.
    struct ClassifyCase {
        Tokens toks;
        bool cite;
    } cases[] = {
        {{{TokenKind::Plain, "—"},
          {TokenKind::Italic, "a"},
          {TokenKind::Plain, ", "},
          {TokenKind::Italic, "b"},
          {TokenKind::Plain, "(x)"}},
         true},
        {{{TokenKind::Plain, "—"}, {TokenKind::Italic, "a"}, {TokenKind::Plain, " далі (x)"}}, false},
        {{{TokenKind::Plain, "—"}, {TokenKind::Plain, "(x)"}}, false},  // glue is passed only before an italic
        {{{TokenKind::Plain, "—"}}, false},
        {{{TokenKind::Plain, "(x)"}, {TokenKind::Italic, "a"}}, true},
        {{{TokenKind::Bold, "(x)"}}, false},
        {{}, false},
        // a Latin scientific name is no citation; anything beyond its characters makes one
        {{{TokenKind::Plain, " (Lactuca L.). 1. Бур'ян"}}, false},
        {{{TokenKind::Plain, "(Quercus robur-x)"}}, false},
        {{{TokenKind::Plain, "—"}, {TokenKind::Italic, "a"}, {TokenKind::Plain, " (Lactuca L.)"}}, false},
        {{{TokenKind::Plain, "(lactuca L.)"}}, true},
        {{{TokenKind::Plain, "(Lactuca L., 5)"}}, true},
        {{{TokenKind::Plain, "(Lactuca\u00a0L.)"}}, true},
        {{{TokenKind::Plain, "(Шевч.)"}}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::has_cite_after(c.toks, 0), c.cite);
}
