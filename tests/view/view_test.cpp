/*
 * Checks how parsed articles become display rows, and which texts are sent for translation on the
 * way. Small helpers build the items, article() wraps them under a fixed headword, and build_view
 * turns them into rows with the help of a fake translator that records what it was asked. Most
 * view tests therefore look at two things: the recorded request and the finished rows. The text
 * functions underneath are also tested directly with tables of cases, and one test takes saved
 * pages through the real parser first. Rows and spans are compared exactly, so spaces inside a
 * span count.
 */
#include "view/view.h"

#include <gtest/gtest.h>

#include "common/files.h"
#include "parse/page.h"

using namespace tarvel;

namespace tarvel {

// Spans as they read, for failures.
void PrintTo(const Span& span, std::ostream* out) {
    *out << to_string(span.kind) << " \"" << span.text << "\"";
    // The arrow appears only on spans that lead to a word. GoogleTest finds this printer by
    // argument-dependent lookup, so it has to stay in the namespace of Span.
    if (!span.link.empty()) *out << " -> \"" << span.link << "\"";
}

}  // namespace tarvel

namespace {

// Translates every text it is given into "ja:" + text, except those it is told not to know.
struct FakeTranslator : TextTranslator {
    // One entry for each call, holding the texts in the order they were sent and with their
    // duplicates. Tests use it to check the number of requests as well as their contents.
    std::vector<std::vector<std::string>> calls;
    // Compared with the text as it is sent, after stress marks and leading dashes are gone, not
    // with the text as the item holds it.
    std::vector<std::string> unknown;

    TranslationMap translate_many(const std::vector<std::string>& texts) override {
        calls.push_back(texts);
        TranslationMap out;
        for (const auto& t : texts) {
            bool known = std::find(unknown.begin(), unknown.end(), t) == unknown.end();
            // An unknown text is answered with itself. The view takes an answer equal to the
            // question as a missing translation and gives it the Untranslated kind.
            out[t] = known ? "ja:" + t : t;
        }
        return out;
    }
};

// An empty number leaves the sense unnumbered, and slash puts "// " before its text. With both
// set, the number comes first.
Item def(std::string num, std::string text, std::vector<std::string> labels = {}, bool slash = false) {
    Item i;
    i.kind = ItemKind::Def;
    i.num = std::move(num);
    i.text = std::move(text);
    i.labels = std::move(labels);
    i.slash = slash;
    return i;
}

// The citation is kept apart from the text because it is shown after the example but not sent with
// it.
Item ex(std::string text, std::string cite = {}) {
    Item i;
    i.kind = ItemKind::Ex;
    i.text = std::move(text);
    i.cite = std::move(cite);
    return i;
}

Item sub(std::string text) {
    Item i;
    i.kind = ItemKind::Sub;
    i.text = std::move(text);
    return i;
}

// The text comes first here and the number second, the reverse of def(). Whether a number is given
// matters: it decides if the reference may join the heading before it.
Item xref(std::string text, std::string num = {}) {
    Item i;
    i.kind = ItemKind::Xref;
    i.text = std::move(text);
    i.num = std::move(num);
    return i;
}

// The fixed headword and grammar give the same first row in many expected results. The source
// stays empty, so no source row appears unless a test sets one.
Article article(std::vector<Item> items) {
    Article a;
    a.head = "РУКА́";
    a.gram = "и, ж.";
    a.items = std::move(items);
    return a;
}

// Closes each article, and also separates a further headword from the rows before it within one
// article.
const ViewRow GAP{RowKind::Gap, {}, {}};

// A note that links to the word it shows.
Span link(const std::string& word) { return {SpanKind::Note, word, word}; }

}  // namespace

TEST(ForMt, Cases) {
    EXPECT_EQ(for_mt("— Добрий де́нь!"), "Добрий день!");
    // A whole run of leading dashes goes, whatever their kind and the spaces between them. Inner
    // line breaks shrink to one space, and the grave accent is dropped just as the acute is.
    EXPECT_EQ(for_mt(" - –\u00a0— x\n\n ỳ "), "x y");
    EXPECT_EQ(for_mt("рука - нога"), "рука - нога");  // only a leading dash goes
    // An accent sitting on the dash must not keep either of them alive. The empty result matters
    // later, since an empty text is not sent.
    EXPECT_EQ(for_mt(" —\u0301 "), "");
}

