#include "parse/items.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "notation.h"
#include "parse/classify.h"
#include "text/unicode.h"

using namespace tarvel;

namespace {

using tarvel::testing::show;

// Tokens from a compact notation: runs separated by "|", each "k:text"
// with k one of t, s, i; "␠" stands for a space.
Tokens toks(const std::string& notation) {
    Tokens out;
    std::size_t start = 0;
    while (start <= notation.size()) {
        std::size_t bar = notation.find('|', start);
        if (bar == std::string::npos) bar = notation.size();
        const std::string run = notation.substr(start, bar - start);
        if (!run.empty()) {
            Token t{tarvel::testing::token_kind(run[0]), run.substr(2)};
            for (std::size_t k; (k = t.text.find("␠")) != std::string::npos;) t.text.replace(k, 3, " ");
            out.push_back(t);
        }
        start = bar + 1;
    }
    return out;
}

struct ItemsCase {
    const char* tokens;
    const char* items;
};

void check(const std::vector<ItemsCase>& cases) {
    for (const ItemsCase& c : cases) {
        const Tokens in = toks(c.tokens);
        const Tokens copy = in;
        EXPECT_EQ(show(parse_tokens(in)), c.items) << c.tokens;
        EXPECT_EQ(in, copy) << "the caller's tokens changed: " << c.tokens;
    }
}

}  // namespace

TEST(ParseTokens, SensesLabelsAndNumbers) {
    check({
        {"", ""},
        {"t:␠", ""},
        {"t:Просто текст", "def(||Просто текст)"},
        {"t:1.␠|i:перен.|t:␠Дуже швидко рухатися:␠|i:Поїзд летів|t:␠(Коцюб.).",
         "def(1.|перен.|Дуже швидко рухатися:) ¶ ex(Поїзд летів|(Коцюб.))"},
        // a lower-case italic inside a sense is a word of it; at the start, a label
        {"t:1.␠Рухатися␠|i:кого|t:␠швидко.", "def(1.||Рухатися кого швидко.)"},
        {"t:1.␠|i:кого|t:␠рухати", "def(1.|кого|рухати)"},
        // a usage label is a label wherever it stands; its edges are trimmed
        // a label inside the sentence stays where it stands
        {"t:1.␠Текст␠|i:розм.,␠|t:далі", "def(1.||Текст розм., далі)"},
        {"t:2.␠Машина-знаряддя для різання різних матеріалів, що застосовується␠|i:перев.|t:␠на металообробних "
         "підприємствах.",
         "def(2.||Машина-знаряддя для різання різних матеріалів, що застосовується перев. на металообробних "
         "підприємствах.)"},
        {"t:2.␠|i:перев.|t:␠Машина.", "def(2.|перев.|Машина.)"},
        {"t://␠|i:розм.|t:␠Текст␠|i:рідко|t:␠далі.", "def//(|розм.|Текст рідко далі.)"},
        {"t:а)␠текст", "def(а)||текст)"},
        {"t:1.␠Текст;␠2.␠Інше", "def(1.||Текст; 2. Інше)"},
        // a closing semicolon goes, a closing colon stays
        {"t:1.␠Текст␠;␠;␠", "def(1.||Текст)"},
        {"t:1.␠Текст:", "def(1.||Текст:)"},
        {"t:Текст:␠|i:Приклад речення тут;|t:␠//␠Відтінок;",
         "def(||Текст:) ¶ ex(Приклад речення тут|) ¶ def//(||Відтінок)"},
        // italic punctuation stays in the running text
        {"t:a␠|i:—|t:␠b", "def(||a — b)"},
        // spaces against brackets and closing punctuation go
        {"t:Текст␠(␠x␠)␠,␠далі␠.", "def(||Текст (x), далі.)"},
        // only the first item of a paragraph takes a number
        {"i:Він прийшов|t:␠2.␠Текст", "ex(Він прийшов|) ¶ def(2.||Текст)"},
        {"t:1.␠Текст.␠|i:Приклад|t:␠2.␠Інше", "def(1.||Текст.) ¶ ex(Приклад|) ¶ def(||2. Інше)"},
        {"i:розм.|i:Приклад", "def(|розм.|) ¶ ex(Приклад|)"},
    });
}

