// Outside text as messages quote it, and JSON's depth counted before any
// parser sees it.
#include "text/shown.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/json_depth.h"

namespace tarvel::text {
namespace {

TEST(Shown, OutsideTextIsQuotedInertOnOneLineAndShort) {
    struct ShownCase {
        std::string in;
        std::string out;
    };
    const std::vector<ShownCase> cases{
        {"collection is not available", "collection is not available"},
        {"", "（理由なし）"},
        // Escape sequences, the bell, DEL and a C1 control.
        {"\x1b[2J\x1b]0;title\x07x\x7f\u0085", "\uFFFD[2J\uFFFD]0;title\uFFFDx\uFFFD\uFFFD"},
        // Marks and overrides that turn a line around.
        {"abc\u202Edcb\u2066x\u2069\u200F\u061C", "abc\uFFFDdcb\uFFFDx\uFFFD\uFFFD\uFFFD"},
        {"line\none\ttab\r", "line one tab "},
        {"\xff\xfe bytes", "\uFFFD\uFFFD bytes"},
        {"ліс 森", "ліс 森"},
        {std::string(300, 'a'), std::string(300, 'a')},
        {std::string(301, 'a'), std::string(300, 'a') + "…"},
        // Cut by characters, never inside one.
        {std::string(7 << 20, 'e'), std::string(300, 'e') + "…"},
    };
    for (const ShownCase& c : cases) EXPECT_EQ(quoted_text(c.in), c.out) << c.in.substr(0, 40);
    std::string cyrillic;
    for (int i = 0; i < 400; ++i) cyrillic += "ї";
    std::string kept;
    for (int i = 0; i < 300; ++i) kept += "ї";
    EXPECT_EQ(quoted_text(cyrillic), kept + "…");
    EXPECT_EQ(quoted_text("abcdef", 3), "abc…");
    EXPECT_EQ(printable(""), "");
    EXPECT_EQ(printable(std::string(500, 'a')), std::string(500, 'a'));
}

TEST(JsonDepth, CountsBracketsOutsideStrings) {
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    struct ShownCase {
        std::string json;
        bool too_deep;
    };
    const std::vector<ShownCase> cases{
        {"{}", false},
        {nested(64), false},
        {nested(65), true},
        {"{\"a\": " + nested(63) + "}", false},
        {"{\"a\": " + nested(64) + "}", true},
        // Brackets in strings, escaped quotes included, are text.
        {"[\"" + std::string(100, '[') + "\\\"" + std::string(100, '{') + "\"]", false},
        // Closing brackets never make room for more.
        {std::string(100, ']') + nested(64), false},
        {std::string(100000, '['), true},
        {"not json", false},
    };
    for (const ShownCase& c : cases) EXPECT_EQ(json_nests_deeper_than(c.json), c.too_deep) << c.json.substr(0, 80);
    EXPECT_FALSE(json_nests_deeper_than(nested(3), 3));
    EXPECT_TRUE(json_nests_deeper_than(nested(4), 3));
}

}  // namespace
}  // namespace tarvel::text
