/*
 * Checks the readers of a dictionary page (parse_page, parse_paradigms, parse_links and the
 * combined read_page) against small HTML snippets and saved pages. In the table tests a show
 * overload flattens the result to one string, so a single comparison with a literal covers order,
 * grouping and text at once. Page cases go through check, which also tests the grammar text that
 * the notation leaves out. read_page is compared mainly with the separate readers, and its absence
 * flag and suggestions have tests of their own. The tests share helpers but no state, so their
 * order does not matter; those with saved pages need TARVEL_TEST_DATA to name the data directory.
 */
#include "parse/page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/files.h"
#include "notation.h"

using namespace tarvel;

namespace {

using tarvel::testing::read_file;
using tarvel::testing::show;

// One line per page for the table cases: articles joined by " ◆ ", each
// "head{parts}: items / source"; parts as kind[text], items as in the item
// parser's tests, head2 as head2(text{parts}).
std::string show(const std::vector<Article>& articles) {
    std::string out;
    for (const Article& a : articles) {
        if (!out.empty()) out += " ◆ ";
        // The two inner calls go to the overloads for grammar parts and items in notation.h. The
        // using-declaration puts them in this same namespace; without it, the show defined here
        // would hide them. An article with no grammar keeps its empty braces, as in "СЛОВО{}:
        // def(||Значення.)".
        out += a.head + "{" + show(a.gram_parts) + "}: " + show(a.items);
        // Without a source the separator goes too, so an expected string with no " / " at the end
        // of an article also states that no source line was found.
        if (!a.source.empty()) out += " / " + a.source;
    }
    return out;
}

// The grammar text is always the parts' texts run together.
void check_gram(const std::vector<Article>& articles) {
    // The notation prints the parts but never the gram string, so this is where the two are held
    // together. For parts gram[, а, ] and label[с.] the gram must be ", а, с.", with the spaces
    // kept inside the parts and none added at the seams.
    for (const Article& a : articles) {
        std::string joined;
        for (const GramPart& p : a.gram_parts) joined += p.text;
        EXPECT_EQ(a.gram, joined);
        for (const Item& it : a.items) {
            // Further headwords are the items whose parts the notation prints, and their gram must
            // follow the same rule as the article's own.
            if (it.kind != ItemKind::Head2) continue;
            std::string joined2;
            for (const GramPart& p : it.parts) joined2 += p.text;
            EXPECT_EQ(it.gram, joined2);
        }
    }
}

// Wraps a body in the container element that most cases use. Calling it twice gives a page with
// two containers; cases that need plain div containers or blocks of other dictionaries write out
// their own markup.
std::string site(const std::string& body) { return "<article class=\"word__description\">" + body + "</article>"; }

// One row of a page test: the page, the word searched for, and the expected articles in the
// notation of show. An empty expected string means that the page must give no article at all.
struct PageCase {
    const char* name;
    // A std::string and not a literal pointer, because most rows build their page at run time with
    // site() and concatenation.
    std::string html;
    // Null stands for no searched word, which is a different input from an empty word.
    const char* word;
    const char* articles;
};

// Runs each row through parse_page and compares the whole result. The expectations do not stop the
// loop, so one run reports every failing row.
void check(const std::vector<PageCase>& cases) {
    for (const PageCase& c : cases) {
        // Adds the row's name to failures in this iteration, including those raised inside
        // check_gram, which does not know which row it serves.
        SCOPED_TRACE(c.name);
        std::optional<std::string_view> word;
        // The null test must come first: building a string_view from a null pointer is undefined
        // behaviour. A row without a word leaves the optional empty.
        if (c.word) word = c.word;
        const auto got = parse_page(c.html, word);
        EXPECT_EQ(show(got), c.articles);
        check_gram(got);
    }
}

}  // namespace

