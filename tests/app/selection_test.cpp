// Text taken from another program's selection, made into a word to search.
#include "app/selection.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

// One row runs through both functions. The two expected results differ just where a second
// Cyrillic word follows: "рука лежить" gives "рука" in word and nothing in single, while "рука 5"
// gives "рука" in both, since a number does not count as a second word.
struct SelectionCase {
    const char* name;
    std::string text;
    std::optional<std::string> word;    // word_from_selection
    std::optional<std::string> single;  // single_word_from_selection
};

TEST(WordFromSelection, Cases) {
    const std::string long_text(200, 'a');
    std::string long_cyrillic;
    // The limit counts letters, not bytes. "я" takes two bytes in UTF-8, so 101 letters are 202
    // bytes and are refused. In the table, substr(2) drops one letter, and the 100 that remain
    // (200 bytes) pass; the spaces around them are not counted.
    for (int i = 0; i < 101; ++i) long_cyrillic += "я";
    const SelectionCase cases[] = {
        {"plain", "рука", "рука", "рука"},
        {"spaces and a full stop", "  рукою.\n", "рукою", "рукою"},
        {"guillemets", "«Пролітає»", "пролітає", "пролітає"},
        {"quotes and comma", "\"яскравого\",", "яскравого", "яскравого"},
        {"low and high quotes", "„ішов“", "ішов", "ішов"},
        {"stress mark", "руко́ю", "рукою", "рукою"},
        {"stress mark composed", "ру́ка!", "рука", "рука"},
        {"ASCII apostrophe", "об'єкт", "об'єкт", "об'єкт"},
        {"right single quote as apostrophe", "об’єкт", "об’єкт", "об’єкт"},
        {"modifier letter apostrophe", "обʼєкт", "обʼєкт", "обʼєкт"},
        {"apostrophes around are quotes", "'м'ята'", "м'ята", "м'ята"},
        {"hyphen between letters", "будь-який", "будь-який", "будь-який"},
        {"hyphen at the end dropped", "—пів-", "пів", "пів"},
        {"two words", "рука лежить", "рука", std::nullopt},
        {"word and number", "рука 5", "рука", "рука"},
        {"Latin text", "hand", std::nullopt, std::nullopt},
        {"Latin before Cyrillic", "hand рука", std::nullopt, std::nullopt},
        {"200 characters", long_text, std::nullopt, std::nullopt},
        {"101 Cyrillic letters", long_cyrillic, std::nullopt, std::nullopt},
        {"100 letters with spaces around", "  " + long_cyrillic.substr(2) + "  ", long_cyrillic.substr(2),
         long_cyrillic.substr(2)},
        {"empty", "", std::nullopt, std::nullopt},
        {"punctuation only", " «…» ", std::nullopt, std::nullopt},
    };
    for (const SelectionCase& c : cases) {
        EXPECT_EQ(word_from_selection(c.text), c.word) << c.name;
        EXPECT_EQ(single_word_from_selection(c.text), c.single) << c.name;
    }
}

// A refused word comes back empty together with its fault, so both are compared. Rows with two
// possible faults show which check wins: 2,045 Latin letters give TooLong, while the four of
// "hand" give NotOneWord, so length is judged before the alphabet.
TEST(HandedWord, TakenAsTheSelectionIs) {
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += "я";
    using F = HandedTextFault;
    // The NUL row needs its explicit length, because a plain literal would end at the NUL. The 7
    // bytes are "ру" (4), the NUL (1) and "к" (2), so the text is valid UTF-8 and the control
    // character is what gets reported. "ру\xD0" instead ends in a lead byte without its
    // continuation byte.
    const struct {
        const char* name;
        std::string bytes;
        std::string word;
        F fault;
    } cases[] = {
        {"plain", "рука", "рука", F::None},
        {"cleaned", " «Лі́са», ", "ліса", F::None},
        {"a hundred letters", hundred, hundred, F::None},
        {"invalid UTF-8", "ру\xD0", "", F::NotUtf8},
        {"overlong encoding", "\xC0\xAF", "", F::NotUtf8},
        {"NUL", std::string("ру\0ка", 7), "", F::ControlCharacter},
        {"tab", "ру\tка", "", F::ControlCharacter},
        {"C1 control", "рука\xC2\x85", "", F::ControlCharacter},
        {"right-to-left override", "\u202Eакур", "", F::BidiControl},
        {"isolate", "рука\u2066", "", F::BidiControl},
        {"right-to-left mark", "\u200Fрука", "", F::BidiControl},
        {"101 letters", hundred + "я", "", F::TooLong},
        {"2,045 letters", std::string(2045, 'a'), "", F::TooLong},
        {"markup", "<b>рука</b>", "", F::NotOneWord},
        {"two words", "рука нога", "", F::NotOneWord},
        {"Latin", "hand", "", F::NotOneWord},
        {"empty", "", "", F::NotOneWord},
    };
    for (const auto& c : cases) {
        HandedWord got = handed_word(c.bytes);
        EXPECT_EQ(got.word, c.word) << c.name;
        EXPECT_EQ(got.fault, c.fault) << c.name;
    }
}

}  // namespace
}  // namespace tarvel