TEST(BuildView, WholeArticle) {
    // One item of nearly each kind, arranged so that neighbours affect each other: a heading
    // followed by a reference that joins it, then a numbered reference that does not.
    Article a = article({
        def("1.", "Кожна з двох верхніх кінцівок людини́.", {"розм.", "перен."}),
        ex("— Дай ру́ку!", "(Л. Укр.)"),
        sub("брати участь див. участь"),
        xref("пор. нога"),
        xref("рука", "2."),
        def("", "", {}, true),
    });
    a.source = "Словник української мови: в 11 т. — Т. 8.";
    Item h2;
    h2.kind = ItemKind::Head2;
    h2.text = "РУЧКА";
    h2.parts = {{GramKind::Gram, "и, ж."}};
    // Index 5 puts the second headword just before the last, empty sense, so that sense falls
    // under "РУЧКА" and the numbered reference stays under the first headword.
    a.items.insert(a.items.begin() + 5, h2);

    FakeTranslator t;
    auto rows = build_view({a}, t);

    ASSERT_EQ(t.calls.size(), 1u);
    // Only the sense and the example are sent, without stress marks and without the dash that
    // opens the example. Headings and references are not sent, nor is the sense with no text. The
    // rows below still show the example with its dash and stress.
    EXPECT_EQ(t.calls[0], (std::vector<std::string>{"Кожна з двох верхніх кінцівок людини.", "Дай руку!"}));

    std::vector<ViewRow> expected = {
        {RowKind::Head, {{SpanKind::Head, "РУКА́"}, {SpanKind::Gram, "и, ж."}}, {}},
        {RowKind::Def,
         {{SpanKind::Num, "1. "},
          {SpanKind::Label, "［口語・転義］ "},
          {SpanKind::Ja, "ja:Кожна з двох верхніх кінцівок людини."}},
         {}},
        {RowKind::Ex, {{SpanKind::Uk, "— Дай ру́ку!"}, {SpanKind::Cite, " (Л. Укр.)"}}, {}},
        {RowKind::ExJa, {{SpanKind::Ja, "ja:Дай руку!"}}, {}},
        {RowKind::Sub,
         {{SpanKind::Sub, "брати участь"},
          {SpanKind::Note, " →参照: "},
          link("участь"),
          {SpanKind::Note, " "},
          {SpanKind::Note, "→比較: "},
          link("нога")},
         {}},
        {RowKind::Xref, {{SpanKind::Num, "2. "}, {SpanKind::Sub, "рука"}}, {}},
        GAP,
        {RowKind::Head, {{SpanKind::Head, "РУЧКА"}, {SpanKind::Gram, "и, ж."}}, {}},
        {RowKind::Def, {{SpanKind::Num, "// "}}, {}},
        {RowKind::Src, {{SpanKind::Src, "Словник української мови: в 11 т. — Т. 8."}}, {}},
        GAP,
    };
    // The second headword brings a gap before it and a head row of its own. The source stands
    // once, after all items and before the closing gap.
    EXPECT_EQ(rows, expected);
}

TEST(BuildView, NoArticlesStillAsksOnce) {
    FakeTranslator t;
    EXPECT_TRUE(build_view({}, t).empty());
    // The translator is asked even when there is nothing to translate, and it gets an empty list,
    // so an implementation has to accept one.
    ASSERT_EQ(t.calls.size(), 1u);
    EXPECT_TRUE(t.calls[0].empty());
}

TEST(BuildView, ExampleLimitPerSense) {
    Article a = article({def("1.", "а"), ex("e1"), ex("e2"), ex("e3"), ex("e4"), ex("e5"), sub("фраза"), ex("f1"),
                         ex("f2"), ex("f3")});
    FakeTranslator t;
    // The limit counts from the last sense or heading. Of e1 to e5 the first two remain, then
    // "фраза" starts the count again and f1 and f2 remain.
    auto rows = build_view({a}, t, {.translate_examples = true, .max_examples = 2});
    ASSERT_EQ(t.calls.size(), 1u);
    // Examples over the limit are dropped before the request is made, so they cost no translation.
    EXPECT_EQ(t.calls[0], (std::vector<std::string>{"а", "e1", "e2", "f1", "f2"}));
    std::vector<std::string> shown;
    for (const auto& r : rows) {
        // The first span of an example row is its Ukrainian text; a citation would come after it.
        if (r.kind == RowKind::Ex) shown.push_back(r.spans[0].text);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"e1", "e2", "f1", "f2"}));
}

TEST(BuildView, ExamplesUntranslated) {
    Article a = article({def("", "а"), ex("e1", "(Цит.)")});
    // When the grammar is given in parts, they are shown in place of the plain grammar string,
    // which article() has set as well. "и," does not end in a space, so the label after it brings
    // its own.
    a.gram_parts = {{GramKind::Gram, "и,"}, {GramKind::Label, "ж."}};
    FakeTranslator t;
    auto rows = build_view({a}, t, {.translate_examples = false});
    // With examples switched off they are left out of the request, and the rows hold no line for
    // their translation. The example itself and its citation are still shown.
    EXPECT_EQ(t.calls.at(0), (std::vector<std::string>{"а"}));
    std::vector<ViewRow> expected = {
        {RowKind::Head, {{SpanKind::Head, "РУКА́"}, {SpanKind::Gram, "и,"}, {SpanKind::Label, " 女性"}}, {}},
        {RowKind::Def, {{SpanKind::Ja, "ja:а"}}, {}},
        {RowKind::Ex, {{SpanKind::Uk, "e1"}, {SpanKind::Cite, " (Цит.)"}}, {}},
        GAP,
    };
    EXPECT_EQ(rows, expected);
}

TEST(BuildView, OriginalsStarsAndMissingTranslations) {
    // Four different ways through: a starred remark with a fixed rendering, a sense with an accent
    // and outer spaces, a sense the translator will not know, and an example that is empty once
    // its dash is removed.
    Article a = article({def("1.", "* образно."), def("2.", " Рука\u0301 "), def("3.", "Нога"), ex("—")});
    FakeTranslator t;
    t.unknown = {"Нога"};
    // The same article is passed twice to show that repeated texts reach the translator as they
    // are.
    auto rows = build_view({a, a}, t, {.show_original = true});

    // Starred remarks are not sent; duplicates are left to the translator; an empty text is not sent.
    ASSERT_EQ(t.calls.size(), 1u);
    EXPECT_EQ(t.calls[0], (std::vector<std::string>{"Рука", "Нога", "Рука", "Нога"}));

    // Seven rows for each of the two articles: the head, three senses, the example, the row for
    // its translation, and the gap.
    ASSERT_EQ(rows.size(), 14u);
    // The remark has no original beside it although originals are asked for, because its Japanese
    // comes from the glossary and not from a translation.
    EXPECT_EQ(rows[1], (ViewRow{RowKind::Def, {{SpanKind::Num, "1. "}, {SpanKind::Ja, "＊比喩的に"}}, {}}));
    EXPECT_EQ(rows[2],
              (ViewRow{RowKind::Def,
                       {{SpanKind::Num, "2. "}, {SpanKind::Ja, "ja:Рука"}, {SpanKind::Orig, "  ［ Рука\u0301 ］"}},
                       {}}));
    // Untranslated, the sense is shown once, in its own kind; a text not
    // sent is no translation failure.
    EXPECT_EQ(rows[3], (ViewRow{RowKind::Def, {{SpanKind::Num, "3. "}, {SpanKind::Untranslated, "Нога"}}, {}}));
    EXPECT_EQ(rows[4], (ViewRow{RowKind::Ex, {{SpanKind::Uk, "—"}}, {}}));
    // The example was never sent, so its translation row holds an empty Japanese span and not an
    // Untranslated one. The row still exists, which keeps examples and translation rows in pairs.
    EXPECT_EQ(rows[5], (ViewRow{RowKind::ExJa, {{SpanKind::Ja, ""}}, {}}));
    EXPECT_EQ(rows[6], GAP);
}

