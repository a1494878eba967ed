/*
 * Pins down the Unicode helpers on small inputs: decoding that never fails but substitutes U+FFFD,
 * character classes, normalisation, case and white space. The last test covers the error base
 * type, its short type name and its stack trace.
 */
#include "text/unicode.h"

#include <gtest/gtest.h>

#include "text/error.h"

using namespace tarvel;
using namespace tarvel::text;

TEST(Utf8, MalformedBytesBecomeReplacementCharacters) {
    struct Case {
        std::string in;
        std::u32string out;
    } cases[] = {
        {"a\xffz", U"a\uFFFDz"},
        {"\xe2\x82", U"\uFFFD"},                // truncated sequence: one replacement
        {"\xc0\xaf", U"\uFFFD\uFFFD"},          // overlong form
        {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
        {"ліс", U"ліс"},
        {"\xf0\x9f\x98\x80", U"\U0001F600"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.in), c.out) << c.in;
        EXPECT_TRUE(is_valid_utf8(to_valid_utf8(c.in)));
    }
    // A lone surrogate has no UTF-8 form, so it is written as EF BF BD, which is U+FFFD. The
    // literals are split because b would otherwise be read as another hex digit.
    EXPECT_EQ(encode(U"a\xD800" "b"), "a\xEF\xBF\xBD" "b");
    // Code points are counted, not visible letters: three letters and a combining acute make 4.
    EXPECT_EQ(length("ЛІ́С"), 4u);
}

TEST(Unicode, Properties) {
    EXPECT_TRUE(is_white_space(U'\u3000'));
    EXPECT_TRUE(is_white_space(U'\u00A0'));
    EXPECT_FALSE(is_white_space(U'\u200B'));
    EXPECT_TRUE(is_lowercase(U'ї'));
    EXPECT_TRUE(is_uppercase(U'Ґ'));
    EXPECT_TRUE(is_titlecase(U'\u01C5'));
    EXPECT_TRUE(is_decimal_digit(U'\u0663'));  // Arabic-Indic three
    EXPECT_FALSE(is_decimal_digit(U'²'));
    EXPECT_TRUE(is_letter(U'²'));    // superscript digits count as letters
    EXPECT_TRUE(is_letter(U'½'));
    EXPECT_FALSE(is_letter(U'_'));
    EXPECT_FALSE(is_letter(U'7'));
    EXPECT_FALSE(is_word_char(U'\u0301'));
    EXPECT_TRUE(is_word_char(U'_'));
    // is_letter is wider than is_alpha: ² passes the first and fails the second.
    EXPECT_FALSE(is_alpha(U'²'));
}

TEST(Unicode, NormalisationAndCase) {
    EXPECT_EQ(nfc("и\u0306"), "й");
    EXPECT_EQ(nfc("й"), "й");
    EXPECT_EQ(to_lower("ЛІС ҐЇ"), "ліс ґї");
    EXPECT_EQ(to_lower("İ"), "i\u0307");  // full mapping, not simple
    EXPECT_EQ(strip("\u3000 a b\u00A0\n"), "a b");
}

TEST(CleanWs, CollapsesOnlyItsOwnCharacters) {
    // Each run becomes one space, and the ends are collapsed but not trimmed.
    EXPECT_EQ(clean_ws("  a\t\r\n b\u00A0\u2009\u202Fc "), " a b c ");
    EXPECT_EQ(clean_ws("a\fb"), "a\fb");
    // U+3000 stays although is_white_space accepts it, so the two sets must not be merged.
    EXPECT_EQ(clean_ws("a\u3000b"), "a\u3000b");
    EXPECT_EQ(clean_ws(""), "");
    EXPECT_EQ(clean_ws(std::u32string_view(U"x \u2009 y")), U"x y");
}

namespace demo {
// Nested in a namespace so that the short name has a qualifier to drop.
struct Oops : tarvel::Error {
    using Error::Error;
};
}  // namespace demo

TEST(Error, TypeNameWithoutNamespaceAndTrace) {
    try {
        throw demo::Oops("bad");
    } catch (const tarvel::Error& e) {
        EXPECT_EQ(short_type_name(e), "Oops");
        EXPECT_STREQ(e.what(), "bad");
        // The real addr2line adds the source file and line of each frame.
        EXPECT_NE(e.trace().find("unicode_test.cpp:"), std::string::npos) << e.trace();
    }
    EXPECT_EQ(short_type_name(std::runtime_error("x")), "runtime_error");
}
