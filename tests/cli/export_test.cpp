// tarvel-ja-cli export end to end: words from a list or from the history,
// a loopback dictionary site and translation endpoint named in the settings.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "cli/cli_fixture.h"
#include "common/fake_free_endpoint.h"
#include "common/servers.h"

using namespace tarvel::test;
using tarvel::testing::fake_free_endpoint;

namespace {

// The site has pages for two words only, so another word gets a 404 and counts as not found. The
// servers must start before the settings are built, because loopback_settings() takes its URLs
// from them.
class CliExport : public CliFixture {
protected:
    void SetUp() override {
        start_servers({{"ліса", "lisa.html"}, {"долоня", "dolonia.html"}});
        nlohmann::json conf = loopback_settings();
        conf["export_interval_s"] = 0;
        write_settings(conf);
    }
};

// The search resumes one byte after each match, so overlapping matches count: "aa" is found twice
// in "aaa". An empty piece would match at each position and give s.size() + 1.
int count_of(const std::string& s, const std::string& piece) {
    int n = 0;
    for (std::size_t at = s.find(piece); at != std::string::npos; at = s.find(piece, at + 1)) ++n;
    return n;
}

TEST_F(CliExport, WordsFromAListWithProgressAndNotFoundOnes) {
    // The blank line is no word: the progress below counts to 3, not 4.
    home.write("words.txt", "ліса\nнема\n\nдолоня\n");
    CliResult r = cli({"export", "--words", home.file("words.txt"), "-o", home.file("cards.txt")});
    // One missing word is enough for status 1, though the other two were found and their cards
    // written.
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string cards = home.read("cards.txt");
    EXPECT_TRUE(cards.starts_with("#separator:tab\n")) << cards;
    EXPECT_EQ(count_of(cards, "\ttarvel-ja 名詞\n"), 2) << cards;
    EXPECT_EQ(home.read("cards.txt.notfound.txt"), "нема\n");
    // Piped, the progress is one plain line per word, then the summary.
    EXPECT_NE(r.err.find("0/3  ліса\n"), std::string::npos) << r.err;
    // From the second word on, the line ends in an estimate. The first line has none: there "ліса"
    // is followed at once by the newline.
    EXPECT_NE(r.err.find("1/3  нема  about "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\n3/3\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not found (1, listed in " + home.file("cards.txt.notfound.txt") + "):\n  нема\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(asked(), (std::vector<std::string>{"ліса", "нема", "долоня"}));

    // Run again with the output given without -o: the words written are skipped.
    r = cli({"export", "--words", home.file("words.txt"), home.file("cards.txt")});
    EXPECT_EQ(r.status, 1) << r.err;
    // asked() above emptied the site's list, so this one holds the second run alone. "нема" has no
    // card to be recognised by and is asked for again, hence status 1 once more.
    EXPECT_EQ(asked(), std::vector<std::string>{"нема"});
    EXPECT_EQ(home.read("cards.txt"), cards);
}

TEST_F(CliExport, WordsFromTheHistoryByCountAndDate) {
    // "ліса" is looked up twice and "долоня" once, which lets --min-count 2 tell them apart below.
    for (const char* word : {"ліса", "ліса", "долоня"}) ASSERT_EQ(cli({"lookup", word}).status, 0);
    // Drops the look-ups' own requests, so that the checks below see only what the exports ask
    // for.
    asked();

    // A day yet to come: no word, a file with its headers only.
    CliResult r = cli({"export", "--history", "--since", "2999-01-01", "-o", home.file("c.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(asked().empty());
    EXPECT_EQ(count_of(home.read("c.txt"), "\n"), 6);

    // Oldest first. The export's own searches leave the counts as they were.
    r = cli({"export", "--history", "--since", "2000-01-01", "-o", home.file("b.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(asked(), (std::vector<std::string>{"ліса", "долоня"}));

    // Must come after the export of both words: had that one counted as a look-up, "долоня" would
    // now stand at 2 and be exported too.
    r = cli({"export", "--history", "--min-count", "2", "--format", "csv", "-o", home.file("a.csv")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(asked(), std::vector<std::string>{"ліса"});
    const std::string csv = home.read("a.csv");
    // A field with a comma or a quote is quoted and its inner quotes are doubled, so class="sense"
    // becomes class=""sense"".
    EXPECT_TRUE(csv.starts_with("単語,見出し,文法,意味,例文,原文,語形,出典,文脈,発音,Tags\r\n"
                                "ліса,ЛІ́СА,\"и, <i>女性</i>\",\"<div class=\"\"sense\"\">"))
        << csv;
}

TEST_F(CliExport, OnATerminalTheBarIsRedrawnInPlace) {
    home.write("words.txt", "ліса\nдолоня\n");
    CliResult r = run_cli_on_terminal({"export", "--words", home.file("words.txt"), "-o", home.file("cards.txt")},
                                      home.path.string(), {"TERM=xterm"});
    EXPECT_EQ(r.status, 0) << r.out;
    // \r goes back to the first column and \x1b[K clears the line, so a shorter text leaves
    // nothing of a longer one. The bar is 24 cells wide: 0 of 2 words is 24 dots, 1 of 2 is 12
    // hashes and 12 dots.
    EXPECT_NE(r.out.find("\r\x1b[K[" + std::string(24, '.') + "] 0/2  ліса"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\r\x1b[K[" + std::string(12, '#') + std::string(12, '.') + "] 1/2  долоня  about "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\r\x1b[K[" + std::string(24, '#') + "] 2/2"), std::string::npos) << r.out;
}

TEST_F(CliExport, UsageErrors) {
    home.write("words.txt", "ліса\n");
    const std::string words = home.file("words.txt");
    // In order: no source, two sources, no output, --since without --history, a month 13, a count
    // that is no number, an unknown format, two outputs.
    const std::vector<std::vector<std::string>> cases{
        {"export", "-o", "x.txt"},
        {"export", "--words", words, "--history", "-o", "x.txt"},
        {"export", "--words", words},
        {"export", "--words", words, "--since", "2020-01-01", "-o", "x.txt"},
        {"export", "--history", "--since", "2020-13-01", "-o", "x.txt"},
        {"export", "--history", "--min-count", "many", "-o", "x.txt"},
        {"export", "--words", words, "--format", "xlsx", "-o", "x.txt"},
        {"export", "--words", words, "-o", "x.txt", "y.txt"},
    };
    for (const auto& args : cases) {
        CliResult r = cli(args);
        EXPECT_EQ(r.status, 2) << args.back() << ": " << r.err;
    }
    // The arguments are refused before a search starts, so the site hears nothing.
    EXPECT_TRUE(asked().empty());

    CliResult help = cli({"export", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("export_interval_s"), std::string::npos);
}

}  // namespace