TEST(BuildView, UntranslatedExamplesKeepTheirKind) {
    Article a = article({def("1.", "Рука"), ex("Іде дощ."), ex("Сонце.")});
    FakeTranslator t;
    t.unknown = {"Іде дощ."};
    auto rows = build_view({a}, t, {.translate_examples = true});

    // Head, sense, two pairs of example and translation, and the gap. The translation rows are
    // therefore at 3 and 5.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[3], (ViewRow{RowKind::ExJa, {{SpanKind::Untranslated, "Іде дощ."}}, {}}));
    // One missing translation leaves its neighbours alone: the second example is still shown in
    // Japanese.
    EXPECT_EQ(rows[5], (ViewRow{RowKind::ExJa, {{SpanKind::Ja, "ja:Сонце."}}, {}}));
}

TEST(BuildView, DefinitionsGoFirstAndTextsOnTheWayArePending) {
    Article a = article({def("1.", "а"), ex("e1"), def("2.", "б"), ex("e2")});
    FakeTranslator t;
    auto rows = build_view({a, a}, t, {.translate_examples = true});
    ASSERT_EQ(t.calls.size(), 1u);
    // The senses of both articles come before the first example of either, so the request does not
    // follow the order of the rows. Rows must therefore be filled by looking texts up and not by
    // counting answers.
    EXPECT_EQ(t.calls[0], (std::vector<std::string>{"а", "б", "а", "б", "e1", "e2", "e1", "e2"}));

    // The same rows in the same order; what is not known yet waits as its original.
    auto pending = build_pending_view({a, a}, {{"а", "ja:а"}, {"e2", "ja:e2"}}, {.translate_examples = true});
    // Checked before the loop, which reads both lists with one index.
    ASSERT_EQ(pending.size(), rows.size());
    // Equal kinds at equal places let a pending view be replaced by the finished one without rows
    // appearing or moving.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(pending[i].kind, rows[i].kind) << i;
    EXPECT_EQ(pending[1], (ViewRow{RowKind::Def, {{SpanKind::Num, "1. "}, {SpanKind::Ja, "ja:а"}}, {}}));
    // "e1" is not in the map, so its original stands in the translation row under a kind of its
    // own, distinct from a translation that was tried and failed.
    EXPECT_EQ(pending[3], (ViewRow{RowKind::ExJa, {{SpanKind::Pending, "e1"}}, {}}));
    EXPECT_EQ(pending[4], (ViewRow{RowKind::Def, {{SpanKind::Num, "2. "}, {SpanKind::Pending, "б"}}, {}}));
    // Each text is looked up for itself: "e2" is shown as done although "e1" and "б" before it are
    // still waiting.
    EXPECT_EQ(pending[6], (ViewRow{RowKind::ExJa, {{SpanKind::Ja, "ja:e2"}}, {}}));
}

TEST(BuildView, StarredRemarksWhateverTheSpacingAndAsLabels) {
    // The remark may be written in the text, with any spacing and capitals, or split into a bare
    // "*" and one label. The last three entries mark the limits: an unknown label, two labels, and
    // a starred text the glossary does not have.
    Article a = article({def("1.", "*Образно."), def("", "*\u00a0 У порівн"), def("2.", "*", {"Образно."}, true),
                         def("", "*", {"розм."}), def("", "*", {"Невідоме."}), def("", "*", {"розм.", "перен."}),
                         def("3.", "*Інше.")});
    FakeTranslator t;
    auto rows = build_view({a}, t, {.show_original = true});

    // A sense "*" with one label and the starred remarks in any shape are
    // not sent; one with two labels and other starred texts are.
    ASSERT_EQ(t.calls.size(), 1u);
    EXPECT_EQ(t.calls[0], (std::vector<std::string>{"*", "*Інше."}));

    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[1], (ViewRow{RowKind::Def, {{SpanKind::Num, "1. "}, {SpanKind::Ja, "＊比喩的に"}}, {}}));
    EXPECT_EQ(rows[2], (ViewRow{RowKind::Def, {{SpanKind::Ja, "＊比較表現で"}}, {}}));
    EXPECT_EQ(
        rows[3],
        (ViewRow{RowKind::Def, {{SpanKind::Num, "2. "}, {SpanKind::Num, "// "}, {SpanKind::Ja, "＊比喩的に"}}, {}}));
    // A single label is used up by the star: "розм." becomes part of the Japanese text, so no
    // bracketed label span stands before it.
    EXPECT_EQ(rows[4], (ViewRow{RowKind::Def, {{SpanKind::Ja, "＊口語"}}, {}}));
    // A label without a rendering still counts as a remark. It is shown as written behind the star
    // and is not sent.
    EXPECT_EQ(rows[5], (ViewRow{RowKind::Def, {{SpanKind::Ja, "＊Невідоме."}}, {}}));
    // With two labels the star is an ordinary sense text. The labels keep their brackets, and "*"
    // is translated and shown with its original.
    EXPECT_EQ(rows[6],
              (ViewRow{RowKind::Def,
                       {{SpanKind::Label, "［口語・転義］ "}, {SpanKind::Ja, "ja:*"}, {SpanKind::Orig, "  ［*］"}},
                       {}}));
    EXPECT_EQ(rows[7], (ViewRow{RowKind::Def,
                                {{SpanKind::Num, "3. "}, {SpanKind::Ja, "ja:*Інше."}, {SpanKind::Orig, "  ［*Інше.］"}},
                                {}}));
}

