// The "文脈" field: the sentence a word was met in, on one line, the word
// in bold as the text wrote it.
#include <gtest/gtest.h>

#include <string>

#include "app/notes.h"
#include "text/word.h"

namespace tarvel {
namespace {

// The field for the first running word of `text` written `word`.
std::string context_of(const std::string& text, const std::string& word) {
    // Words compare byte for byte, so case counts: "Долоня" is not found as "долоня". The first
    // match wins, so a case has to mean the first place its word stands in the text.
    for (const text::TextWord& w : text::split_text(text)) {
        if (w.text == word) return context_field(text, w);
    }
    // Records a failure without ending the test, so the table's loop still runs its other cases.
    ADD_FAILURE() << word << " is not a word of " << text;
    return {};
}

TEST(Context, IsTheSentenceWithTheWordInBold) {
    struct Case {
        const char* text;
        const char* word;
        const char* field;
    };
    // An ellipsis ends a sentence and so does a blank line, but a single line break becomes a
    // space. A closing » after the full stop stays with its sentence.
    const Case cases[] = {
        {"Це моя долоня. Вона тепла.", "долоня", "Це моя <b>долоня</b>."},
        {"Це моя долоня. Вона тепла!", "тепла", "Вона <b>тепла</b>!"},
        {"Чому? Не знаю… Але йду.", "знаю", "Не <b>знаю</b>…"},
        {"Я бачу\nрічку під горою.", "річку", "Я бачу <b>річку</b> під горою."},
        {"Заголовок\n\nТекст тут.", "Заголовок", "<b>Заголовок</b>"},
        {"Заголовок\r\n\r\nТекст тут.", "Текст", "<b>Текст</b> тут."},
        {"Він сказав: «Іди додому.» Потім пішов.", "додому", "Він сказав: «Іди <b>додому</b>.»"},
        {"Долоня болить", "Долоня", "<b>Долоня</b> болить"},
        {"Мама & тато — <друзі>.", "тато", "Мама &amp; <b>тато</b> — &lt;друзі&gt;."},
        {"Ми—разом.", "разом", "Ми—<b>разом</b>."},
        {"  Вода   тече.  ", "тече", "Вода <b>тече</b>."},
    };
    for (const Case& c : cases) EXPECT_EQ(context_of(c.text, c.word), c.field) << c.text;
}

TEST(Context, AVeryLongSentenceIsCutAroundTheWord) {
    std::string many;
    // "слово " is 11 bytes in UTF-8, so each side holds 2200 bytes. A field under 1000 bytes
    // therefore proves that both sides were cut.
    for (int i = 0; i < 200; ++i) many += "слово ";
    const std::string field = context_of(many + "долоня " + many + "кінець.", "долоня");
    EXPECT_TRUE(field.starts_with("…слово слово")) << field.substr(0, 40);
    EXPECT_TRUE(field.ends_with("слово…")) << field;
    EXPECT_NE(field.find(" <b>долоня</b> слово"), std::string::npos);
    EXPECT_LT(field.size(), 1000u);
}

}  // namespace
}  // namespace tarvel