// Source text is gathered from wherever it stands in the container and shown after " / ", so a
// line before the header gives the same result as one after the items. A paragraph that is neither
// source nor item vanishes from both places: "словник інший." has no link and a lower-case first
// letter, and the expected string does not hold it. The link rule has exceptions, seen in the rows
// with an italic run and with word links, where the paragraph is read for items.
TEST(ParsePage, SourceLines) {
    check({
        {"two linked paragraphs give one source, joined by a space",
         site("<p><strong>СЛОВО</strong> Значення.</p>"
              "<p>Джерело: <a href=\"/t1\">Том 1</a></p><p>Ще <a href=\"/x\">посилання</a>.</p>"),
         nullptr, "СЛОВО{}: def(||Значення.) / Джерело: Том 1 Ще посилання."},
        {"a link's text is set off by spaces, punctuation after it is not",
         site("<p><strong>СЛОВО</strong> Значення.</p>"
              "<p>Словник… — <a href=\"/t1\">Том 1</a>, стор. 5.</p>"),
         nullptr, "СЛОВО{}: def(||Значення.) / Словник… — Том 1, стор. 5."},
        {"\"Словник\" and \"Словника\" open a source line without a link; lower case does not",
         site("<p><strong>СЛОВО</strong> Значення.</p><p>Словник мови.</p><p>Словника нема.</p>"
              "<p>словник інший.</p>"),
         nullptr, "СЛОВО{}: def(||Значення.) / Словник мови. Словника нема."},
        {"a paragraph with an italic run and a link is read for items",
         site("<p><strong>СЛОВО</strong> Значення.</p><p><i>див.</i> <a href=\"/x\">інше</a></p>"),
         nullptr, "СЛОВО{}: def(||Значення.) ¶ xref(див. інше|)"},
        {"superscripts in a source line stand apart as text nodes of their own",
         site("<p><strong>СЛОВО</strong> Значення.</p><p>Словник <a href=\"/t\">Т. 2<sup>3</sup></a>.</p>"),
         nullptr, "СЛОВО{}: def(||Значення.) / Словник Т. 2 ³."},
        {"bold inside a link is flattened, so the paragraph is still a source line",
         site("<p><strong>СЛОВО</strong> Значення.</p><p>Видання: <a href=\"/t\"><b>Т. 2</b></a></p>"), nullptr,
         "СЛОВО{}: def(||Значення.) / Видання: Т. 2"},
        {"a link outweighs a sense number in a paragraph without markup",
         site("<p><strong>СЛОВО</strong> Значення.</p><p>2. Друге <a href=\"/x\">тут</a>.</p>"), nullptr,
         "СЛОВО{}: def(||Значення.) / 2. Друге тут."},
        {"word links (class art_link, or an href with swrd=) make no source line; any other link does",
         site("<p><strong>СЛОВО</strong> Значення.</p>"
              "<p>2. Друге <a class=\"art_link\" href=\"/w\">тут</a>.</p>"
              "<p>3. Третє <a href=\"index.php?swrd=x\">там</a>.</p>"
              "<p>Просто <a class=\"x art_link\">слово</a>.</p>"
              "<p>Джерело <a class=\"art_links\" href=\"/t\">Т. 1</a></p>"),
         nullptr, "СЛОВО{}: def(||Значення.) ¶ def(2.||Друге тут.) ¶ def(3.||Третє там.) / Джерело Т. 1"},
        {"source lines before the header count as well, whitespace collapsed",
         site("<p>Словник\n\t<a href=\"/t\">Т.  1</a></p><p><strong>СЛОВО</strong> Значення.</p>"),
         nullptr, "СЛОВО{}: def(||Значення.) / Словник Т. 1"},
    });
}

// Pieces of a source line are joined with spaces around a link's text, so punctuation that opens
// the next piece has to close up to the link. The text after "Т. 4" is ". — С. 523.", and the
// result must read "Т. 4. — С. 523." with no space before the first full stop.
TEST(ParsePage, SourceLinePunctuationStandsAgainstTheLink) {
    check({
        {"the text after a link closes up to it",
         site("<p><strong>ЛІ́СА</strong> Огорожа.</p>"
              "<p>Словник української мови: в 11 тт. — <a href=\"/sum/tom4/\">Т. 4</a>. — С. 523.</p>"),
         nullptr, "ЛІ́СА{}: def(||Огорожа.) / Словник української мови: в 11 тт. — Т. 4. — С. 523."},
        {"and so does a comma, semicolon or colon",
         site("<p><strong>СЛОВО</strong> Значення.</p><p>Джерело <a href=\"/t\">А</a>, <a href=\"/t\">Б</a>; "
              "<a href=\"/t\">В</a>: 5.</p>"),
         nullptr, "СЛОВО{}: def(||Значення.) / Джерело А, Б; В: 5."},
    });
}

// The site's explanatory dictionary sits in a block of its own; another
// dictionary's block beside it never yields an article, even when its
// headword matches and it scores higher.
TEST(ParsePage, OnlyTheExplanatoryDictionarysBlock) {
    // The nagolos span marks the stressed vowel, which comes out as the letter with a combining
    // acute: the headword is expected as "ЛО́КІТЬ".
    const std::string sum =
        "<div class=\"toggle-sum\"><p><strong>Л<span class=\"nagolos\">О</span>КІТЬ</strong>, ктя, <i>ч.</i> "
        "Частина руки.</p><p>Словник української мови. — <a href=\"/sum/tom4/\">Т. 4</a>. — С. 558.</p></div>";
    // Apart from case and stress this headword is the same as the one above, so the searched word
    // alone cannot tell the two blocks apart. The block also yields two items against one, which
    // would favour it if only the amount of content counted.
    const std::string grinch =
        "<div class=\"toggle-grinch\"><p><strong>Л<span class=\"nagolos\">о</span>кіть</strong>, ктя, <i>м.</i> "
        "1) Локоть (часть руки).</p><p><i>Ум.</i> <b>Лікоток</b>.</p></div>";
    // Holds a section and a table but no paragraph with a headword. It must add nothing to the
    // articles, and it gives the one paradigm counted at the end of this test.
    const std::string orfo =
        "<div class=\"toggle-orfo\"><section class=\"orfo\">лі́кіть - іменник</section>"
        "<table class=\"main-table\"><tr><td>називний</td><td>лі́коть</td></tr></table></div>";
    // The two rows belong together: the second block is left out only because the first stands
    // beside it. Alone on the page, the same markup is read in full, so a change that rejects the
    // block outright fails the second row.
    check({
        {"a legacy page with a SUM block and a Grinchenko block", "<body>" + sum + grinch + orfo + "</body>",
         "локіть",
         "ЛО́КІТЬ{gram[, ктя, ]label[ч.]}: def(||Частина руки.) / Словник української мови. — Т. 4. — С. 558."},
        {"the other block alone, as on a page without the SUM block, is read as before",
         "<body>" + grinch + "</body>", "локіть",
         "Ло́кіть{gram[, ктя, ]label[м.]}: def(1)||Локоть (часть руки).) ¶ def(|Ум.|Лікоток.)"},
    });
    const std::string page = "<body>" + sum + grinch + orfo + "</body>";
    // Choosing one dictionary's block limits the articles only; the table in the third block must
    // still be found on the same page.
    EXPECT_EQ(parse_paradigms(std::string_view(page)).size(), 1u);
}

