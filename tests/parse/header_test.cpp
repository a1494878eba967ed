/*
 * Checks how take_header divides a dictionary entry's tokens into the headword, the grammar zone
 * after it and the rest, where the senses begin. Table rows pair an input token list with the
 * expected parts and rest, and check runs the call and compares each result field. Separate tables
 * probe the limits that end the zone: a long plain run, and an italic that cannot be a label. The
 * last test calls detail::ZONE_END_RE directly and compares the offset at which it finds a sense
 * start.
 */
#include "parse/header.h"

#include <gtest/gtest.h>

#include "text/unicode.h"

using namespace tarvel;

namespace {

// Expected texts must follow the parser's spacing: a Gram part keeps its spaces, while a Label is
// trimmed, so i(" розм. ") is expected as label("розм.").
GramPart gram(std::string t) { return {GramKind::Gram, std::move(t)}; }
GramPart label(std::string t) { return {GramKind::Label, std::move(t)}; }
GramPart head(std::string t) { return {GramKind::Head, std::move(t)}; }

Token t(std::string s) { return {TokenKind::Plain, std::move(s)}; }
Token i(std::string s) { return {TokenKind::Italic, std::move(s)}; }
Token s(std::string s) { return {TokenKind::Bold, std::move(s)}; }

std::string repeat(const std::string& piece, int n) {
    std::string out;
    for (int k = 0; k < n; ++k) out += piece;
    return out;
}

struct HeaderCase {
    const char* name;
    // The first token is the headword. The list must not be empty, because check reads in[0]
    // without testing the size.
    Tokens in;
    // Neighbouring Gram parts are not merged, so the order and the number of parts matter.
    std::vector<GramPart> parts;
    // When the zone ends inside a plain run, that run is cut and its tail is the first token here:
    // ", у, ч. 1. Ділянка землі" leaves "1. Ділянка землі".
    Tokens rest;
};

// Readable forms for failure messages.
std::string dump(const std::vector<GramPart>& parts) {
    std::string out;
    for (const auto& p : parts) out += std::string(to_string(p.kind)) + "[" + p.text + "] ";
    return out;
}

std::string dump(const Tokens& toks) {
    std::string out;
    for (const auto& tok : toks) out += std::string(to_string(tok.kind)) + "[" + tok.text + "] ";
    return out;
}

void check(const HeaderCase& c) {
    SCOPED_TRACE(c.name);
    Header h = take_header(c.in);
    // Compared with the raw token text, so the headword must come back with its spaces and
    // superscripts intact.
    EXPECT_EQ(h.head, c.in[0].text);
    // The row has no field for gram: it has to equal the texts of the parts joined in order, with
    // the labels already trimmed.
    std::string joined;
    for (const auto& p : c.parts) joined += p.text;
    EXPECT_EQ(h.gram, joined);
    // The dumps are compared before the values so that a mismatch prints as kinds and texts; the
    // comparison of the parts themselves follows.
    EXPECT_EQ(dump(h.parts), dump(c.parts));
    EXPECT_EQ(h.parts, c.parts);
    EXPECT_EQ(dump(h.rest), dump(c.rest));
    EXPECT_EQ(h.rest, c.rest);
}

}  // namespace