TEST(ParseTokens, Shades) {
    check({
        {"t:1.␠|i:розм.|t:␠Текст. // Відтінок.", "def(1.|розм.|Текст.) ¶ def//(||Відтінок.)"},
        // one plain run holding several shades is split at each "//" that
        // follows a letter, whatever the buffer held before
        {"t:1. Текст. // Відтінок.", "def(1.||Текст.) ¶ def//(||Відтінок.)"},
        {"t:// Перший; // Другий.", "def//(||Перший) ¶ def//(||Другий.)"},
        {"t:1.␠|i:перен.|t:␠А. // Б; // В.", "def(1.|перен.|А.) ¶ def//(||Б) ¶ def//(||В.)"},
        // a "//" with no letter since the last split stays in the text
        {"t:Текст: 1 // 2 // В.", "def(||Текст: 1) ¶ def//(||2 // В.)"},
        {"t:—␠//␠Текст.", "def//(||Текст.)"},
        {"t:А␠//␠//␠Б.", "def(||А) ¶ def//(||Б.)"},
        {"t:1.␠Текст.␠|i:Приклад|t:␠//␠Відтінок.", "def(1.||Текст.) ¶ ex(Приклад|) ¶ def//(||Відтінок.)"},
    });
}

// The site's own slips: a shade's "//" inside the italic before it, and a
// sense number inside the paragraph's opening italic.
TEST(ParseTokens, SiteMarkupSlips) {
    check({
        {"t:Навиліт.␠|i:Куля пролетіла крізь шапку;␠//|t:␠Швидко летіти.␠|i:Комету бачив|t:␠(Довж.)",
         "def(||Навиліт.) ¶ ex(Куля пролетіла крізь шапку|) ¶ def//(||Швидко летіти.) ¶ ex(Комету бачив|(Довж.))"},
        {"t:Текст␠|i:␠//|t:␠Відтінок.", "def(||Текст) ¶ def//(||Відтінок.)"},
        {"t:Текст␠|i:x//|t:Б", "def(||Текст x) ¶ def//(||Б)"},
        {"t:Текст␠|i://", "def(||Текст //)"},  // nothing before the "//": the italic stays
        {"t:␠|i:6.␠док.␠тільки|t:␠|s:пролітати|t:,␠|i:перех.|t:␠Літаючи.",
         "def(6.|док. тільки|пролітати{перех.}|Літаючи.)"},
        {"i:1.␠|t:Текст", "def(1.||Текст)"},
        {"i:а)␠розм.|t:␠Текст", "def(а)|розм.|Текст)"},
        // only the paragraph's first non-blank run gives up its number
        {"t:Текст␠|i:2.␠розм.", "def(||Текст 2. розм.)"},
        {"s:Б|i:2.␠розм.|t:␠текст", "sub(Б) ¶ def(|2. розм.|текст)"},
    });
}