// A source line ends its article; a headword in capitals after it opens
// the next, which may be a short article that only points elsewhere.
TEST(ParsePage, OneArticlePerSourceLine) {
    // The same paragraph closes several articles below, so each of them must end with the same
    // source text. If articles were not split at it, the text would pile up in a single source.
    const std::string source = "<p>Словник української мови. — <a href=\"/sum/tom3/\">Т. 3</a>. — С. 529.</p>";
    // What follows a source line decides whether a new article starts. A bold headword in capitals
    // opens one, while "2. Друге." and the mixed-case "Бра́ти" stay in the old article, whose
    // source is still printed last. The third row marks the edge of the short form: with "і ще
    // щось" after the reference, "див." turns from the start of an xref into a grammar label, and
    // "слово" becomes a sub item.
    check({
        {"a full article and two short cross-reference articles",
         site("<p><strong>ЗГОРЯ́ТИ</strong>, я́ю, я́єш, <i>недок.</i> Гинути у вогні.</p>" + source +
              "<p><strong>ЗГОР<span class=\"nagolos\">А</span>ТИ</strong> <i>див.</i> <b>згоря́ти</b>.</p>" + source +
              "<p><strong>ЗГОРЕ́ННЯ</strong> <i>Див.</i> <b>згоря́ння</b> 1, 2.</p>" + source),
         nullptr,
         "ЗГОРЯ́ТИ{gram[, я́ю, я́єш, ]label[недок.]}: def(||Гинути у вогні.) / Словник української мови. — Т. 3. — "
         "С. 529. ◆ ЗГОРА́ТИ{}: xref(див. згоря́ти|) / Словник української мови. — Т. 3. — С. 529. ◆ "
         "ЗГОРЕ́ННЯ{}: xref(див. згоря́ння 1, 2|) / Словник української мови. — Т. 3. — С. 529."},
        {"after a source line, a paragraph that opens with no headword stays in the article",
         site("<p><strong>СЛОВО</strong> Значення.</p>" + source + "<p>2. Друге.</p><p><b>Бра́ти</b> — діяти.</p>"),
         nullptr,
         "СЛОВО{}: def(||Значення.) ¶ def(2.||Друге.) ¶ sub(Бра́ти) ¶ def(||діяти.) / "
         "Словник української мови. — Т. 3. — С. 529."},
        {"a short article needs nothing but its reference: more words make it an ordinary header",
         site("<p><strong>СЛОВО</strong> Значення.</p>" + source +
              "<p><strong>ІНШЕ</strong> <i>див.</i> <b>слово</b> і ще щось.</p>"),
         nullptr,
         "СЛОВО{}: def(||Значення.) / Словник української мови. — Т. 3. — С. 529. ◆ "
         "ІНШЕ{gram[ ]label[див.]gram[ ]}: sub(слово) ¶ def(||і ще щось.)"},
    });
}

// Without bold or italic runs, a paragraph is kept only for the mark it opens with. A number or
// letter moves to the num field, even after leading blanks, so "  3) Четверте." gives
// def(3)||Четверте.). The "//" mark is taken off the text and becomes the slash flag, whereas "◊"
// stays in the text. "Просто текст." has no mark and is dropped.
TEST(ParsePage, ParagraphsWithoutMarkup) {
    check({
        {"numbered, lettered, idiom and shade paragraphs are read; others are not",
         site("<p><strong>СЛОВО</strong> 1. Перше.</p><p>2. Друге.</p><p>б) Третє.</p>"
              "<p>Просто текст.</p><p>// Відтінок.</p><p>◊ Ідіома.</p><p>  3) Четверте.</p>"),
         nullptr,
         "СЛОВО{}: def(1.||Перше.) ¶ def(2.||Друге.) ¶ def(б)||Третє.) ¶ def//(||Відтінок.) ¶ "
         "def(||◊ Ідіома.) ¶ def(3)||Четверте.)"},
        {"empty paragraphs and comments are passed over",
         site("<p></p><p><!-- x --></p><p><strong>СЛОВО</strong> Значення.</p><p> </p>"), nullptr,
         "СЛОВО{}: def(||Значення.)"},
    });
}