TEST(TakeHeader, SplitsHeadwordAndGrammarZone) {
    // Whitespace before the zone end is dropped only when it is all that the cut leaves: " Велика
    // ділянка" adds no part, while ", ч. 12) y" keeps ", ч. " with its last space. A plain run
    // that is wholly blank, or even empty, still gives a Gram part.
    const HeaderCase cases[] = {
        {"zone ends at a sense number",
         {s("ЛІС"), t(", у, ч. 1. Ділянка землі")},
         {gram(", у, ч. ")},
         {t("1. Ділянка землі")}},
        {"labels in italics; whitespace before the zone end is dropped",
         {s("ЛІС"), t(", "), i("у"), t(", "), i("ч."), t(" Велика ділянка")},
         {gram(", "), label("у"), gram(", "), label("ч.")},
         {t("Велика ділянка")}},
        {"a further headword in capitals",
         {s("ЛІС"), t(", -у, "), i("ч."), t(" і "), s("ЛІСА"), t(", -и, "), i("ж."), t(", "), i("розм."),
          t(" Те саме")},
         {gram(", -у, "), label("ч."), gram(" і "), head("ЛІСА"), gram(", -и, "), label("ж."), gram(", "),
          label("розм.")},
         {t("Те саме")}},
        {"the long form of a gender label",
         {s("МЖИ́ЧКА"), t(", и, "), i("жін."), t(" Дрібний дощ.")},
         {gram(", и, "), label("жін.")},
         {t("Дрібний дощ.")}},
        {"an italic that a citation follows is an example",
         {s("ЛІС"), t(" "), i("ходить до лісу"), t(" (Шевч.)")},
         {gram(" ")},
         {i("ходить до лісу"), t(" (Шевч.)")}},
        {"a citation after glue and a further italic",
         {s("ЛІС"), i("ой"), t(" — "), i("я."), t(" (Коцюб.)")},
         {},
         {i("ой"), t(" — "), i("я."), t(" (Коцюб.)")}},
        {"an italic followed by plain text is a label",
         {s("ЛІС"), t(" "), i(" розм. "), t(" далі (x)")},
         {gram(" "), label("розм."), gram(" далі (x)")},
         {}},
        {"capital after a parenthesis is no zone end",
         {s("ЛІС"), t(", ч. (XIX ст.) ліс")},
         {gram(", ч. (XIX ст.) ліс")},
         {}},
        {"a Latin name in parentheses keeps the label and the sense number",
         {s("ЛАТУ\u0301К"), t(", у, "), i("ч."), t(" (Lactuca L.). 1. Бур'ян.")},
         {gram(", у, "), label("ч."), gram(" (Lactuca L.). ")},
         {t("1. Бур'ян.")}},
        {"no zone end inside any parenthesised group",
         {s("ЛІС"), t(", ч. (Т. Шевч.) Текст")},
         {gram(", ч. (Т. Шевч.) ")},
         {t("Текст")}},
        {"zone end at the very start",
         {s("ЛІС"), t("1. Ліс")},
         {},
         {t("1. Ліс")}},
        {"capital at the start of a run",
         {s("ЛІС"), t(" "), t("Ліс росте")},
         {gram(" ")},
         {t("Ліс росте")}},
        {"Latin capital",
         {s("X"), t(", a B"), t("x 12) y")},
         {gram(", a ")},
         {t("B"), t("x 12) y")}},
        {"number with a parenthesis",
         {s("ЛІС"), t(", ч. 12) y")},
         {gram(", ч. ")},
         {t("12) y")}},
        {"any decimal digit and any whitespace",
         {s("ЛІС"), t(",\u3000\u0663. y")},
         {gram(",\u3000")},
         {t("\u0663. y")}},
        {"a number without a period is no zone end",
         {s("ЛІС"), t(", 2 ос. Ліс")},
         {gram(", 2 ос. ")},
         {t("Ліс")}},
        {"capitals outside the set do not end the zone",
         {s("ЛІС"), t(", Ёлка Éa"), t(" \u00B9. x")},
         {gram(", Ёлка Éa"), gram(" \u00B9. x")},
         {}},
        {"the idiom marker joins the zone; a lower-case bold ends it",
         {s("ЛІС"), t("◊ "), s("ходити"), t(" x")},
         {gram("◊ ")},
         {s("ходити"), t(" x")}},
        {"a single capital in bold ends the zone",
         {s("ЛІС"), s("А")},
         {},
         {s("А")}},
        {"headword alone", {s("ЛІС")}, {}, {}},
        {"one space at the end", {s("ЛІС"), t(" ")}, {gram(" ")}, {}},
        {"the headword is kept unstripped", {s(" ЛІС¹ "), t("")}, {gram("")}, {}},
    };
    for (const auto& c : cases) check(c);
}

// Ten runs of letters or digits in one plain token end the zone before that token, which goes to
// the rest whole; nine leave it in the zone.
TEST(TakeHeader, LongPlainRunsEndTheZone) {
    const std::string nine = " один два три чотири пять шість сім вісім девять";
    const std::string ten = nine + " десять";
    // "сло" and "во" count separately, so five words make 5 × 2 = 10 runs.
    const std::string stressed_ten = repeat(" сло\u0301во", 5);  // the stress mark splits each word
    // Four split words and one whole word: 4 × 2 + 1 = 9 runs.
    const std::string stressed_nine = repeat(" сло\u0301во", 4) + " слово";
    // "у" and the eight numbers 2 to 9 make nine runs; the extra 0 below makes ten.
    const std::string numbers_nine = ", у 2 3 4 5 6 7 8 9";
    const std::string numbers_ten = numbers_nine + " 0";

    const HeaderCase cases[] = {
        {"nine words", {s("ЛІС"), t(nine), i("ч.")}, {gram(nine), label("ч.")}, {}},
        {"ten words", {s("ЛІС"), t(nine + ","), t(ten)}, {gram(nine + ",")}, {t(ten)}},
        {"five stressed words are ten runs", {s("ЛІС"), t(stressed_ten)}, {}, {t(stressed_ten)}},
        {"nine runs with stress marks", {s("ЛІС"), t(stressed_nine)}, {gram(stressed_nine)}, {}},
        {"numbers are runs too", {s("ЛІС"), t(numbers_nine)}, {gram(numbers_nine)}, {}},
        {"ten runs with numbers", {s("ЛІС"), t(numbers_ten)}, {}, {t(numbers_ten)}},
    };
    for (const auto& c : cases) check(c);
}

