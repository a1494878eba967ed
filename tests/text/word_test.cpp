// Words as the program reads them: one table, each case naming what it asks.
#include "text/word.h"

#include <gtest/gtest.h>

#include "text/unicode.h"

using namespace tarvel::text;

namespace {

// Picks the branch of answer() that a case goes through. Each branch writes its result as one
// string, so unlike functions share one table and one comparison. A new value needs a branch
// there, or its cases get "?".
enum class Ask {
    Kinds,          // per character: s stress mark, a apostrophe, h hyphen, c Cyrillic, w other letter, . none
    WithoutStress,  // the text without stress marks
    Key,            // lookup_key
    Clean,          // clean_word: the word, then " +" when more words followed
    WordAt,         // word_at(at)
    Words,          // words_in, joined by "|"
    SiteForms,      // the text with each site apostrophe in turn, joined by "|"
    Split,          // split_text: each word as "text@begin-end:byte_begin-byte_end", joined by "|"
};

struct WordCase {
    const char* name;
    Ask ask;
    std::string in;
    std::string out;
    // An index into the decoded text, so it counts code points, and a combining stress mark takes
    // up an index of its own. In the case of index 15, 12 characters come before the word, so the
    // point is on its fourth letter, к. WordAt alone reads it; the default lets other cases leave
    // it out.
    std::size_t at = 0;
};

// Writes one character per code point, so the answer lines up with the input. A "!" marks classes
// that contradict each other, such as a hyphen that also counts as a word character, or a Cyrillic
// character that does not. No Kinds case expects "!", so an overlap fails its case.
std::string kinds(std::u32string_view in) {
    std::string out;
    for (char32_t c : in) {
        // The classes must not overlap where a caller tells them apart.
        if (is_stress_mark(c))
            out += is_apostrophe(c) || is_cyrillic(c) ? '!' : 's';
        else if (is_apostrophe(c))
            out += is_cyrillic(c) ? '!' : 'a';
        else if (is_hyphen(c))
            out += is_cyrillic_word_char(c) ? '!' : 'h';
        else if (is_cyrillic(c))
            out += is_cyrillic_word_char(c) ? 'c' : '!';
        else
            out += is_cyrillic_word_char(c) ? '!' : is_letter(c) ? 'w' : '.';
    }
    return out;
}

// The span is half open and counts code points, so the cut is made before encoding. An empty span
// gives "", which is what the cases without a word expect. begin may equal the text's length, but
// substr throws beyond it.
std::string span_text(std::u32string_view in, WordSpan span) {
    return encode(in.substr(span.begin, span.end - span.begin));
}

std::string answer(const WordCase& c) {
    const std::u32string in = decode(c.in);
    switch (c.ask) {
    case Ask::Kinds: return kinds(in);
    case Ask::WithoutStress: return without_stress(c.in);
    case Ask::Key: {
        const std::string key = lookup_key(c.in);
        // lookup_key takes UTF-8 or code points, and both forms must give the same key. The test
        // goes on after a failure here, and the UTF-8 key is then compared with the table.
        EXPECT_EQ(lookup_key(in), decode(key)) << c.name;
        return key;
    }
    case Ask::Clean: {
        const CleanedWord cleaned = clean_word(c.in);
        // "hand рука" starts with a word that is not Cyrillic and gives an empty word, yet another
        // word follows, so the answer is " +". In "рука 5" the number does not count as a word and
        // no mark is added.
        return cleaned.word + (cleaned.more_words ? " +" : "");
    }
    case Ask::WordAt: return span_text(in, word_at(in, c.at));
    case Ask::Words: {
        std::string out;
        for (WordSpan span : words_in(in)) out += (out.empty() ? "" : "|") + span_text(in, span);
        return out;
    }
    case Ask::Split: {
        std::string out;
        for (const TextWord& w : split_text(c.in)) {
            // The places come in two measures, code points and then UTF-8 bytes. In "м'ясо
            // ’сім’я’" the second word begins after 7 characters, which take 9 + 1 + 3 = 13 bytes,
            // hence 7 and 13. For a word cut at a line's end the span also covers the hyphen and
            // the break: "українська" has 10 letters but spans 0-12.
            out += (out.empty() ? "" : "|") + w.text + "@" + std::to_string(w.begin) + "-" + std::to_string(w.end) +
                   ":" + std::to_string(w.byte_begin) + "-" + std::to_string(w.byte_end);
        }
        return out;
    }
    case Ask::SiteForms: {
        std::string out;
        for (char32_t a : SITE_APOSTROPHES) out += (out.empty() ? "" : "|") + encode(with_apostrophe(in, a));
        return out;
    }
    }
    // Each case above returns, so control gets here only for a value without a branch.
    return "?";
}

TEST(Word, Cases) {
    // A combining mark written as an escape stays apart from its letter, where a composed letter
    // would be another input. For the key, the stress mark has to go before composing: Е and и
    // with a grave have composed forms of their own in Unicode, and once composed, the mark could
    // no longer be found and removed by itself.
    const WordCase cases[] = {
        // What each character is.
        {"stress marks", Ask::Kinds, "\u0301\u0300\u0302", "ss."},
        {"apostrophes, typed ones too", Ask::Kinds, "'\u2019\u02BC\u2018`\"\u201C", "aaaaa.."},
        {"hyphens, not dashes", Ask::Kinds, "-\u2010\u2011\u2013\u2014", "hhh.."},
        {"Cyrillic blocks", Ask::Kinds, "аЯїґ\u0400\u052F\u1C80\u2DE0\uA640\uA69F", "cccccccccc"},
        {"other letters and signs", Ask::Kinds, "aé1 ,\u0530", "ww...."},
        {"the site's apostrophes, in order", Ask::SiteForms, "м`ясо", "м'ясо|м’ясо|мʼясо"},

        // Stress marks removed.
        {"acute and grave", Ask::WithoutStress, "ру\u0301ка до\u0300брий", "рука добрий"},
        {"other accents stay", Ask::WithoutStress, "й\u0306 e\u0302", "й\u0306 e\u0302"},
        {"empty", Ask::WithoutStress, "", ""},

        // The look-up key.
        {"stress and case", Ask::Key, "ПРОЛІТА\u0301ТИ", "пролітати"},
        {"grave stress", Ask::Key, "ма\u0300ма", "мама"},
        {"stress goes before composing", Ask::Key, "Е\u0300ра и\u0300", "ера и"},
        {"every apostrophe the key's", Ask::Key, "М’ЯСО мʼята сім`я об‘єкт", "м'ясо м'ята сім'я об'єкт"},
        {"composed first", Ask::Key, "И\u0306ти", "йти"},
        {"spaces trimmed and collapsed", Ask::Key, "\u00A0добрий \t день\u2003", "добрий день"},
        {"a homonym's number stays", Ask::Key, "КОСА¹", "коса¹"},
        {"blank", Ask::Key, " \t ", ""},

        // A typed or selected word cleaned.
        {"plain", Ask::Clean, "рука", "рука"},
        {"case and stress kept", Ask::Clean, "Руко\u0301ю", "Руко\u0301ю"},
        {"guillemets and full stop", Ask::Clean, "  «Пролітає».\n", "Пролітає"},
        {"low and high quotes", Ask::Clean, "„ішов“", "ішов"},
        {"apostrophes inside kept", Ask::Clean, "об'єкт об’єкт обʼєкт", "об'єкт +"},
        {"typed apostrophe joins", Ask::Clean, "м`ясо", "м`ясо"},
        {"apostrophes around are quotes", Ask::Clean, "'м'ята'", "м'ята"},
        {"hyphen between letters", Ask::Clean, "будь-який", "будь-який"},
        {"hyphen at the end dropped", Ask::Clean, "—пів-", "пів"},
        {"several words give the first", Ask::Clean, "рука лежить", "рука +"},
        {"a number is no word", Ask::Clean, "рука 5", "рука"},
        {"first word Latin", Ask::Clean, "hand рука", " +"},
        {"Latin only", Ask::Clean, "hand", ""},
        {"punctuation only", Ask::Clean, " «…» ", ""},
        {"composed to NFC", Ask::Clean, "И\u0306ти", "Йти"},

        // A word of running text under a point.
        {"inside a word", Ask::WordAt, "Те саме, що прокла\u0301сти 3.", "прокла\u0301сти", 15},
        {"on its last letter", Ask::WordAt, "рука, нога", "рука", 3},
        {"on the comma", Ask::WordAt, "рука, нога", "", 4},
        {"on a space", Ask::WordAt, "рука нога", "", 4},
        {"hyphenated", Ask::WordAt, "будь-який", "будь-який", 0},
        {"on the hyphen", Ask::WordAt, "будь-який", "будь-який", 4},
        {"a dash parts words", Ask::WordAt, "сам—один", "сам", 1},
        {"quotes at the edges", Ask::WordAt, "‘м’ята’", "м’ята", 3},
        {"on an edge quote", Ask::WordAt, "'рука'", "рука", 0},
        {"a leading stress mark is no part", Ask::WordAt, "\u0301ліс", "ліс", 1},
        {"Latin is no word", Ask::WordAt, "hand", "", 1},
        {"apostrophes alone", Ask::WordAt, "''", "", 0},
        {"past the end", Ask::WordAt, "ліс", "", 3},

        // Running text split into words.
        {"sentence", Ask::Words, "До́брий день, м’ясо й будь-що!", "До́брий|день|м’ясо|й|будь-що"},
        {"quotes, numbers and Latin between", Ask::Words, "«ліс» 12 wood 'сад'", "ліс|сад"},
        {"a hyphen at an edge", Ask::Words, "-ліс- -", "ліс"},
        {"nothing", Ask::Words, "", ""},

        // A whole text split into words, with their places.
        {"apostrophes inside, quotes outside", Ask::Split, "м'ясо ’сім’я’ обʼєкт",
         "м'ясо@0-5:0-9|сім’я@7-12:13-24|обʼєкт@14-20:28-40"},
        {"hyphen between letter runs", Ask::Split, "будь-який по-українськи -так-", "будь-який@0-9:0-17|"
         "по-українськи@10-23:18-43|так@25-28:45-51"},
        {"stress marks kept", Ask::Split, "руко\u0301ю", "руко\u0301ю@0-6:0-12"},
        {"capitals and ґ", Ask::Split, "Ґанок ҐУДЗИК ґава", "Ґанок@0-5:0-10|ҐУДЗИК@6-12:11-23|ґава@13-17:24-32"},
        {"Latin and numbers between words", Ask::Split, "ліс, 12 wood-2; сад.", "ліс@0-3:0-6|сад@16-19:19-25"},
        {"Latin glued to a word stays text", Ask::Split, "COVID-вірус", "вірус@6-11:6-16"},
        {"a word cut at a line's end is joined", Ask::Split, "украї-\nнська мова",
         "українська@0-12:0-22|мова@13-17:23-31"},
        {"spaces around the break", Ask::Split, "украї- \r\n  нська", "українська@0-16:0-26"},
        {"a hyphen before a blank line ends the word", Ask::Split, "ліс-\n\nсад", "ліс@0-3:0-6|сад@6-9:9-15"},
        {"a dash at a line's end is no hyphen", Ask::Split, "ліс\u2014\nсад", "ліс@0-3:0-6|сад@5-8:10-16"},
        {"empty text", Ask::Split, "", ""},
    };
    for (const WordCase& c : cases) EXPECT_EQ(answer(c), c.out) << c.name;
}

// Checks each pair both ways, so a comparison that answers true for both orders, or false for
// both, fails. Plain code point order would not do: я is U+044F and 1 is U+0031, so it would put
// "1" before "ящик".
TEST(Word, AlphabetOrder) {
    struct Order {
        const char* first;
        const char* second;
    };
    const Order orders[] = {
        {"коса", "косий"},     // а before и
        {"гора", "ґанок"},     // г before ґ, whatever their codes
        {"ера", "єва"},        // е before є
        {"икло", "іній"},      // и, і, ї in turn
        {"іній", "їжак"},
        {"ліс", "лісовий"},    // a word before its own longer spellings
        {"ящик", "1"},         // letters before other characters
        {"Гора", "ґава"},      // a capital in its small letter's place
    };
    for (const Order& o : orders) {
        EXPECT_TRUE(alphabet_before(o.first, o.second)) << o.first << " " << o.second;
        EXPECT_FALSE(alphabet_before(o.second, o.first)) << o.first << " " << o.second;
    }
    // A word does not come before itself; sorting functions such as std::sort need this of a
    // comparison.
    EXPECT_FALSE(alphabet_before("коса", "коса"));
}

}  // namespace