// Italic runs after a sense's labels, separated from them by a comma or a
// semicolon, are labels too: usage labels and government words alike.
TEST(ParseTokens, LabelChains) {
    check({
        {"t:3.␠|i:перен.|t:,␠|i:чого|t:.␠Велика кількість…", "def(3.|перен.,чого|Велика кількість…)"},
        {"t://␠|i:з чим|t:,␠|i:під чим|t:.␠Пересуватися…", "def//(|з чим,під чим|Пересуватися…)"},
        {"t:1.␠|i:кому|t:,␠|i:перев. безос.|t:␠Текст.", "def(1.|кому,перев. безос.|Текст.)"},
        {"t:а)␠|i:розм.|t:;␠|i:кого-небудь|t:␠текст", "def(а)|розм.,кого-небудь|текст)"},
        // the comma may stand inside the label's italic
        {"t:2.␠|i:розм.,|t:␠|i:кого|t:␠текст", "def(2.|розм.,кого|текст)"},
        // a run that opens a relational definition ends the chain and stays text
        {"t:1.␠|i:розм.|t:,␠|i:Стос.|t:␠до кишені.", "def(1.|розм.|Стос. до кишені.)"},
        // without the comma, or after text, the italic is a word of the sense
        {"t:3.␠|i:перен.|t:␠|i:чого|t:␠текст", "def(3.|перен.|чого текст)"},
        {"t:1.␠Текст,␠|i:чого|t:,␠|i:кого", "def(1.||Текст, чого, кого)"},
        // a citation after the run still makes it an example
        {"t:1.␠|i:розм.|t:,␠|i:він прийшов|t:␠(Шевч.)", "def(1.|розм.|) ¶ ex(він прийшов|(Шевч.))"},
    });
}

// A word form after the sense's labels is grammar, not definition text.
TEST(ParseTokens, FormsInsideSenses) {
    check({
        {"t:7.␠|i:у знач. ім.|t:␠до́бре, рого,␠|i:с.|t:␠Те саме, що добро́ 1.",
         "def(7.|у знач. ім.|до́бре, рого{с.}|Те саме, що добро́ 1.)"},
        {"i:док. тільки|t:␠|s:проліта́ти|t:,␠|i:неперех.|t:␠Проводити…",
         "def(|док. тільки|проліта́ти{неперех.}|Проводити…)"},
        // the form ends at the first capitalised word
        {"t:1.␠|i:розм.|t:␠до́бре, Текст далі.", "def(1.|розм.|до́бре{}|Текст далі.)"},
        // a cross reference's target is never a form
        {"i:див.|t:␠|s:відбира́ти", "xref(див. відбира́ти|)"},
        // no form without labels before it, nor without a comma or italic closing it
        {"t:1.␠до́бре, рого,␠|i:с.|t:␠Текст", "def(1.|с.|до́бре, рого, Текст)"},
        {"t:1.␠|i:розм.|t:␠до́бре␠рого", "def(1.|розм.|до́бре рого)"},
        {"i:Стос.|s:до|t:␠кишені", "def(|Стос.|до кишені)"},
    });
}

TEST(ParseTokens, RemarksAndDefinitionalAbbreviations) {
    check({
        // a starred remark is a label of the sense "*", never an example
        {"i:Терти долонею лоба|t:␠(Панч);␠*␠|i:У порівн.|t:␠|i:Рівний, як долоня|t:␠(Мирний)",
         "ex(Терти долонею лоба|(Панч)) ¶ def(|У порівн.|*) ¶ ex(Рівний, як долоня|(Мирний))"},
        {"t:*␠|i:Образно.|t:␠|i:Важка долоня|t:␠(Чаб.)", "def(|Образно.|*) ¶ ex(Важка долоня|(Чаб.))"},
        {"t:*|i:␠ОБРАЗНО.␠|t:␠x", "def(|ОБРАЗНО.|* x)"},
        // a relational or derived definition keeps its opening abbreviation as text
        {"t:1.␠|i:Стос.|t:␠до кишені.", "def(1.||Стос. до кишені.)"},
        {"i:Дія|t:␠за знач. пролітати.", "def(||Дія за знач. пролітати.)"},
        {"i:Стан|t:за знач. летіти", "def(||Стан за знач. летіти)"},
        {"t:2.␠|i:Зменш.|t:␠до рука.␠|i:Рука болить|t:␠(Шевч.)",
         "def(2.||Зменш. до рука.) ¶ ex(Рука болить|(Шевч.))"},
        // not followed by "до " or "за знач.", the abbreviation is a label or example as before
        {"i:Стос.|t:␠дорога", "def(|Стос.|дорога)"},
        {"i:Дія|t:␠(Шевч.)", "ex(Дія|(Шевч.))"},
        {"i:стос.|t:␠до кишені", "def(|стос.|до кишені)"},
        {"i:Стос.|s:до|t:␠кишені", "def(|Стос.|до кишені)"},
    });
}