// An italic that fails as a label ends the zone and goes to the rest untrimmed, as the blank one
// shows.
TEST(TakeHeader, ItalicLabelLimits) {
    const std::string forty = repeat("а", 40);
    const std::string forty_one = repeat("а", 41);
    // The limit counts characters, not bytes: each "а" takes two bytes in UTF-8, so this string is
    // 80 bytes long. The first row adds a space on either side, so the length must be measured
    // after trimming.
    ASSERT_EQ(text::length(forty), 40u);

    const HeaderCase cases[] = {
        {"forty characters", {s("ЛІС"), i(" " + forty + " ")}, {label(forty)}, {}},
        {"forty-one characters", {s("ЛІС"), i(forty_one)}, {}, {i(forty_one)}},
        {"capital first letter", {s("ЛІС"), i("Розм."), t(" x")}, {}, {i("Розм."), t(" x")}},
        {"blank italic", {s("ЛІС"), i("  ")}, {}, {i("  ")}},
        {"digit first", {s("ЛІС"), i("2 ос.")}, {}, {i("2 ос.")}},
    };
    for (const auto& c : cases) check(c);
}

// A comma or semicolon set inside a label's italic stays in the zone as
// grammar after the label.
TEST(TakeHeader, PunctuationInsideALabelsItalic) {
    // The separator becomes a Gram part of its own, apart from the plain run that follows: "," and
    // " " stay two parts. In " ч. ; " the spaces around the semicolon are lost.
    const HeaderCase cases[] = {
        {"a verb pair",
         {s("ПРОЛІТА́ТИ"), t(", а́ю, а́єш, "), i("недок. і док.,"), t(" "), s("ПРОЛЕТІ́ТИ"), t(", ечу́, "), i("док.")},
         {gram(", а́ю, а́єш, "), label("недок. і док."), gram(","), gram(" "), head("ПРОЛЕТІ́ТИ"), gram(", ечу́, "),
          label("док.")},
         {}},
        {"a semicolon, and spaces around it", {s("ЛІС"), i(" ч. ; ")}, {label("ч."), gram(";")}, {}},
        {"other punctuation stays in the label", {s("ЛІС"), i("ч.:")}, {label("ч.:")}, {}},
    };
    for (const auto& c : cases) check(c);
}

// Kept out of the tables because check needs a first token.
TEST(TakeHeader, EmptyListGivesEmptyHeader) {
    Header h = take_header({});
    EXPECT_EQ(h.head, "");
    EXPECT_EQ(h.gram, "");
    EXPECT_TRUE(h.parts.empty());
    EXPECT_TRUE(h.rest.empty());
}

TEST(ZoneEnd, FindsTheFirstSenseStart) {
    struct Z {
        std::u32string in;
        // An offset in code points, since the input is UTF-32; 0 is a match at the very start, and
        // nullopt means no match. In "x (a (B) C) D" the C at 9 follows a space but is still
        // inside the outer group, so the answer is the D at 12.
        std::optional<std::size_t> at;
    } cases[] = {
        {U"1. Ліс", 0},
        {U", у, ч. 1. Д", 8},
        {U"x1. Д", 4},        // the digit follows a letter; the capital follows a space
        {U"(XIX", std::nullopt},
        {U"ліс 12", std::nullopt},
        {U"a\tҐ", 2},
        {U"a Ї", 2},
        {U"a Є", 2},
        {U"a І", 2},
        {U"a Ё", std::nullopt},
        {U"x (Lactuca L.). 1. Б", 16},
        {U"x (a (B) C) D", 12},
        {U"x (Т. Шевч.", 6},     // an unclosed parenthesis is no group
        {U"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::ZONE_END_RE(c.in), c.at) << text::encode(c.in);
}