// Cleaning comes first, as the accent in "рука́" and the leading dash before "Стос." show. Then an
// abbreviation that opens the sense is written out, and with "Дія" or "Стан" at the start so is
// each "за знач." that follows. Usage abbreviations such as "перев." are replaced anywhere,
// provided they are whole words. The match is case-sensitive for the opening word: "стос." stays
// as it is.
TEST(SenseForMt, WritesOutDefinitionalAbbreviations) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Стос. до кишені.", "Стосується до кишені."},
        {"Зменш. до рука́.", "Зменшувальне до рука."},
        {"Збільш. до рука.", "Збільшувальне до рука."},
        {"Пестл. до мама.", "Пестливе до мама."},
        {"Підсил. до гарний.", "Підсилювальне до гарний."},
        {"Прикм. до ліс.", "Прикметник до ліс."},
        {"Присл. до швидкий.", "Прислівник до швидкий."},
        {"Власт. за знач. швидкий.", "Властивість за значенням швидкий."},
        {"Док. до летіти.", "Доконаний вид до летіти."},
        {"Недок. до пролетіти.", "Недоконаний вид до пролетіти."},
        {"Однокр. до стукати.", "Однократне до стукати."},
        {"Пас. до будувати.", "Пасивне до будувати."},
        {"Дія за знач. пролітати; за знач. літати.", "Дія за значенням пролітати; за значенням літати."},
        {"Стан за знач. летіти.", "Стан за значенням летіти."},
        {" - Стос.", "Стосується"},
        // only a whole first word, and "за знач." only inside such a sense
        {"Стосовно до кишені.", "Стосовно до кишені."},
        {"Стос.до кишені.", "Стос.до кишені."},
        {"Летіти за знач. птаха.", "Летіти за знач. птаха."},
        {"Летіти, Стос. до.", "Летіти, Стос. до."},
        {"стос. до кишені.", "стос. до кишені."},
        // a usage label kept inside the sentence is spelled out; a word that merely ends so is not
        {"Машина-знаряддя для різання різних матеріалів, що застосовується перев. на металообробних підприємствах.",
         "Машина-знаряддя для різання різних матеріалів, що застосовується переважно на металообробних підприємствах."},
        {"Дерево, напр. дуб, зокр. старий.", "Дерево, наприклад дуб, зокрема старий."},
        {"Сперев. текст.", "Сперев. текст."},
    };
    for (const auto& c : cases) EXPECT_EQ(sense_for_mt(c.in), c.out) << c.in;
}

TEST(BuildView, SensesAreSentWrittenOutButShownAsWritten) {
    // The same words serve as sense and as example, so a difference between the two can come only
    // from how each kind is prepared.
    Article a = article({def("1.", "Стос. до кишені."), ex("Стос. до кишені.")});
    FakeTranslator t;
    auto rows = build_view({a}, t, {.show_original = true});
    ASSERT_EQ(t.calls.size(), 1u);
    // Only the sense is written out. In an example the abbreviation may be part of the quoted
    // text, and it is sent as it stands.
    EXPECT_EQ(t.calls[0], (std::vector<std::string>{"Стосується до кишені.", "Стос. до кишені."}));
    ASSERT_EQ(rows.size(), 5u);
    // The Japanese is looked up under the written-out text, while the original beside it keeps
    // "Стос.". Mixing up the two forms would make the lookup miss.
    EXPECT_EQ(rows[1], (ViewRow{RowKind::Def, {{SpanKind::Num, "1. "}, {SpanKind::Ja, "ja:Стосується до кишені."},
                                        {SpanKind::Orig, "  ［Стос. до кишені.］"}}, {}}));
    EXPECT_EQ(rows[3], (ViewRow{RowKind::ExJa, {{SpanKind::Ja, "ja:Стос. до кишені."}}, {}}));
}

// A usage label inside a sentence goes to the engine spelled out and stays as written in the original.
TEST(BuildView, LabelInsideASenseIsSpelledOutForTheEngineOnly) {
    FakeTranslator t;
    // The label stands in the middle of the sentence, where it is not split off into the item's
    // labels and remains part of the sense.
    const std::string sense = "Машина, що застосовується перев. на підприємствах.";
    auto rows = build_view({article({def("2.", sense)})}, t, {.show_original = true});
    ASSERT_EQ(t.calls.size(), 1u);
    EXPECT_EQ(t.calls[0], (std::vector<std::string>{"Машина, що застосовується переважно на підприємствах."}));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], (ViewRow{RowKind::Def,
                                {{SpanKind::Num, "2. "},
                                 {SpanKind::Ja, "ja:Машина, що застосовується переважно на підприємствах."},
                                 {SpanKind::Orig, "  ［" + sense + "］"}},
                                {}}));
}

// A gender label in its long form in the grammar zone is rendered like the short one.
TEST(BuildView, LongGenderLabelInTheHeader) {
    // The grammar before the label already ends in a space and nothing follows it, so "女性" gets no
    // space on either side.
    EXPECT_EQ(head_row_parts("МЖИ́ЧКА", {GramPart{GramKind::Gram, ", и, "}, GramPart{GramKind::Label, "жін."}}),
              (std::vector<Span>{{SpanKind::Head, "МЖИ́ЧКА"}, {SpanKind::Gram, ", и, "}, {SpanKind::Label, "女性"}}));
}

