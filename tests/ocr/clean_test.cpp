// Cleaning what Tesseract read: cut words, paragraph lines, apostrophes and г/ґ.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ocr/clean.h"
#include "text/unicode.h"

namespace tarvel::ocr {
namespace {

// The name serves twice: it becomes the last part of the test's own name, so it must be unique in
// the table and hold only ASCII letters, digits and underscores, and it is what a failing case
// prints.
struct CleanCase {
    const char* name;
    std::string read;
    std::string expected;
};

// The words the program knows in these cases, in any case.
bool known(std::string_view word) {
    // Entries must be in lower case, because the word asked about is lowered before the lookup:
    // "Ганок" is found through "ганок", while an entry with a capital could never match.
    static const std::set<std::string> words{"ґанок", "ґудзик", "гарний", "будь-який", "слово", "п'ять"};
    return words.contains(text::to_lower(word));
}

// Named in test lists by the case's name, not its bytes.
void PrintTo(const CleanCase& c, std::ostream* os) { *os << c.name; }

class CleanTable : public ::testing::TestWithParam<CleanCase> {};

// Runs each row with the small word list above, so a result may depend on which words are in that
// set as well as on the text.
TEST_P(CleanTable, GivesTheTextThatWasShown) {
    EXPECT_EQ(cleaned_text(GetParam().read, known), GetParam().expected);
}

// Some rows fix the order of the steps. "га-\nнок" is first joined to "ганок", and only the whole
// word can be looked up and turned into "ґанок". A cut at a hyphen is closed unless the hyphenated
// form is a known word ("будь-який") or the parts look like a compound, as with a capital or a
// number beside the hyphen.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanTable,
    ::testing::Values(
        CleanCase{"hyphen_join", "Це сло-\nво тут\n", "Це слово тут"},
        CleanCase{"soft_hyphen_join", "сло\u00AD\nво", "слово"},
        CleanCase{"hyphen_join_then_g", "га-\nнок", "ґанок"},
        CleanCase{"known_compound_keeps_hyphen", "будь-\nякий", "будь-який"},
        CleanCase{"capital_keeps_hyphen", "Івано-\nФранківськ", "Івано-Франківськ"},
        CleanCase{"dash_is_no_cut", "слово —\nдруге", "слово — друге"},
        CleanCase{"number_keeps_hyphen", "у 1990-\nті", "у 1990-ті"},
        CleanCase{"line_join", "Перший рядок\nдругий рядок\n", "Перший рядок другий рядок"},
        CleanCase{"paragraphs_kept", "Один\nабзац\n\n\nДругий\n", "Один абзац\n\nДругий"},
        CleanCase{"spaces_and_crlf", "  а   б \r\nв\r\n", "а б в"},
        CleanCase{"nothing", " \n\n \n", ""},
        CleanCase{"left_quote_to_site_apostrophe", "п\u2018ять", "п'ять"},
        CleanCase{"backtick_to_site_apostrophe", "п`ять", "п'ять"},
        CleanCase{"double_quote_to_site_apostrophe", "м\"ята", "м'ята"},
        CleanCase{"prime_to_site_apostrophe", "м\u2032ята", "м'ята"},
        CleanCase{"right_quote_kept", "п\u2019ять", "п\u2019ять"},
        CleanCase{"modifier_apostrophe_kept", "п\u02BCять", "п\u02BCять"},
        CleanCase{"quotes_around_word_kept", "\u2018слово\u2019 \"так\"", "\u2018слово\u2019 \"так\""},
        CleanCase{"latin_apostrophe_kept", "don`t", "don`t"},
        CleanCase{"two_hyphens_a_dash", "Я не знаю -- чи так?\n-- Так.", "Я не знаю — чи так? — Так."},
        CleanCase{"hyphens_in_a_word_kept", "a--b і --x", "a--b і --x"},
        CleanCase{"bar_between_words_i", "кожухом | важкими", "кожухом і важкими"},
        CleanCase{"bar_elsewhere_kept", "a | b, 1 | 2, кінець |", "a | b, 1 | 2, кінець |"},
        CleanCase{"g_to_ge", "Старий ганок", "Старий ґанок"},
        CleanCase{"capital_g_to_ge", "Ганок", "Ґанок"},
        CleanCase{"ge_to_g", "ґарний", "гарний"},
        CleanCase{"two_letters", "гудзик", "ґудзик"},
        CleanCase{"known_word_unchanged", "гарний", "гарний"},
        CleanCase{"no_known_variant_unchanged", "гхх", "гхх"}),
    [](const ::testing::TestParamInfo<CleanCase>& info) { return std::string(info.param.name); });

// With no list to vouch for "будь-який" the hyphen is dropped as a cut, and "ганок" stays as it
// is. The apostrophe needs no list, so it is still repaired.
TEST(Clean, WithoutAWordListJoinsCutWordsAndLeavesGAlone) {
    EXPECT_EQ(cleaned_text("будь-\nякий ганок"), "будьякий ганок");
    EXPECT_EQ(cleaned_text("п\u2018ять"), "п'ять");
}

TEST(Clean, OneWordAsTheCommandLineListsIt) {
    EXPECT_EQ(cleaned_word("Ганок", known), "Ґанок");
    EXPECT_EQ(cleaned_word("п`ять", known), "п'ять");
}

TEST(Clean, AWordWithManyGLettersIsLeftAsRead) {
    int asked = 0;
    // Refusing every word keeps the search from ending early at a match, so the count shows how
    // many spellings were tried.
    const KnownWord counting = [&asked](std::string_view) {
        ++asked;
        return false;
    };
    // Each of the six letters could be г or ґ, which makes 2^6 = 64 spellings. The list must not
    // be asked even once, not merely fewer times.
    EXPECT_EQ(with_known_g(U"гггггг", counting), U"гггггг");
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(with_known_g(U"гага", counting), U"гага");
    EXPECT_EQ(asked, 4);  // the word and its three variants
}

}  // namespace
}  // namespace tarvel::ocr