TEST(ParseTokens, Examples) {
    check({
        {"i:Вон|t:а␠|i:прийшла", "ex(Вона прийшла|)"},
        {"i:Вон|t:а␠|i:прийш|t:ла|i:␠додому", "ex(Вона прийшла додому|)"},
        {"i:Ой|t:,␠|i:лихо!", "ex(Ой, лихо!|)"},
        {"i:Хто там?|t:␠—␠|i:Я.|t:␠(Коцюб.)", "ex(Хто там? — Я.|(Коцюб.))"},
        {"i:Ой|t:␠[бере],␠|i:каже|t:␠(Шевч.)", "ex(Ой [бере], каже|(Шевч.))"},
        {"i:Ходи сюд|t:и, — сказав він (Шевч.).", "ex(Ходи сюди, — сказав він|(Шевч.))"},
        {"i:Іди додому|t:␠— «Зараз», — відповів він (Коцюб.).",
         "ex(Іди додому — «Зараз», — відповів він|(Коцюб.))"},
        // a new sentence before the citation: the reply is not the example's
        {"i:Іди додому|t:␠— «Зараз». Він пішов (Коцюб.).",
         "ex(Іди додому|) ¶ def(||«Зараз». Він пішов (Коцюб.).)"},
        {"i:Іди|t:␠— «Зараз».", "ex(Іди|) ¶ def(||«Зараз».)"},
        {"i:Іди сюди|t:␠[каже мати] (Шевч.).", "ex(Іди сюди [каже мати]|(Шевч.))"},
        // what opens an example: a citation after it, length, a capital, a dash or quote
        {"t:Текст:␠|i:приклад|t:␠(Шевч.)", "def(||Текст:) ¶ ex(приклад|(Шевч.))"},
        {"t:Текст:␠|i:дуже довгий приклад речення тут", "def(||Текст:) ¶ ex(дуже довгий приклад речення тут|)"},
        {"t:Текст:␠|i:«ой, лихо»", "def(||Текст:) ¶ ex(«ой, лихо»|)"},
        {"i:- Ходімо!", "ex(— Ходімо!|)"},
        {"i:--Ходімо!", "ex(--Ходімо!|)"},
        // dialogue: a dash or a speaker note ending the sense moves to the example
        {"t:Привітатися:␠—␠|i:Добрий день!", "def(||Привітатися:) ¶ ex(— Добрий день!|)"},
        {"t:Текст:␠[Мати:]␠|i:Добрий день!", "def(||Текст:) ¶ ex([Мати:] Добрий день!|)"},
        {"t:Текст:␠[1]␠|i:Добрий день!", "def(||Текст: [1]) ¶ ex(Добрий день!|)"},
        {"t:Текст:—␠|i:Добрий день!", "def(||Текст:—) ¶ ex(Добрий день!|)"},
        // ellipses and spaced punctuation glue the pieces of one example, whose
        // citation then follows the last piece
        {"i:Літак ЛІ-2|t:␠..␠|i:Він пролітає|t:␠(Рад. Укр.).", "ex(Літак ЛІ-2.. Він пролітає|(Рад. Укр.))"},
        {"i:Ззаду почувся крик|t:␠:␠-␠|i:Розступіться!|t:␠(Коцюб.)",
         "ex(Ззаду почувся крик: — Розступіться!|(Коцюб.))"},
        // a hyphen between spaces is a dialogue dash wherever it stands; one inside a word stays
        {"i:- Прапороносці, в голову колони! - пролетіла команда",
         "ex(— Прапороносці, в голову колони! — пролетіла команда|)"},
        {"i:Хлопці-козаки - вперед!|t:␠(Шевч.)", "ex(Хлопці-козаки — вперед!|(Шевч.))"},
        {"i:Так тобі і треба|t:␠..,␠|i:писаря не слухав|t:␠(Кв.-Осн.)",
         "ex(Так тобі і треба.., писаря не слухав|(Кв.-Осн.))"},
        {"i:А згори сипле|t:␠[жайворонок]...␠|i:витрушує душу|t:␠(Коцюб.)",
         "ex(А згори сипле [жайворонок]... витрушує душу|(Коцюб.))"},
        // a Latin name in parentheses is no citation
        {"i:Приклад|t:␠(Lactuca L.).", "ex(Приклад|) ¶ def(||(Lactuca L.).)"},
        {"t:Рослина␠|i:латук|t:␠(Lactuca L.).", "def(||Рослина латук (Lactuca L.).)"},
        // a lone full stop ends the first example
        {"i:Він прийшов|t:.␠|i:Вона пішла|t:␠(Шевч.)", "ex(Він прийшов|) ¶ ex(Вона пішла|(Шевч.))"},
    });
}