// The first paragraph that opens with a bold run becomes the header in any letter case, and items
// found before it still go into that article, ahead of the rest. After the header, case matters: a
// bold run in capitals gives head2 with its own grammar, another gives sub. A leading ◊, @ or ^
// also forces sub, and "@" is shown as "◊ " while "^" is kept as it is.
TEST(ParsePage, HeaderAndFurtherHeadwords) {
    check({
        {"paragraphs before the header give their items first",
         site("<p><i>Приклад речення тут</i> (Шевч.)</p><p><strong>СЛОВО</strong>, а, <i>с.</i> Значення.</p>"),
         nullptr, "СЛОВО{gram[, а, ]label[с.]}: ex(Приклад речення тут|(Шевч.)) ¶ def(||Значення.)"},
        {"a further headword with its own grammar zone, then its items",
         site("<p><strong>СЛОВ<span class=\"nagolos\">О</span><sup>1</sup></strong>, а, <i>с.</i> Перше.</p>"
              "<p><strong>СЛОВ<span class=\"nagolos\">О</span><sup>2</sup></strong>, а, <i>с.</i> 1. Друге.</p>"),
         nullptr,
         "СЛОВО́¹{gram[, а, ]label[с.]}: def(||Перше.) ¶ head2(СЛОВО́²{gram[, а, ]label[с.]}) ¶ "
         "def(1.||Друге.)"},
        {"a bold run that is no headword opens a sub-heading",
         site("<p><strong>СЛОВО</strong> Значення.</p><p><strong>Бра́ти участь</strong> — діяти.</p>"), nullptr,
         "СЛОВО{}: def(||Значення.) ¶ sub(Бра́ти участь) ¶ def(||діяти.)"},
        {"capitals after ◊, @ or ^ are no further headword",
         site("<p><strong>СЛОВО</strong> Значення.</p><p><b>◊ ДРУГЕ</b> — одне.</p>"
              "<p><b>@ТРЕТЄ</b> — два.</p><p><b>  ^ЧЕТВЕРТЕ</b> — три.</p>"),
         nullptr,
         "СЛОВО{}: def(||Значення.) ¶ sub(◊ ДРУГЕ) ¶ def(||одне.) ¶ sub(◊ ТРЕТЄ) ¶ def(||два.) ¶ "
         "sub(^ЧЕТВЕРТЕ) ¶ def(||три.)"},
        {"a further headword with nothing after it gives a head2 item alone",
         site("<p><strong>СЛОВО</strong> Значення.</p><p><strong>СЛОВА</strong></p>"), nullptr,
         "СЛОВО{}: def(||Значення.) ¶ head2(СЛОВА{})"},
        {"blank runs before the bold headword are passed over",
         site("<p>\n  <strong>СЛОВО</strong>, а. Значення.</p>\n<p>\n  <strong>СЛОВА</strong> Друге.</p>"), nullptr,
         "СЛОВО{gram[, а. ]}: def(||Значення.) ¶ head2(СЛОВА{}) ¶ def(||Друге.)"},
        {"the first paragraph that opens with a bold run gives the header, whatever its case",
         site("<p><b>фраза</b> — пояснення.</p><p><strong>СЛОВО</strong> Значення.</p>"
              "<p><strong>Інше</strong> — ще.</p>"),
         nullptr, "фраза{gram[ — пояснення.]}: head2(СЛОВО{}) ¶ def(||Значення.) ¶ sub(Інше) ¶ def(||ще.)"},
    });
}