// The headword's transcription stands after it when asked for, carrying the
// headword to say, and says so when the headword carries no stress mark.
TEST(BuildView, TranscriptionAfterTheHeadword) {
    FakeTranslator t;
    Article a = article({def("1.", "Текст.")});
    // Without the option the grammar follows the headword directly, so the transcription takes up
    // no place and leaves no empty span.
    EXPECT_EQ(build_view({a}, t)[0].spans[1], (Span{SpanKind::Gram, "и, ж."}));
    EXPECT_EQ(build_view({a}, t, {.show_ipa = true})[0],
              (ViewRow{RowKind::Head,
                       {{SpanKind::Head, "РУКА́"}, {SpanKind::Ipa, " [ruˈkɑ]", {}, "РУКА́"}, {SpanKind::Gram, "и, ж."}},
                       {}}));
    // A headword without a stress mark gives a transcription without one too. The extra label
    // tells the reader that the stress is unknown, and it stands between the transcription and the
    // grammar.
    a.head = "ДОЛОНЯ";
    EXPECT_EQ(build_view({a}, t, {.show_ipa = true})[0].spans,
              (std::vector<Span>{{SpanKind::Head, "ДОЛОНЯ"}, {SpanKind::Ipa, " [dɔlɔnʲɑ]", {}, "ДОЛОНЯ"},
                                 {SpanKind::Label, " 強勢不明"}, {SpanKind::Gram, "и, ж."}}));
}

// The site's own pages read as a reader expects: the starred remark in
// Japanese, phrase labels in the grammar zone and in senses rendered.
TEST(BuildView, RealPagesOfTheSite) {
    FakeTranslator t;
    // Saved pages go through the real parser, so a change in how it splits labels, forms or
    // remarks can fail here even when the view is unchanged.
    const auto yaskravyi = parse_page(tarvel::testing::fixture_page("yaskravyi.html"), "яскравий");
    const auto prolitaty = parse_page(tarvel::testing::fixture_page("prolitaty.html"), "пролітати");
    // Both sizes are checked first because the first article of each result is read below.
    ASSERT_EQ(yaskravyi.size(), 1u);
    ASSERT_EQ(prolitaty.size(), 1u);
    const auto rows = build_view({yaskravyi[0], prolitaty[0]}, t, {.translate_examples = false});

    // Looks for an exact span in any row of the given kind. It says nothing about which row that
    // is or what stands beside the span.
    auto has_span = [&](RowKind row_kind, const Span& span) {
        return std::any_of(rows.begin(), rows.end(), [&](const ViewRow& r) {
            return r.kind == row_kind && std::find(r.spans.begin(), r.spans.end(), span) != r.spans.end();
        });
    };
    EXPECT_TRUE(has_span(RowKind::Def, {SpanKind::Ja, "＊比喩的に"}));
    EXPECT_TRUE(has_span(RowKind::Def, {SpanKind::Label, "［他動詞・自動詞］ "}));
    // The comma that closed the pair's label in its italic stays after it.
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const ViewRow& r) {
        // The label, the comma and the next headword are separate spans, so their order and
        // spacing can be checked only on the joined text of the row.
        std::string line;
        for (const Span& s : r.spans) line += s.text;
        return r.kind == RowKind::Head && line.find("不完了体・完了体, ПРОЛЕТІ́ТИ") != std::string::npos;
    }));
    // Senses about the form "проліта́ти": the form between its sense's labels and its own.
    EXPECT_TRUE(has_span(RowKind::Def, {SpanKind::Label, "［完了体のみ］ "}));
    EXPECT_TRUE(has_span(RowKind::Def, {SpanKind::Form, "проліта́ти "}));
    EXPECT_TRUE(has_span(RowKind::Def, {SpanKind::Label, "［自動詞］ "}));
    EXPECT_TRUE(has_span(RowKind::Def, {SpanKind::Label, "［他動詞・口語・まれに］ "}));
}

// Government words are neither rendered nor put among the usage labels.
TEST(BuildView, GovernmentWordsAfterTheUsageLabels) {
    FakeTranslator t;
    // In the first sense the government word is written before the usage label, so the expected
    // row shows that the two are reordered and not merely kept apart.
    auto rows = build_view({article({def("1.", "Текст.", {"кому", "перев. безос."}),
                                     def("", "Інше.", {"з чим", "під чим"}, true), def("", "Ще.", {"розм."})})},
                           t);
    ASSERT_EQ(t.calls.size(), 1u);
    EXPECT_EQ(t.calls[0], (std::vector<std::string>{"Текст.", "Інше.", "Ще."}));
    std::vector<ViewRow> expected = {
        {RowKind::Head, {{SpanKind::Head, "РУКА́"}, {SpanKind::Gram, "и, ж."}}, {}},
        {RowKind::Def,
         {{SpanKind::Num, "1. "}, {SpanKind::Label, "［主に無人称］ "}, {SpanKind::Gov, "кому "}, {SpanKind::Ja, "ja:Текст."}},
         {}},
        {RowKind::Def, {{SpanKind::Num, "// "}, {SpanKind::Gov, "з чим, під чим "}, {SpanKind::Ja, "ja:Інше."}}, {}},
        {RowKind::Def, {{SpanKind::Label, "［口語］ "}, {SpanKind::Ja, "ja:Ще."}}, {}},
        GAP,
    };
    // "кому" moves behind the bracketed label, and two government words in one sense are joined
    // with a comma. With no usage label there are no empty brackets.
    EXPECT_EQ(rows, expected);
}