// Whitespace at the seam between an italic run and the text attached to it
// is one space; a word that the page split stays one word.
TEST(ParseTokens, ExampleSeamsKeepWordSpaces) {
    check({
        {"i:Вона␠|t:і␠|i:він", "ex(Вона і він|)"},
        {"i:Вона␠|t:і|i:␠він", "ex(Вона і він|)"},
        {"i:Вона|t:і|i:він", "ex(Вонаівін|)"},
        {"i:Ходи␠|t:сюди (Шевч.)", "ex(Ходи сюди|(Шевч.))"},
        {"i:Хто там?|t:␠—␠«Я|i:␠тут»|t:␠(Шевч.)", "ex(Хто там? — «Я тут»|(Шевч.))"},
        {"i:Хто там?|t:␠—␠Н|i:і, не я|t:␠(Шевч.)", "ex(Хто там? — Ні, не я|(Шевч.))"},
    });
}

// The remark "*Образно." in both its shapes is one label-shaped sense.
TEST(ParseTokens, StarredRemarkInBothShapes) {
    check({
        {"t:*|i:Образно.|t:␠|i:Важка долоня мороку затуляє очі",
         "def(|Образно.|*) ¶ ex(Важка долоня мороку затуляє очі|)"},
        {"t:*Образно.␠|i:Важка долоня мороку затуляє очі",
         "def(|Образно.|*) ¶ ex(Важка долоня мороку затуляє очі|)"},
        {"t:*␠Образно.", "def(|Образно.|*)"},
        {"t:*␠У порівн.", "def(|У порівн.|*)"},
        {"t:*Образно кажучи.", "def(||*Образно кажучи.)"},
    });
}

