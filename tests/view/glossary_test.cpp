#include "view/glossary.h"

#include <gtest/gtest.h>

using namespace tarvel;

TEST(Glossary, TablesAreComplete) {
    EXPECT_EQ(LABEL_JA.size(), 120u);
    EXPECT_EQ(LABEL_PHRASE.size(), 15u);
    EXPECT_EQ(STAR_JA.size(), 2u);
    EXPECT_EQ(GRAM_JA.size(), 96u);

    // Keys that share a value, and the keys without a period.
    EXPECT_EQ(LABEL_JA.at("тех."), "技術");
    EXPECT_EQ(LABEL_JA.at("техн."), "技術");
    EXPECT_EQ(LABEL_JA.at("заст."), LABEL_JA.at("уст."));
    EXPECT_EQ(LABEL_JA.at("рідко"), LABEL_JA.at("зрідка"));
    for (const char* key : {"рідко", "часто", "іноді", "звичайно", "переважно", "зрідка"}) {
        EXPECT_TRUE(LABEL_JA.contains(key)) << key;
    }
    for (const char* key : {"чоловічий рід", "чоловічий", "чол. рід", "чол. р."}) {
        EXPECT_EQ(GRAM_JA.at(key), "男性") << key;
    }
    EXPECT_EQ(GRAM_JA.at("невідмінюваний"), GRAM_JA.at("незмінюваний"));
    EXPECT_EQ(STAR_JA.at("* у порівн"), "＊比較表現で");
    for (const auto& [key, value] : LABEL_JA) EXPECT_FALSE(value.empty()) << key;
}

TEST(Glossary, LabelJa) {
    struct GlossaryCase {
        const char* label;
        const char* expected;
    };
    const GlossaryCase cases[] = {
        {"розм., перен.", "口語・転義"},
        {"Розм.", "口語"},
        {"розм", "口語"},                        // period added for the lookup
        {"зрідка..", "まれに"},                   // trailing periods removed
        {"рідко.", "まれに"},                     // phrase once the period is gone
        {"і рідко", "まれに"},
        {"тільки мн.", "複数のみ"},
        {"перев. розм.", "主に口語"},
        {"перев розм.", "主に口語"},
        {"Перев.\u00a0розм., тільки мн.", "主に口語・複数のみ"},
        {"переважно", "主に"},                    // a word that merely begins like the qualifier
        {"тільки", "тільки"},                    // a qualifier needs something after it
        {"тільки абв.", "тільки абв."},
        {"перех. і неперех.", "他動詞・自動詞"},
        {"перех. і без додатка", "他動詞。補語なしでも"},
        {"розм., Абв.", "口語・Абв."},
        {"розм.,перен.", "口語・転義"},
        {" \n розм. ,\t перен. ", "口語・転義"},
        {"розм., , перен.", "口語・転義"},      // an empty piece is skipped
        {"", ""},
        {"  \t", ""},
        {",", ","},                              // nothing rendered: the label as it was
        // labels the site's articles use beyond the common ones
        {"іст., мист.", "歴史・芸術"},
        {"с. г.", "農業"},
        {"Вищ. ст.", "比較級"},
        {"перев. зменш.", "主に指小"},
        {"у знач. ім.", "名詞として"},
        {"у знач. присудк.", "述語として"},
        {"недок. і док.", "不完了体・完了体"},
        {"Док. тільки", "完了体のみ"},
        {"док. тільки.", "完了体のみ"},
        {"розм., у знач. прикм.", "口語・形容詞として"},  // a phrase as one piece of several
        {"чол.", "男性"},
        {"див.", "参照"},
        {"тільки 3 ос.", "3人称のみ"},
        {"тільки 1 і 2 ос.", "1・2人称のみ"},
        {"Тільки 3 ос", "3人称のみ"},
    };
    for (const GlossaryCase& c : cases) EXPECT_EQ(label_ja(c.label), c.expected) << c.label;
}

// Every gender and number label, in its short and long form, with and without its full stop.
TEST(Glossary, GenderAndNumberLabels) {
    struct GlossaryCase {
        const char* label;
        const char* expected;
    };
    const GlossaryCase cases[] = {
        {"ч", "男性"}, {"чол", "男性"}, {"ж", "女性"}, {"жін", "女性"}, {"с", "中性"}, {"сер", "中性"},
        {"мн", "複数"}, {"множ", "複数"}, {"одн", "単数"}, {"однин", "単数"},
    };
    for (const GlossaryCase& c : cases) {
        EXPECT_EQ(label_ja(c.label), c.expected) << c.label;
        EXPECT_EQ(label_ja(std::string(c.label) + "."), c.expected) << c.label;
    }
    // The remark "*Образно." is not the label "перен.".
    EXPECT_EQ(label_ja("перен."), "転義");
    EXPECT_NE(label_ja("перен."), STAR_JA.at("* образно"));
}

TEST(Glossary, GramJa) {
    struct GlossaryCase {
        const char* text;
        const char* expected;
    };
    const GlossaryCase cases[] = {
        {"Чоловічий  рід", "男性"},
        {"ОДНИНА", "単数"},
        {" називний\n", "主格"},
        {"чол.\u2003р.", "男性"},           // any whitespace separates words in the key
        {"  Абв\u00a0 Где ", "Абв Где"},   // unknown: collapsed and stripped, case kept
        {"Абв\u2003Где", "Абв\u2003Где"},  // ...and not turned into the lookup key
        {"", ""},
        {"Дієслово недоконаного  виду", "不完了体動詞"},
        {"нечленна форма", "短語尾形"},
        {"присвійний прикметник", "所有形容詞"},
        // a gerund is not a participle
        {"дієприслівник", "副動詞"},
        {"дієприкметник", "分詞"},
        {"теперішнього часу", "現在"},
        {"Минулого  часу", "過去"},
    };
    for (const GlossaryCase& c : cases) EXPECT_EQ(gram_ja(c.text), c.expected) << c.text;
}

TEST(Glossary, GovernmentLabels) {
    struct GlossaryCase {
        const char* label;
        bool government;
    };
    const GlossaryCase cases[] = {
        {"кого", true},
        {"чого.", true},
        {"з чим", true},
        {"під чим", true},
        {"кого-небудь", true},
        {"Кому", true},
        {"на кого — на що", true},
        {"кого, що", true},
        {"(з ким)", true},
        {"до кого і до чого", true},
        {"що або чим", true},
        {"звідки, куди", true},
        {"чиїх", true},
        {"чийого-небудь", true},
        {"на чиєму", true},
        // usage labels, and prepositions without a question word, are no government
        {"розм.", false},
        {"перев. безос.", false},
        {"з", false},
        {"з чим, розм.", false},
        {"кого-то", false},
        {"", false},
    };
    for (const GlossaryCase& c : cases) EXPECT_EQ(is_government_label(c.label), c.government) << c.label;
}
