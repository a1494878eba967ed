// The fixture pages against their expected JSON, in the shape that
// `tarvel-ja-cli parse` prints; the expected files were worked out by hand.
#include <gtest/gtest.h>

#include <string>

#include "cli/json.h"
#include "common/files.h"
#include "parse/page.h"

using namespace tarvel;
using tarvel::cli::Json;
using tarvel::cli::page_json;
using tarvel::testing::read_file;

TEST(WholePage, MatchesExpectedJson) {
    const struct {
        const char* name;
        const char* word;
    } pages[] = {{"gidnyi", "гідний"},       {"lisa", "ліса"},          {"dolonia", "долоня"},
                 {"prolitaty", "пролітати"}, {"yaskravyi", "яскравий"}, {"not_found", "абракадабраxyz"}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.name);
        const std::string dir = std::string(TARVEL_TEST_DATA) + "/pages/";
        const std::string html = read_file(dir + p.name + ".html");
        const std::string expected_text = read_file(dir + p.name + ".expected.json");
        ASSERT_FALSE(html.empty());
        ASSERT_FALSE(expected_text.empty());
        const Json expected = Json::parse(expected_text);
        const Json got = page_json(parse_page(html, p.word), parse_paradigms(std::string_view(html)));
        EXPECT_EQ(got.dump(1), expected.dump(1));

        // The printed JSON is the expected articles and tables plus the page's
        // word links, which the parser's own tests check.
        const PageResult one_parse = read_page(html, p.word);
        Json printed = page_json(one_parse);
        ASSERT_TRUE(printed.contains("links"));
        EXPECT_EQ(printed["links"].size(), one_parse.links.size());
        for (const auto& [text, target] : one_parse.links) EXPECT_EQ(printed["links"][text], target);
        printed.erase("links");
        EXPECT_EQ(printed, expected);
    }
}