// The words an idiom governs follow its heading, as government words, not labels.
TEST(BuildView, GovernmentAfterAnIdiomsHeading) {
    FakeTranslator t;
    // The government word belongs to the sense in the input, yet it is shown with the heading
    // before it. The second idiom has only a usage label, to show that nothing is added to a
    // heading without need.
    auto rows = build_view(
        {article({sub("Іти́ по стопа́х"), def("", "наслідувати кого-небудь", {"чиїх", "розм."}), sub("Інше"),
                  def("", "Текст.", {"розм."})})},
        t);
    std::vector<ViewRow> expected = {
        {RowKind::Head, {{SpanKind::Head, "РУКА́"}, {SpanKind::Gram, "и, ж."}}, {}},
        {RowKind::Sub, {{SpanKind::Sub, "Іти́ по стопа́х"}, {SpanKind::Gov, " чиїх"}}, {}},
        {RowKind::Def, {{SpanKind::Label, "［口語］ "}, {SpanKind::Ja, "ja:наслідувати кого-небудь"}}, {}},
        {RowKind::Sub, {{SpanKind::Sub, "Інше"}}, {}},
        {RowKind::Def, {{SpanKind::Label, "［口語］ "}, {SpanKind::Ja, "ja:Текст."}}, {}},
        GAP,
    };
    // "чиїх" leaves its sense completely and follows the heading after a space, while "розм."
    // stays with the sense. The words are moved and not copied.
    EXPECT_EQ(rows, expected);
}

// A sense about a word form shows the form as written and its labels in
// Japanese; neither is sent for translation.
TEST(BuildView, FormsAfterTheSensesLabels) {
    // Together the three senses cover a form with labels on both sides, a form followed by a
    // translated text, and a form with no labels at all.
    Item kind_of_good = def("7.", "Те саме, що добро́ 1.", {"у знач. ім."});
    kind_of_good.form = "до́бре, рого";
    kind_of_good.form_labels = {"с."};
    Item fly = def("", "Проводити час.", {"док. тільки"});
    fly.form = "проліта́ти";
    fly.form_labels = {"неперех."};
    Item bare = def("", "Текст.");
    bare.form = "сло́во";

    FakeTranslator t;
    auto rows = build_view({article({kind_of_good, fly, bare})}, t, {.show_original = true});
    ASSERT_EQ(t.calls.size(), 1u);
    // The first sense only refers to another word, so two texts are sent for three senses. Forms
    // and their labels appear in neither.
    EXPECT_EQ(t.calls[0], (std::vector<std::string>{"Проводити час.", "Текст."}));
    std::vector<ViewRow> expected = {
        {RowKind::Head, {{SpanKind::Head, "РУКА́"}, {SpanKind::Gram, "и, ж."}}, {}},
        {RowKind::Def,
         {{SpanKind::Num, "7. "}, {SpanKind::Label, "［名詞として］ "}, {SpanKind::Form, "до́бре, рого "},
          {SpanKind::Label, "［中性］ "}, {SpanKind::Note, "＝ "}, link("добро́"), {SpanKind::Note, " 1"}},
         {}},
        {RowKind::Def,
         {{SpanKind::Label, "［完了体のみ］ "}, {SpanKind::Form, "проліта́ти "}, {SpanKind::Label, "［自動詞］ "},
          {SpanKind::Ja, "ja:Проводити час."}, {SpanKind::Orig, "  ［Проводити час.］"}},
         {}},
        {RowKind::Def, {{SpanKind::Form, "сло́во "}, {SpanKind::Ja, "ja:Текст."}, {SpanKind::Orig, "  ［Текст.］"}}, {}},
        GAP,
    };
    // The order within a sense is number, its labels, form, the form's labels, text, original. In
    // the reference the closing period after "1" is dropped.
    EXPECT_EQ(rows, expected);
}

TEST(SameAsTarget, OneWordAndItsSenseNumbers) {
    // An empty optional means an ordinary definition that has to be translated. Otherwise the
    // result is the word together with its sense numbers, without the closing period.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Те саме, що прокла́сти 3, 5.", "прокла́сти 3, 5"},
        {"Те саме, що ла́ва¹.", "ла́ва¹"},
        {"Те саме, що добро́ 1", "добро́ 1"},
        {"Те саме, що прокла́сти 1 — 3.", "прокла́сти 1 — 3"},
        {"Те саме, що м’я́та.", "м’я́та"},
        {"Те саме, що будь-який.", "будь-який"},
        {"  Те саме, що ліс ", "ліс"},
        // more than one word, or anything after the numbers, is a definition
        {"Те саме, що ліс і гай.", std::nullopt},
        {"Те саме, що ліс 3, густий.", std::nullopt},
        {"Те саме, що ліс, 3.", std::nullopt},
        {"Те саме, що 3.", std::nullopt},
        {"Те саме, що", std::nullopt},
        {"те саме, що ліс.", std::nullopt},
        {"Ліс.", std::nullopt},
    };
    // Apostrophes, hyphens and a raised index belong to the word, and numbers may form a list or a
    // range. The opening phrase must match in case, and a comma straight after the word rules out
    // a reference.
    for (const auto& [sense, target] : cases) EXPECT_EQ(same_as_target(sense), target) << sense;
}

// "Те саме, що X." names another word's sense: it is shown, not translated,
// and its examples stay under it.
TEST(BuildView, SameAsSenseIsShownAsAReference) {
    FakeTranslator t;
    // Originals are asked for here to show that a reference does not get one: nothing was
    // translated, so there is nothing to compare it with.
    auto rows = build_view({article({def("3.", "Те саме, що прокла́сти 3, 5.", {"перен."}), ex("Приклад.")})}, t,
                           {.show_original = true});
    ASSERT_EQ(t.calls.size(), 1u);
    // The sense is missing from the request, but its example is sent as usual.
    EXPECT_EQ(t.calls[0], (std::vector<std::string>{"Приклад."}));
    std::vector<ViewRow> expected = {
        {RowKind::Head, {{SpanKind::Head, "РУКА́"}, {SpanKind::Gram, "и, ж."}}, {}},
        {RowKind::Def,
         {{SpanKind::Num, "3. "},
          {SpanKind::Label, "［転義］ "},
          {SpanKind::Note, "＝ "},
          link("прокла́сти"),
          {SpanKind::Note, " 3, 5"}},
         {}},
        {RowKind::Ex, {{SpanKind::Uk, "Приклад."}}, {}},
        {RowKind::ExJa, {{SpanKind::Ja, "ja:Приклад."}}, {}},
        GAP,
    };
    // Only the word is the link; the numbers " 3, 5" follow as a plain note. The label keeps its
    // usual place before the reference.
    EXPECT_EQ(rows, expected);
}