// A container needs both a header and at least one item to give an article; a source line does not
// count as an item, so "СЛОВО, а, с." followed by "Словник." gives nothing. In the row on order,
// ДРУГЕ has three examples to ПЕРШЕ's two and so comes first, although it stands later on the
// page. With the word "перше", the same page gives only the ПЕРШЕ article, which shows that the
// word outweighs the richer content.
TEST(ParsePage, WhichContainersGiveArticles) {
    check({
        {"no paragraph opens with a bold run: no article, though items exist",
         site("<p>1. <i>розм.</i> Текст.</p><p><i>Приклад</i> (Шевч.)</p>"), nullptr, ""},
        {"a header with nothing after it, and no other kept paragraph: no article",
         site("<p><strong>СЛОВО</strong>, а, <i>с.</i></p><p>Просто текст.</p><p>Словник.</p>"), nullptr, ""},
        {"of two containers only the second yields",
         site("<p>Текст без заголовка.</p>") + site("<p><strong>СЛОВО</strong> Значення.</p>"), nullptr,
         "СЛОВО{}: def(||Значення.)"},
        {"a container without paragraphs is read as one",
         site("<strong>СЛОВО</strong>, <i>с.</i> Значення."), nullptr, "СЛОВО{gram[, ]label[с.]}: def(||Значення.)"},
        {"paragraphs deeper down when there are none directly inside",
         site("<div><p><strong>СЛОВО</strong> Перше.</p></div><div><p>2. Друге.</p></div>"), nullptr,
         "СЛОВО{}: def(||Перше.) ¶ def(2.||Друге.)"},
        {"articles come in container order, best container first",
         "<div><p><strong>ПЕРШЕ</strong> <i>Приклад один</i> (А.)</p><p><i>Ще приклад</i> (Б.)</p></div>"
         "<div><p><strong>ДРУГЕ</strong> <i>Приклад два</i> (В.)</p><p><i>Приклад три</i> (Г.)</p>"
         "<p><i>Приклад чотири</i> (Д.)</p></div>",
         nullptr,
         "ДРУГЕ{gram[ ]}: ex(Приклад два|(В.)) ¶ ex(Приклад три|(Г.)) ¶ ex(Приклад чотири|(Д.)) ◆ "
         "ПЕРШЕ{gram[ ]}: ex(Приклад один|(А.)) ¶ ex(Ще приклад|(Б.))"},
        {"the searched word picks the container",
         "<div><p><strong>ПЕРШЕ</strong> <i>Приклад один</i> (А.)</p><p><i>Ще приклад</i> (Б.)</p></div>"
         "<div><p><strong>ДРУГЕ</strong> <i>Приклад два</i> (В.)</p><p><i>Приклад три</i> (Г.)</p>"
         "<p><i>Приклад чотири</i> (Д.)</p></div>",
         "перше", "ПЕРШЕ{gram[ ]}: ex(Приклад один|(А.)) ¶ ex(Ще приклад|(Б.))"},
        {"page furniture is not read",
         "<header><p><strong>МЕНЮ</strong> <i>пункт</i></p></header>" +
             site("<p><strong>СЛОВО</strong> Значення.<script>var x = 'Ой';</script></p>"),
         nullptr, "СЛОВО{}: def(||Значення.)"},
        {"a page without containers", "<div>Нічого</div>", nullptr, ""},
        {"an empty page", "", "слово", ""},
    });
}

namespace {

// The counterpart of PageCase for inflection tables. There is no searched word, since
// parse_paradigms takes only the page.
struct TableCase {
    const char* name;
    const char* html;
    // Each table as "summary: cell,cell / cell,cell"; tables joined by " ◆ ".
    const char* tables;
};

std::string show(const std::vector<Paradigm>& tables) {
    std::string out;
    for (const Paradigm& p : tables) {
        if (!out.empty()) out += " ◆ ";
        // The colon is written even for an empty summary, so ": а" states that the table had no
        // section before it.
        out += p.summary + ":";
        for (std::size_t r = 0; r < p.rows.size(); ++r) {
            out += r == 0 ? " " : " / ";
            // Empty cells are not skipped: a row with an empty first cell prints as ",а". That
            // keeps the column of each value visible in the expected string.
            for (std::size_t c = 0; c < p.rows[r].size(); ++c) out += (c == 0 ? "" : ",") + p.rows[r][c];
        }
    }
    return out;
}

}  // namespace