TEST(ParseTokens, SubHeadings) {
    check({
        // a government word after an idiom's heading opens its sense
        {"s:Іти́ по стопа́х|t:␠|i:чиїх|t:␠—␠наслідувати кого-небудь;",
         "sub(Іти́ по стопа́х) ¶ def(|чиїх|наслідувати кого-небудь)"},
        // "▲" opens a terminological phrase and stays before it
        {"t:▲␠|s:Гільйотинні ножиці|t:␠|i:див.|t:␠|s:гільйотинний|t:.",
         "sub(▲ Гільйотинні ножиці) ¶ xref(див. гільйотинний|)"},
        // an idiom heading is one bold run, " - " and all
        {"s:◊ Му́ха пролети́ть - чу́тно; Чуть, коли́ і му́ха пролети́ть|t:␠— дуже тихо.",
         "sub(◊ Му́ха пролети́ть - чу́тно; Чуть, коли́ і му́ха пролети́ть) ¶ def(||дуже тихо.)"},
        {"t:◊␠|s:Бра́ти на ру́ки|t:␠– допомагати.", "sub(◊ Бра́ти на ру́ки) ¶ def(||допомагати.)"},
        {"t:◊␠|s:перше|t:␠– значення;␠|s:друге|t:␠– значення.",
         "sub(◊ перше) ¶ def(||значення) ¶ sub(друге) ¶ def(||значення.)"},
        // the semicolon test sees only the last entry
        {"t:значення;␠|i:розм.|s:Слово", "def(||значення; розм. Слово)"},
        // a semicolon inside an open parenthesis ends nothing
        {"t:значення (a;␠|s:Слово", "def(||значення (a; Слово)"},
        {"t:(|s:брати|t:)␠– значення", "sub((брати)) ¶ def(||значення)"},
        {"s:брати|t:␠(взяти)␠|s:участь|t:␠– значення", "sub(брати (взяти) участь) ¶ def(||значення)"},
        {"s:брати|t:␠або␠|s:взяти|t:␠– значення", "sub(брати або взяти) ¶ def(||значення)"},
        {"s:брати|i:␠чого␠|s:участь|t:␠– значення", "sub(брати чого участь) ¶ def(||значення)"},
        {"t:(|s:брати|i:␠розм.|t:)␠значення", "sub((брати розм.)) ¶ def(||значення)"},
        {"s:брати|t:␠(|s:взяти|t:):␠значення", "sub(брати (взяти):) ¶ def(||значення)"},
        // a connector with sentence punctuation ends the heading
        {"s:брати|t:␠або, далі.␠|s:взяти", "sub(брати) ¶ def(||або, далі. взяти)"},
        // a sub-heading takes the place of the first item
        {"s:брати|t:␠1.␠Текст", "sub(брати) ¶ def(||1. Текст)"},
    });
}

// An opening bracket before an italic that ends the heading belongs to the
// text after the heading, which reads it again.
TEST(ParseTokens, BracketBeforeStoppingItalicGoesToTheText) {
    check({
        {"s:брати|t:␠(|i:Приклад речення|t:␠(Шевч.)", "sub(брати) ¶ ex(Приклад речення|(Шевч.))"},
        {"s:брати|t:␠(|i:перен.", "sub(брати) ¶ def(|перен.|()"},
        // taken by the run after it, the bracket stays in the heading
        {"s:брати|t:␠(|i:розм.|t:)␠значення", "sub(брати (розм.)) ¶ def(||значення)"},
    });
}

TEST(ParseTokens, CrossReferences) {
    check({
        {"t:2.␠|i:див.|t:␠|s:рука", "xref(див. рука|2.)"},
        {"t:2.␠|i:див.␠|s:рука", "xref(див. рука|2.)"},
        {"i:порівн.␠|s:рука", "xref(порівн. рука|)"},
        {"s:A|t:␠|i:див.|t:␠|s:B", "sub(A) ¶ xref(див. B|)"},
        {"s:A|t:␠|i:див.|t:␠|s:B|t:␠– значення.", "sub(A див. B) ¶ def(||значення.)"},
        {"s:A|i:див.|s:B|i:—|t:␠значення", "sub(A див. B) ¶ def(||значення)"},
        {"t:2.␠|i:див.", "xref(див.|2.)"},
        // the punctuation that closes a reference is not part of it
        {"t:2.␠|i:див.|t:␠|s:голова|t:;␠", "xref(див. голова|2.)"},
        {"i:пор.|t:␠|s:рука|t:,␠;", "xref(пор. рука|)"},
        {"i:див.|t:␠|s:рука|t:.", "xref(див. рука|)"},
        // when the heading ends before the marker, the runs after it are read whole
        {"t:(|s:A|t:␠|i:див.|t:␠|s:B|t:)␠текст", "sub((A) ¶ xref(див. B) текст|)"},
        {"t:(|s:A|t:␠|i:див.|t:␠|s:B|t:)␠– текст", "sub((A див. B)) ¶ def(||текст)"},
    });
}