TEST(BuildView, SubJoinsOnlyUnnumberedReference) {
    FakeTranslator t;
    // Two references that must not join a heading: "рука" follows one directly but has a number,
    // and "x" has no number but an example stands between.
    auto rows = build_view({article({sub("на руку — вигідно"), xref("рука", "1."), sub("s"), ex("e"), xref("x")})}, t,
                           {.translate_examples = false});
    std::vector<ViewRow> expected = {
        {RowKind::Head, {{SpanKind::Head, "РУКА́"}, {SpanKind::Gram, "и, ж."}}, {}},
        {RowKind::Sub, {{SpanKind::Sub, "на руку"}, {SpanKind::Note, " — вигідно"}}, {}},
        {RowKind::Xref, {{SpanKind::Num, "1. "}, {SpanKind::Sub, "рука"}}, {}},
        {RowKind::Sub, {{SpanKind::Sub, "s"}}, {}},
        {RowKind::Ex, {{SpanKind::Uk, "e"}}, {}},
        {RowKind::Xref, {{SpanKind::Sub, "x"}}, {}},
        GAP,
    };
    // The dash in the first heading splits it into the phrase and a note, and the note keeps the
    // dash with its spaces.
    EXPECT_EQ(rows, expected);
}

// Spacing is decided from the neighbours. A label takes a space before it unless the text there
// ends in one, and a space after it only if the next part is text that does not begin with a comma
// or semicolon. Labels are rendered in Japanese on the way, while grammar text stays as written.
TEST(HeadRowParts, Spacing) {
    using P = std::vector<GramPart>;
    struct ViewCase {
        P parts;
        std::vector<Span> expected;
    };
    const ViewCase cases[] = {
        // Directly after the headword and last: a leading space only.
        {P{{GramKind::Label, "розм."}}, {{SpanKind::Head, "рука"}, {SpanKind::Label, " 口語"}}},
        // After a space and before a comma: no space on either side.
        {P{{GramKind::Gram, "и, ж. "}, {GramKind::Label, "розм."}, {GramKind::Gram, ", мн. руки"}},
         {{SpanKind::Head, "рука"},
          {SpanKind::Gram, "и, ж. "},
          {SpanKind::Label, "口語"},
          {SpanKind::Gram, ", мн. руки"}}},
        // Before an ordinary text: a trailing space.
        {P{{GramKind::Label, "розм."}, {GramKind::Gram, "мн."}},
         {{SpanKind::Head, "рука"}, {SpanKind::Label, " 口語 "}, {SpanKind::Gram, "мн."}}},
        {P{{GramKind::Label, "розм."}, {GramKind::Gram, "; мн."}},
         {{SpanKind::Head, "рука"}, {SpanKind::Label, " 口語"}, {SpanKind::Gram, "; мн."}}},
        // Blank parts are dropped before neighbours are looked at.
        {P{{GramKind::Label, "розм."}, {GramKind::Gram, " \n"}},
         {{SpanKind::Head, "рука"}, {SpanKind::Label, " 口語"}}},
        {P{{GramKind::Label, "розм."}, {GramKind::Gram, ""}, {GramKind::Gram, "x"}},
         {{SpanKind::Head, "рука"}, {SpanKind::Label, " 口語 "}, {SpanKind::Gram, "x"}}},
        // Further headwords.
        {P{{GramKind::Gram, "і "}, {GramKind::Head, "РУЧКА"}, {GramKind::Head, "РУЧЕНЬКА"}},
         {{SpanKind::Head, "рука"}, {SpanKind::Gram, "і "}, {SpanKind::Head, "РУЧКА"}, {SpanKind::Head, " РУЧЕНЬКА"}}},
        {P{}, {{SpanKind::Head, "рука"}}},
        // Government words stand as written, spaced as labels are.
        {P{{GramKind::Gram, ", "}, {GramKind::Label, "чого"}, {GramKind::Gram, "x"}},
         {{SpanKind::Head, "рука"}, {SpanKind::Gram, ", "}, {SpanKind::Gov, "чого "}, {SpanKind::Gram, "x"}}},
        // A comma that closed a label's italic follows the label.
        {P{{GramKind::Gram, ", а́ю, "},
           {GramKind::Label, "недок. і док."},
           {GramKind::Gram, ","},
           {GramKind::Gram, " "},
           {GramKind::Head, "ПРОЛЕТІ́ТИ"}},
         {{SpanKind::Head, "рука"},
          {SpanKind::Gram, ", а́ю, "},
          {SpanKind::Label, "不完了体・完了体"},
          {SpanKind::Gram, ","},
          {SpanKind::Head, " ПРОЛЕТІ́ТИ"}}},
    };
    // The headword is passed separately and always comes first, so it counts as the neighbour of
    // the first part.
    for (const ViewCase& c : cases) EXPECT_EQ(head_row_parts("рука", c.parts), c.expected);
}