// A table takes its summary from the latest section before or around it, in document order, and
// several tables can share one. The class tests differ: orfo and clone must be whole class names,
// while main-table may be part of a longer one, so "main-table-wide" counts and "orfo-wide" does
// not.
TEST(ParseParadigms, SummariesClassesRowsAndCells) {
    // The row on column spans is worth tracing. In its first row "а" takes column 0 for two rows,
    // "б" columns 1 and 2, and "в" column 3 for two rows, since " 2x" is read as 2. The second
    // row's own cells 1 and 2 fill columns 1 and 2 between the carried ones, giving "а,1,2,в".
    // Nothing is carried into the third row, hence "3,4". A cell that spans columns is printed
    // once and not repeated.
    const TableCase cases[] = {
        {"one section, two tables; a later section replaces the summary",
         "<section class=\"orfo\">дім - іменник</section>"
         "<table class=\"main-table\"><tr><td>а</td></tr></table>"
         "<table class=\"main-table\"><tr><td>б</td></tr></table>"
         "<section class=\"orfo\">хата - іменник</section>"
         "<table class=\"main-table\"><tr><td>в</td></tr></table>",
         "дім - іменник: а ◆ дім - іменник: б ◆ хата - іменник: в"},
        {"a table before any section has an empty summary",
         "<table class=\"main-table\"><tr><td>а</td></tr></table><section class=\"orfo\">дім</section>", ": а"},
        {"class names: orfo among others counts, orfo-wide does not; main-table is a substring test",
         "<section class=\"orfo\">перше</section><section class=\"wide orfo\">друге</section>"
         "<table class=\"main-table-wide\"><tr><td>а</td></tr></table>"
         "<section class=\"orfo-wide\">третє</section><section>четверте</section>"
         "<table class=\"x main-table\"><tr><td>б</td></tr></table>"
         "<table class=\"main table\"><tr><td>в</td></tr></table>"
         "<table><tr><td>г</td></tr></table>",
         "друге: а ◆ друге: б"},
        {"header and data cells are read alike",
         "<table class=\"main-table\"><tr><th>називний</th><td>дім</td></tr></table>", ": називний,дім"},
        {"a cell split over several elements gets a space at each seam",
         "<table class=\"main-table\"><tr><td>до<b>м</b></td><td> на/у\n <i>до́мі</i> </td></tr></table>",
         ": до м,на/у до́мі"},
        {"blank rows and rows without cells are left out; empty cells stay in a kept row",
         "<table class=\"main-table\"><tr><td> </td><td></td></tr><tr></tr><tr><th></th><td>а</td></tr>"
         "<tr><td>\n</td></tr></table>",
         ": ,а"},
        {"a table whose rows are all left out gives no record",
         "<section class=\"orfo\">дім</section><table class=\"main-table\"><tr><td> </td></tr></table>"
         "<table class=\"main-table\"></table>",
         ""},
        {"a section that contains its table lends it its whole text",
         "<section class=\"orfo\"><b>дім</b> - іменник <table class=\"main-table\"><tr><td>а</td><td>б</td></tr>"
         "</table></section>",
         "дім - іменник а б: а,б"},
        {"rows of a nested table count, and its cells belong to the outer row too",
         "<table class=\"main-table\"><tr><td>а<table><tr><td>б</td></tr></table></td><td>в</td></tr></table>",
         ": а б,б,в / б"},
        {"the summary is collapsed and stripped",
         "<section class=\"orfo\">\n  <b>дім</b>  -\tіменник\n</section>"
         "<table class=\"main-table\"><tr><td>а</td></tr></table>",
         "дім - іменник: а"},
        {"tables inside page furniture are read too",
         "<form><section class=\"orfo\">дім</section><table class=\"main-table\"><tr><td>а</td></tr></table></form>"
         "<footer><table class=\"main-table\"><tr><td>б</td></tr></table></footer>",
         "дім: а ◆ дім: б"},
        {"a table copy of class clone is passed over; clone must be a class name of its own",
         "<section class=\"orfo\">дім</section>"
         "<table class=\"main-table1\"><tr><td>а</td></tr></table>"
         "<table class=\"main-table1 clone\"><tr><td>а</td></tr></table>"
         "<table class=\"main-table1 clones\"><tr><td>б</td></tr></table>",
         "дім: а ◆ дім: б"},
        {"a cell spanning rows stands in each of them, in its own column",
         "<table class=\"main-table\"><tr><th></th><th>однина</th><th>множина</th></tr>"
         "<tr><td>чол. р.</td><td>ішо́в</td><td rowspan=\"3\">ішли́</td></tr>"
         "<tr><td>жін. р.</td><td>ішла́</td></tr><tr><td>сер. р.</td><td>ішло́</td></tr></table>",
         ": ,однина,множина / чол. р.,ішо́в,ішли́ / жін. р.,ішла́,ішли́ / сер. р.,ішло́,ішли́"},
        {"columns count the cells that span columns; a span of 1 or none changes nothing",
         "<table class=\"main-table\"><tr><td rowspan=2>а</td><td colspan=2>б</td><td rowspan=\" 2x\">в</td></tr>"
         "<tr><td>1</td><td rowspan=1>2</td></tr><tr><td>3</td><td rowspan=0>4</td></tr></table>",
         ": а,б,в / а,1,2,в / 3,4"},
        {"a span ends with its row group",
         "<table class=\"main-table\"><thead><tr><th rowspan=3>а</th><th>б</th></tr></thead>"
         "<tbody><tr><td>1</td></tr></tbody></table>",
         ": а,б / 1"},
        {"no tables", "<p>Нічого</p>", ""},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(parse_paradigms(std::string_view(c.html))), c.tables);
    }
}

