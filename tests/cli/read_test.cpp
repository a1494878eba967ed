// Reading a whole text from the command line, through the real binary: the
// preparation against the loopback site, the word list with its marks, the
// JSON with offsets, the text with its stress marks, known words, and the
// input refused.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_fixture.h"
#include "common/tiny_dictionary.h"
#include "parse/page.h"
#include "view/view.h"

using namespace tarvel::test;
using JsonValue = nlohmann::json;

namespace {

// Six running words over five different ones: ліса stands twice, once with a capital. The first
// test counts on the order, the positions and the punctuation, so a change here moves most of what
// it expects.
constexpr const char* TEXT = "Ліса й долоня.\nПролітає рукою ліса!\n";

class CliRead : public CliFixture {
protected:
    void SetUp() override {
        // The canned translation is keyed by what sense_for_mt makes of the first sense, so the
        // text comes from the parsed page. If the page gave no article, at(0) would throw and the
        // test would fail here.
        const tarvel::Article article = tarvel::read_page(fixture_page("lisa.html"), "ліса").articles.at(0);
        // й and рука have no page, which is why the first listing marks them 辞書になし.
        start_servers({{"ліса", "lisa.html"}, {"долоня", "dolonia.html"}, {"пролітати", "prolitaty.html"}}, {},
                      {{tarvel::sense_for_mt(article.items.at(0).text), "柴で編んだ垣根"}});
        tarvel::testing::write_tiny_dictionary(home, "hunspell");
        nlohmann::json conf = loopback_settings();
        conf["hunspell_dir"] = home.file("hunspell");
        conf["export_interval_s"] = 0;
        write_settings(conf);
        home.write("text.txt", TEXT);
    }
};

TEST_F(CliRead, PreparedWordsListedWithMarksThenAsJsonAndWithStress) {
    CliResult r = cli({"read", "--prepare", home.file("text.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Base forms are asked for in order of first appearance: Пролітає as пролітати, рукою as рука,
    // and ліса once for its two places.
    EXPECT_EQ(asked(), (std::vector<std::string>{"ліса", "й", "долоня", "пролітати", "рука"}));
    EXPECT_NE(r.err.find("5 / 5 語"), std::string::npos) << r.err;
    EXPECT_EQ(r.out,
              "ліса\t2\t新出\tЛіса\t柴で編んだ垣根\n"
              "й\t1\t新出\tй\t辞書になし\n"
              "долоня\t1\t新出\tдолоня\t訳:Внутрішній бік кисті руки.\n"
              "пролітати\t1\t新出\tПролітає\t訳:Летіти, переміщатися в повітрі за допомогою крил в якому-небудь "
              "напрямку, над ким-, чим-небудь, повз когось, щось і т. ін. (про птахів, комах тощо).\n"
              "рука\t1\t新出\tрукою\t辞書になし\n");
    EXPECT_NE(r.err.find("延べ 6 語・異なり 5 語・新出 5 語（既知・既出 0%）"), std::string::npos) << r.err;

    // The readings below depend on these marks, so they must be set first. Й is answered in lower
    // case.
    ASSERT_EQ(cli({"known", "ліса", "Й"}).out, "既知 ліса\n既知 й\n");
    ASSERT_EQ(cli({"star", "долоня"}).status, 0);
    r = cli({"read", "--json", home.file("text.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    const JsonValue json = JsonValue::parse(r.out);
    ASSERT_EQ(json["words"].size(), 6u);
    EXPECT_EQ(json["words"][0], JsonValue::parse(R"({"text": "Ліса", "begin": 0, "end": 4, "form": "ліса",
        "lemmas": ["ліса"], "stressed": "лі́са", "spellings": [], "mark": "既知"})"));
    EXPECT_EQ(json["words"][2]["mark"], "★");
    // Offsets count characters, line break included: 4+1+1+1+6+1+1 = 15 before Пролітає. UTF-8
    // bytes would make 26.
    EXPECT_EQ(json["words"][3]["begin"], 15);
    EXPECT_EQ(json["words"][3]["lemmas"], JsonValue::parse(R"(["пролітати"])"));
    EXPECT_EQ(json["entries"][0]["count"], 2);
    // The share is of running words, cut to a whole number: ліса twice, й and the starred долоня
    // are 4 of 6, or 66.6%. By different words it would be 3 of 5, or 60%.
    EXPECT_EQ(json["summary"]["text"], "延べ 6 語・異なり 5 語・新出 2 語（既知・既出 66%）");

    r = cli({"read", "--stress", home.file("text.txt")});
    EXPECT_EQ(r.out, "Лі\u0301са й доло\u0301ня.\nПролітає рукою лі\u0301са!\n");
    r = cli({"read", "--new", home.file("text.txt")});
    // ліса, й and долоня come earlier in the text, so a list that starts with пролітати has
    // dropped the known and the starred words.
    EXPECT_TRUE(r.out.starts_with("пролітати\t1\t新出\t")) << r.out;
    EXPECT_NE(r.out.find("\nрука\t1\t新出\tрукою\t\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ліса"), std::string::npos) << r.out;

    EXPECT_EQ(cli({"unknown", "ліса"}).out, "未知 ліса\n");
    // The call above already took the mark away, so a second one has nothing to change and ends
    // with 1.
    EXPECT_EQ(cli({"unknown", "ліса"}).status, 1);
}

TEST_F(CliRead, BadInputIsRefusedAndUsageErrorsSaid) {
    // The explicit length keeps the NUL in the string; built from the bare literal, it would end
    // after ліс.
    home.write("nul.txt", std::string("ліс\0сад", 8));
    // One byte over the limit of 1,048,576, the smallest size that is refused.
    home.write("big.txt", std::string((1 << 20) + 1, 'a'));
    home.write("bad.txt", "ліс \xFF\xFE сад");
    CliResult r = cli({"read", home.file("nul.txt")});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("NUL"), std::string::npos) << r.err;
    r = cli({"read", home.file("big.txt")});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("1,048,577 バイト、上限 1,048,576 バイト"), std::string::npos) << r.err;
    // Refused before the library is opened: not even its file is made.
    EXPECT_FALSE(std::filesystem::exists(home.file(".local/share/tarvel-ja/library.sqlite")));
    // Invalid bytes are replaced and reported, not refused. This reading succeeds, so it stays
    // after the check that no library file was made.
    r = cli({"read", home.file("bad.txt")});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("UTF-8 でない 2 バイトを U+FFFD に置き換えました"), std::string::npos) << r.err;
    EXPECT_EQ(cli({"read", "-"}).status, 1);  // no Ukrainian word
    EXPECT_EQ(cli({"read"}).status, 2);
    // The same file is read without complaint above, so the status 2 comes from giving the two
    // output options together.
    EXPECT_EQ(cli({"read", "--stress", "--json", home.file("bad.txt")}).status, 2);
    EXPECT_EQ(cli({"read", home.file("missing.txt")}).status, 4);
}

}  // namespace