// The text before a marker such as "див." is the heading, and the words after it become links. A
// semicolon ends the reach of a marker: in "пор. нога; рука" the first word is a link and the
// second a heading again. Without a marker, a spaced long dash turns the rest into a note, while a
// spaced hyphen does not.
TEST(RefParts, Cases) {
    struct ViewCase {
        const char* text;
        std::vector<Span> expected;
    };
    const ViewCase cases[] = {
        {"брати участь див. участь", {{SpanKind::Sub, "брати участь"}, {SpanKind::Note, " →参照: "}, link("участь")}},
        {"див. рука", {{SpanKind::Note, "→参照: "}, link("рука")}},
        {"див.рука", {{SpanKind::Note, "→参照: "}, link("рука")}},
        {"пор. нога; рука", {{SpanKind::Note, "→比較: "}, link("нога"), {SpanKind::Note, "; "}, {SpanKind::Sub, "рука"}}},
        {"порівн. нога", {{SpanKind::Note, "→比較: "}, link("нога")}},
        {"рука\nпор.\nнога ", {{SpanKind::Sub, "рука"}, {SpanKind::Note, " →比較: "}, link("нога")}},
        // Every word of a list is a link of its own; what stands between and after them is not.
        {"див. відбирати, брати.",
         {{SpanKind::Note, "→参照: "}, link("відбирати"), {SpanKind::Note, ", "}, link("брати"), {SpanKind::Note, "."}}},
        {"див. ви́бір,\nзбір.",
         {{SpanKind::Note, "→参照: "}, link("ви́бір"), {SpanKind::Note, ",\n"}, link("збір"), {SpanKind::Note, "."}}},
        {"пор. рука 2, .", {{SpanKind::Note, "→比較: "}, link("рука 2"), {SpanKind::Note, ", ."}}},
        {"див.", {{SpanKind::Note, "→参照: "}}},
        {"на руку — вигідно", {{SpanKind::Sub, "на руку"}, {SpanKind::Note, " — вигідно"}}},
        // A hyphen between spaces is part of the heading; a later dash still sets off a note.
        {"на руку  -\tвигідно", {{SpanKind::Sub, "на руку  -\tвигідно"}}},
        {"◊ Му́ха пролети́ть - чу́тно; Чуть, коли́ і му́ха пролети́ть",
         {{SpanKind::Sub, "◊ Му́ха пролети́ть - чу́тно"},
          {SpanKind::Note, "; "},
          {SpanKind::Sub, "Чуть, коли́ і му́ха пролети́ть"}}},
        {"а - б — в", {{SpanKind::Sub, "а - б"}, {SpanKind::Note, " — в"}}},
        // The earliest marker decides: "дав." first means no reference at all.
        {"а дав. б — в див. г", {{SpanKind::Sub, "а дав. б"}, {SpanKind::Note, " — в див. г"}}},
        {"дав. рука див. нога", {{SpanKind::Sub, "дав. рука див. нога"}}},
        // A marker must begin a word and carry its period.
        {"підив. рука", {{SpanKind::Sub, "підив. рука"}}},
        {"порівняти з рукою", {{SpanKind::Sub, "порівняти з рукою"}}},
        {"рука-нога", {{SpanKind::Sub, "рука-нога"}}},
        {"Рука;  ; нога",
         {{SpanKind::Sub, "Рука"}, {SpanKind::Note, "; "}, {SpanKind::Note, "; "}, {SpanKind::Sub, "нога"}}},
        {"", {}},
    };
    // The joining text is kept exactly, even the line break in ",\n", and a sense number stays
    // inside its link, as in "рука 2". Empty text gives no spans.
    for (const ViewCase& c : cases) EXPECT_EQ(ref_parts(c.text), c.expected) << c.text;
}

// The words before a link are only words: others give the same links.
TEST(BuildView, LinkWordsCanBeAnyWords) {
    // The article uses each of the three link words, in a sense, in a heading and in references of
    // their own, one of them numbered.
    const Article a = article({def("1.", "Те саме, що прокла́сти 3, 5."), sub("брати участь див. участь"),
                               xref("пор. нога, рука́ 2."), xref("порівн. ліс", "2.")});
    // The words carry their own trailing space. The space before them, needed after a heading, is
    // added by the view.
    const LinkWords other{.see = "SEE ", .compare = "CF ", .same_as = "= "};
    FakeTranslator t;
    const auto usual = build_view({a}, t);
    const auto changed = build_view({a}, t, {.link_words = other});

    // Gathers the targets in row order and leaves out spans that link nowhere, so two views can be
    // compared by their links alone.
    auto links_of = [](const std::vector<ViewRow>& rows) {
        std::vector<std::string> links;
        for (const ViewRow& row : rows) {
            for (const Span& span : row.spans) {
                if (!span.link.empty()) links.push_back(span.link);
            }
        }
        return links;
    };
    // The target of a "same as" sense is the bare word, while a reference keeps its number:
    // "прокла́сти" stands without "3, 5", but "рука́ 2" is one target.
    const std::vector<std::string> expected = {"прокла́сти", "участь", "нога", "рука́ 2", "ліс"};
    EXPECT_EQ(links_of(usual), expected);
    EXPECT_EQ(links_of(changed), expected);

    // The bar after each span makes span borders visible in the joined text, so the searches below
    // check where spans are split as well as what they say.
    std::string text;
    for (const ViewRow& row : changed) {
        for (const Span& span : row.spans) text += span.text + "|";
    }
    EXPECT_NE(text.find("|= |прокла́сти| 3, 5|"), std::string::npos) << text;
    // After a heading the space and the word share one span. The next reference joined to the same
    // row has its space in a span of its own, so "CF " is found without one.
    EXPECT_NE(text.find("| SEE |участь|"), std::string::npos) << text;
    EXPECT_NE(text.find("|CF |нога|, |рука́ 2|.|"), std::string::npos) << text;
    // The usual words must be gone from the whole view, which would fail if any of these places
    // still wrote them directly.
    for (const char* usual_word : {"→参照", "→比較", "＝"}) EXPECT_EQ(text.find(usual_word), std::string::npos);
}