// read_page gives articles, tables and links in one result, and each must equal what its separate
// reader gives for the same page. A change to one path that is not made in the other shows up
// here.
TEST(ReadPage, SameAsParsePageAndParseParadigms) {
    // The order matters at one place: the check after the loop uses pages[0], so the page with the
    // superscript in its table has to stay first.
    std::vector<std::string> pages = {
        // Tables inside furniture and superscripts in a table that the
        // tokeniser converts: the tables are read before either happens.
        site("<strong>СЛОВО</strong> Значення. <table class=\"main-table\"><tr><td>x<sup>2</sup></td></tr></table>"),
        "<footer><section class=\"orfo\">дім</section><table "
        "class=\"main-table\"><tr><td>а</td></tr></table></footer>" +
            site("<p><strong>СЛОВО</strong> Значення.</p>"),
        "",
    };
    // The saved pages are appended, which leaves the index of the first page alone. They bring in
    // full-size markup that the snippets above do not cover.
    for (const char* name :
         {"gidnyi.html", "lisa.html", "dolonia.html", "prolitaty.html", "yaskravyi.html", "not_found.html"})
        pages.push_back(read_file(std::string(TARVEL_TEST_DATA) + "/pages/" + name));
    for (const std::string& html : pages) {
        // The element types are spelled out because a loop over a braced list needs one type for
        // all its elements. The word need not occur on the page: both readers get the same input,
        // and only their agreement is tested.
        for (std::optional<std::string_view> word :
             {std::optional<std::string_view>(), std::optional<std::string_view>("ліса")}) {
            const PageResult r = read_page(html, word);
            // The start of the page is enough to tell which one failed. The cut also works for the
            // empty page, as substr accepts position 0 of an empty string.
            EXPECT_EQ(r.articles, parse_page(html, word)) << html.substr(0, 200);
            // Tables and links do not depend on the searched word, so the separate readers are
            // called without it and must agree for both values of word.
            EXPECT_EQ(r.paradigms, parse_paradigms(std::string_view(html))) << html.substr(0, 200);
            EXPECT_EQ(r.links, parse_links(std::string_view(html))) << html.substr(0, 200);
        }
    }
    // The first page's table keeps its ASCII digit.
    EXPECT_EQ(show(read_page(pages[0], std::nullopt).paradigms), ": x 2");
}