// Words an idiom goes with, in parentheses after its heading, belong to the heading.
TEST(ParseTokens, IdiomCollocates) {
    check({
        {"t:◊␠|s:З м’я́сом|t:␠(|i:вирвати, відірвати|t:␠і т. ін.) — разом з частиною тіла…",
         "sub(◊ З м’я́сом (вирвати, відірвати і т. ін.)) ¶ def(||разом з частиною тіла…)"},
        {"t:◊␠|s:А|t:␠(|i:x|t:,␠|i:y|t:␠і под.)␠—␠значення", "sub(◊ А (x, y і под.)) ¶ def(||значення)"},
        {"t:◊␠|s:А|t:␠(|i:x|t:)␠—␠значення", "sub(◊ А (x)) ¶ def(||значення)"},
        // other words inside the parentheses make no such group
        {"t:◊␠|s:А|t:␠(|i:x|t:␠або щось) — значення", "sub(◊ А) ¶ def(|x|(або щось) — значення)"},
    });
}

// Lettered sub-senses inside a sense's text, each with its own examples.
TEST(ParseTokens, SubSenses) {
    check({
        {"t:10.␠Відбуватися, тривати: а) (про процеси, дії, роботу).␠|i:Іде урок.|"
         "t:␠б) (про вистави, фільми і т. ін.).␠|i:У театрі йде нова п’єса.",
         "def(10.||Відбуватися, тривати:) ¶ def(а)||(про процеси, дії, роботу).) ¶ ex(Іде урок.|) ¶ "
         "def(б)||(про вистави, фільми і т. ін.).) ¶ ex(У театрі йде нова п’єса.|)"},
        {"t:1.␠Текст; б) інше. в) третє", "def(1.||Текст) ¶ def(б)||інше.) ¶ def(в)||третє)"},
        // inside a sentence, or a letter past з, the letter stays text
        {"t:1.␠Текст в) не тут; и) теж", "def(1.||Текст в) не тут; и) теж)"},
    });
}

// Bold spaces head nothing and leave the first item its number.
TEST(ParseTokens, BlankBoldRun) {
    check({
        {"s:␠|t:1.␠Текст", "def(1.||Текст)"},
        {"t:Текст␠|s:␠|t:далі", "def(||Текст далі)"},
    });
}

// Generated token lists: the parser ends, and every item it gives carries something.
TEST(ParseTokens, GeneratedListsGiveSoundItems) {
    const std::vector<std::string> texts = {
        " ",     "(",      ")",        "[",      "]",       ") – x",  " (Шевч.).", "//", " // далі",
        "1. ",   "а) ",    "розм.",    "див.",   "пор. ",   "Ой",     "Вон",       "а ", "і",
        " — ",   "—",      " — «",     "; ",     "ходити",  "◊ ",     "Хто там?",  ",", " [мати] ",
        "[x] (", "x (y) z", "довгий приклад речення понад", "@", "2.",  "-", "..."};
    std::mt19937 rng(12345);
    std::uniform_int_distribution<std::size_t> len(0, 12), pick(0, texts.size() - 1), kind(0, 2);
    for (int round = 0; round < 20000; ++round) {
        Tokens in;
        for (std::size_t k = len(rng); k > 0; --k)
            in.push_back({tarvel::testing::token_kind("tsi"[kind(rng)]), texts[pick(rng)]});
        for (const Item& it : parse_tokens(in)) {
            switch (it.kind) {
            case ItemKind::Def: EXPECT_TRUE(text::has_letter(it.text) || !it.labels.empty()); break;
            case ItemKind::Xref: EXPECT_TRUE(text::has_letter(it.text)); break;
            case ItemKind::Sub: EXPECT_FALSE(it.text.empty()); break;
            case ItemKind::Ex: EXPECT_TRUE(text::has_letter(it.text)); break;
            case ItemKind::Head2: ADD_FAILURE(); break;
            }
        }
    }
}