// The site's answer for a word it does not have says so; the page reader tells.
TEST(ReadPage, TellsThatThePageSaysTheWordIsAbsent) {
    // The macro's text becomes a std::string first so that the pieces after it can be appended
    // with +.
    const std::string dir = std::string(TARVEL_TEST_DATA) + "/pages/";
    EXPECT_TRUE(read_page(read_file(dir + "not_found.html"), "абракадабраxyz").word_absent);
    // Guards against the opposite error: ordinary pages for existing words must not set the flag.
    for (const char* name : {"gidnyi.html", "lisa.html", "dolonia.html", "prolitaty.html", "yaskravyi.html"}) {
        EXPECT_FALSE(read_page(read_file(dir + name), std::nullopt).word_absent) << name;
    }
    // The wording has to match across line breaks and element borders and in either case, so
    // "Відсутнє\n   в <b>базі</b>" counts. Script text does not, and neither does "відсутнє в
    // словнику", where only part of the phrase agrees.
    const struct {
        const char* html;
        bool absent;
    } cases[] = {
        {"<div class=\"alert\">Слово \"<strong>ххх</strong>\" відсутнє в базі!</div>", true},
        // over lines and elements, in either case
        {"<div>Слово Відсутнє\n   в <b>базі</b></div>", true},
        // text a reader does not see, or other words, say nothing
        {"<script>var m = 'відсутнє в базі';</script><p>Слово</p>", false},
        {"<p>Слово відсутнє в словнику</p>", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(read_page(c.html, std::nullopt).word_absent, c.absent) << c.html;
}

// The older layout of the same answer, with the words the site offers instead.
TEST(ReadPage, OlderAbsentLayoutAndTheSitesSuggestions) {
    const std::string dir = std::string(TARVEL_TEST_DATA) + "/pages/";
    // The page text is a temporary that is gone after this statement, so the checks below rely on
    // the result owning its strings.
    const PageResult old = read_page(read_file(dir + "not_found_old.html"), "ґуґлити");
    EXPECT_TRUE(old.word_absent);
    EXPECT_TRUE(old.articles.empty());
    // Comparing vectors checks the order of the words as well as the words themselves.
    EXPECT_EQ(old.suggestions, (std::vector<std::string>{"ґуля", "гуляти", "ґудзик"}));
    // A page can say that the word is absent and still offer nothing; the list is then empty.
    EXPECT_TRUE(read_page(read_file(dir + "not_found.html"), "абракадабраxyz").suggestions.empty());
    // Only a page that says the word is absent offers its related words.
    const std::string related =
        "<ul class=\"related__list\"><li><a href=\"/index.php?swrd=%D2%91%D1%83%D0%BB%D1%8F\">ґуля</a></li></ul>";
    // The list of related words is on the page, but nothing says that the searched word is absent,
    // so it must not be taken for suggestions. The next check adds just that sentence to the same
    // list and expects the word.
    EXPECT_TRUE(read_page("<p>Слово</p>" + related, std::nullopt).suggestions.empty());
    EXPECT_EQ(read_page("<div>Слова «х» у словнику не знайдено</div>" + related, std::nullopt).suggestions,
              std::vector<std::string>{"ґуля"});
}

namespace {

// Prints the entries in the container's own order, which the expectation with three links at the
// end of this file depends on.
std::string show(const WordLinks& links) {
    std::string out;
    for (const auto& [text, target] : links) {
        if (!out.empty()) out += " ";
        out += text + "→" + target;
    }
    return out;
}

}  // namespace

// The key is the link's visible text and the value is the word its address searches for. For
// "index.php?x=1&amp;swrd=%zz%41#top" the entity becomes a plain "&", which makes swrd a parameter
// of its own; "%zz" is no valid escape and stays, "%41" becomes "A", and "#top" is cut off,
// leaving "%zzA".
TEST(ParseLinks, TextsToTargets) {
    // An empty links string means that the page gives no word link: the search word or the visible
    // text is empty, or the address leads elsewhere.
    const struct {
        const char* html;
        const char* links;
    } cases[] = {
        {"<a class=\"art_link\" href=\"index.php?swrd=випромінювати\">випромінює</a>", "випромінює→випромінювати"},
        // Escapes are undone the way the site reads them.
        {"<a class=\"art_link\" href=\"index.php?swrd=%D0%BB%D1%96%D1%81\">ліс</a>", "ліс→ліс"},
        {"<a class=\"art_link\" href=\"index.php?swrd=%D0%B7%D0%B0+%D1%80%D1%96%D0%BA\">за рік</a>", "за рік→за рік"},
        {"<a class=\"art_link\" href=\"index.php?x=1&amp;swrd=%zz%41#top\">дім</a>", "дім→%zzA"},
        // Stress marks are left out of the key; whitespace is collapsed.
        {"<a class=\"art_link\" href=\"index.php?swrd=ПРОЛЕТІТИ\">ПРОЛЕТ<span class=\"nagolos\">І</span>ТИ</a>",
         "ПРОЛЕТІТИ→ПРОЛЕТІТИ"},
        {"<a class=\"art_link\" href=\"index.php?swrd=рука\">\n  ру\u0301ка \n</a>", "рука→рука"},
        // The first target wins for a repeated text.
        {"<a class=\"art_link\" href=\"index.php?swrd=перший\">слово</a> <a class=\"art_link\" "
         "href=\"index.php?swrd=другий\">слово</a>",
         "слово→перший"},
        // Links without a word to search, and links elsewhere, are no word links.
        {"<a class=\"art_link\" href=\"index.php?swrd=\">порожньо</a><a class=\"art_link\" href=\"index.php\">ніщо</a>"
         "<a href=\"https://example.org/\">джерело</a><a class=\"art_link\" href=\"index.php?swrd=x\"> </a>",
         ""},
        // A link to the site's search without the class is a word link too.
        {"<a href=\"/index.php?swrd=мова\">мови</a>", "мови→мова"},
        // A bad byte sequence comes out as valid UTF-8.
        {"<a class=\"art_link\" href=\"index.php?swrd=%FFa\">a</a>", "a→\uFFFDa"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(parse_links(std::string_view(c.html))), c.links) << c.html;
    }
}

// Runs the link reader on saved pages, where inflected forms in the text point to the word the
// site lists them under, such as "допомогою" to "допомога".
TEST(ParseLinks, RealPagesKeepTheirArticles) {
    const std::string dir = std::string(TARVEL_TEST_DATA) + "/pages/";
    const PageResult prolitaty = read_page(read_file(dir + "prolitaty.html"), "пролітати");
    // at() throws for a missing key, so a lost link fails the test instead of being compared as an
    // empty string.
    EXPECT_EQ(prolitaty.links.at("ПРОЛЕТІТИ"), "ПРОЛЕТІТИ");
    EXPECT_EQ(prolitaty.links.at("док"), "док");
    EXPECT_EQ(prolitaty.links.at("Куля"), "Куля");
    EXPECT_EQ(prolitaty.links.at("допомогою"), "допомога");
    // A lower bound and not an exact count: it catches a reader that stops early without tying the
    // test to each link on the page.
    EXPECT_GT(prolitaty.links.size(), 100u);
    // Collecting links must not change how the same markup is read for articles, so the articles
    // are compared with those of parse_page for the same word.
    EXPECT_EQ(prolitaty.articles, parse_page(read_file(dir + "prolitaty.html"), "пролітати"));

    const PageResult yaskravyi = read_page(read_file(dir + "yaskravyi.html"), "яскравий");
    EXPECT_EQ(yaskravyi.links.at("випромінює"), "випромінювати");
    EXPECT_EQ(yaskravyi.links.at("іскрах"), "іскра");
    EXPECT_GT(yaskravyi.links.size(), 50u);
    // Two rules for every entry, whatever the page holds: keys carry no combining acute, so a
    // lookup has to use text without stress marks, and a link with no word to search for is never
    // stored.
    for (const auto& [text, target] : yaskravyi.links) {
        EXPECT_EQ(text.find("\u0301"), std::string::npos) << text;
        EXPECT_FALSE(target.empty()) << text;
    }
    // A page without art_link links still links related words to their pages.
    EXPECT_EQ(show(read_page(read_file(dir + "lisa.html"), "ліса").links), "ліс→ліс ліска→ліска лісовий→лісовий");
}
