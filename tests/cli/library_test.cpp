// The learner's own library from the command line: stars, the history by
// dictionary form, search in what was read, an old library brought up to
// date, and the starred words exported.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "cli/cli_fixture.h"
#include "common/fake_free_endpoint.h"
#include "common/raw_sqlite.h"
#include "common/servers.h"
#include "common/tiny_dictionary.h"
#include "parse/page.h"
#include "view/view.h"

using namespace tarvel::test;
using tarvel::testing::fake_free_endpoint;
using Json = nlohmann::ordered_json;

namespace {

// The translation of a page's first sense, keyed as it is sent.
std::pair<std::string, std::string> first_sense(const std::string& file, const std::string& word, std::string ja) {
    // at(0) throws when the fixture yields no article or no item, so a broken page stops the test
    // here instead of giving a key that matches nothing.
    const tarvel::Article article = tarvel::read_page(fixture_page(file), word).articles.at(0);
    // The key is made by sense_for_mt, as the text to be sent is: the endpoint finds the given
    // translation only when the two are the same string.
    return {tarvel::sense_for_mt(article.items.at(0).text), std::move(ja)};
}

// The site knows three words and answers others with 404. Two senses have a fixed translation, so
// that the searches can expect exact Japanese; other texts get the endpoint's own fake. The small
// dictionary is written into the home folder and named in the settings, and the tests rely on it
// to lead "пролітає" to "пролітати".
class CliLibrary : public CliFixture {
protected:
    void SetUp() override {
        start_servers({{"ліса", "lisa.html"}, {"долоня", "dolonia.html"}, {"пролітати", "prolitaty.html"}}, {},
                      {first_sense("dolonia.html", "долоня", "手のひら。手の内側"),
                       first_sense("lisa.html", "ліса", "柴で編んだ垣根")});
        tarvel::testing::write_tiny_dictionary(home, "hunspell");
        nlohmann::json conf = loopback_settings();
        conf["hunspell_dir"] = home.file("hunspell");
        conf["export_interval_s"] = 0;
        write_settings(conf);
    }

    // The tool makes this file itself, but not for a mere search: FindInWhatWasRead checks that it
    // is still absent after one.
    std::string library_path() const { return home.file(".local/share/tarvel-ja/library.sqlite"); }
};

// The first field of every line.
std::vector<std::string> first_fields(const std::string& out) {
    std::vector<std::string> fields;
    for (std::size_t start = 0; start < out.size();) {
        std::size_t nl = out.find('\n', start);
        // On a last line without a newline nl is npos; the length is then larger than what is
        // left, and substr cuts it at the end.
        const std::string line = out.substr(start, nl - start);
        // A line without a tab is taken whole, since find gives npos.
        fields.push_back(line.substr(0, line.find('\t')));
        // After a final newline start equals out.size() and the loop ends, so "a\tb\nc\td\n" gives
        // "a" and "c" with no empty third field.
        start = nl == std::string::npos ? out.size() : nl + 1;
    }
    return fields;
}

TEST_F(CliLibrary, StarsAndTheHistoryByDictionaryForm) {
    // Words never looked up may be starred; they are listed with the starred.
    CliResult r = cli({"star", "Пролітає", "ЛІ́СА"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Starring lowers the case and drops the stress mark, but "пролітає" stays as typed: its
    // dictionary form comes only with the look-up below.
    EXPECT_EQ(r.out, "★ пролітає\n★ ліса\n");
    r = cli({"history", "--starred"});
    // The count is 0 and the columns a look-up would fill are empty. Without --starred these words
    // do not show, as the history proper is still empty.
    EXPECT_EQ(r.out, "ліса\t0\t\t\t★\nпролітає\t0\t\t\t★\n");
    EXPECT_EQ(cli({"history"}).out, "");

    // A look-up counts under the dictionary form; the star follows it there.
    ASSERT_EQ(cli({"lookup", "пролітає"}).status, 0);
    ASSERT_EQ(cli({"lookup", "ПРОЛІТА́ТИ"}).status, 0);
    // A failed look-up ends with 1 but still enters the history, with "found" false.
    ASSERT_EQ(cli({"lookup", "немає"}).status, 1);
    r = cli({"history", "--json", "--by", "count"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json list = Json::parse(r.out);
    // Two spellings of one verb and one missing word make two entries, not three. By count the
    // verb comes first, 2 against 1.
    ASSERT_EQ(list.size(), 2u) << r.out;
    const Json& flies = list[0];
    EXPECT_EQ(flies["word"], "пролітати");
    EXPECT_EQ(flies["count"], 2);
    EXPECT_EQ(flies["found"], true);
    // The star was put on "пролітає" and is now found on "пролітати".
    EXPECT_EQ(flies["starred"], true);
    // The spellings typed, most used first, then latest first.
    EXPECT_EQ(flies["forms"], Json::parse(R"([{"form": "пролітати", "count": 1}, {"form": "пролітає", "count": 1}])"));
    EXPECT_TRUE(flies["first"].get<std::string>().ends_with("Z"));
    EXPECT_EQ(list[1]["word"], "немає");
    EXPECT_EQ(list[1]["found"], false);
    EXPECT_EQ(list[1]["starred"], false);
    // The order of the keys is part of the output's form. It can be checked because Json is
    // ordered_json, which keeps the order read; plain nlohmann::json would sort the names.
    const std::vector<std::string> keys{"word", "count", "first", "last", "found", "starred", "forms", "headwords"};
    std::vector<std::string> names;
    for (const auto& [name, value] : flies.items()) names.push_back(name);
    EXPECT_EQ(names, keys);

    r = cli({"history", "--starred", "--json"});
    const Json starred = Json::parse(r.out);
    ASSERT_EQ(starred.size(), 2u) << r.out;
    EXPECT_EQ(starred[0]["word"], "пролітати");
    EXPECT_EQ(starred[1]["word"], "ліса");
    EXPECT_EQ(starred[1]["count"], 0);
    // JSON says null where the tab-separated line has an empty column.
    EXPECT_TRUE(starred[1]["first"].is_null());
    // The tab-separated lines end in the star.
    r = cli({"history"});
    // Without --by count the latest look-up leads, so "немає" now stands before the verb with its
    // two look-ups.
    EXPECT_EQ(first_fields(r.out), (std::vector<std::string>{"немає", "пролітати"}));
    EXPECT_TRUE(r.out.ends_with("\t★\n")) << r.out;

    r = cli({"unstar", "ПРОЛІТА́ТИ", "рука"});
    // "рука" has no star and brings status 1, yet the other word of the same command loses its
    // own.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "☆ пролітати\n");
    EXPECT_NE(r.err.find("рука has no star"), std::string::npos) << r.err;
    EXPECT_EQ(cli({"history", "--starred"}).out, "ліса\t0\t\t\t★\n");

    // In order: no word, a blank word, an option the command does not have, a value given to a
    // switch.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"star"}, {"unstar", " "}, {"star", "--all"}, {"history", "--starred=yes"}}) {
        EXPECT_EQ(cli(args).status, 2) << args[0];
    }
}

TEST_F(CliLibrary, FindInWhatWasRead) {
    // Nothing read yet: nothing found, and no library made for it.
    CliResult none = cli({"find", "ліса"});
    EXPECT_EQ(none.status, 1) << none.err;
    // A search only reads, so it must not leave a new library behind.
    EXPECT_FALSE(std::filesystem::exists(library_path()));

    // These look-ups put the three articles and their translations into the library, which is what
    // the searches below go through.
    for (const char* word : {"ліса", "долоня", "пролітати"}) ASSERT_EQ(cli({"lookup", word}).status, 0);
    // A line of output is the headword, the sense's number or nothing, and the text with the match
    // in 【】. "лі́сою" and "ЛІСОЮ" must give the same line, as neither stress mark nor case matters
    // in a query. "手" shows that a repeated match is marked both times. The last three queries are
    // found nowhere: status 1 and no output.
    const struct {
        const char* query;
        int status;
        const char* out;
    } cases[] = {
        {"хворосту", 0, "ЛІ́СА\t\tОгорожа, сплетена з 【хворосту】.\n"},
        {"лі́сою", 0,
         "ЛІ́СА\t\tПолагодив [Чіпка] хату, давай погріб обчищати та оброблювати; новою 【лісою】 усадьбу обплітати\n"},
        {"ЛІСОЮ", 0,
         "ЛІ́СА\t\tПолагодив [Чіпка] хату, давай погріб обчищати та оброблювати; новою 【лісою】 усадьбу обплітати\n"},
        {"журавлі", 0, "ПРОЛІТА́ТИ\t1\tВисоко в небі пролітали з курликанням 【журавлі】\n"},
        {"手のひら", 0, "ДОЛО́НЯ\t\t【手のひら】。手の内側\n"},
        {"垣根", 0, "ЛІ́СА\t\t柴で編んだ【垣根】\n"},
        {"手", 0, "ДОЛО́НЯ\t\t【手】のひら。【手】の内側\n"},
        {"абракадабра", 1, ""},
        {"象", 1, ""},
        {"存在しない", 1, ""},
    };
    for (const auto& c : cases) {
        CliResult r = cli({"find", c.query});
        EXPECT_EQ(r.status, c.status) << c.query << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.query;
    }

    // Every translation the stand-in made begins with "訳:": all three articles.
    EXPECT_EQ(first_fields(cli({"find", "訳:"}).out).size(), 3u);
    // A limit of 1 cuts the three to one, while 0 below means no limit. The two calls also cover
    // both ways to write the value, and the option before as well as after the query.
    EXPECT_EQ(first_fields(cli({"find", "訳:", "--limit", "1"}).out).size(), 1u);
    EXPECT_EQ(first_fields(cli({"find", "--limit=0", "訳:"}).out).size(), 3u);

    CliResult json = cli({"find", "журавлі", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    // The parts joined in order give the sentence without marks, and "match" tells which of them
    // the snippet puts in 【】.
    EXPECT_EQ(Json::parse(json.out),
              Json::parse(R"([{"word": "пролітати", "headword": "ПРОЛІТА́ТИ", "sense": "1", "kind": "ex",
                  "snippet": "Високо в небі пролітали з курликанням 【журавлі】",
                  "parts": [{"text": "Високо в небі пролітали з курликанням ", "match": false},
                            {"text": "журавлі", "match": true}],
                  "starred": false}])"));
    // With --json a search that finds nothing prints an empty array, so the output can still be
    // parsed.
    EXPECT_EQ(cli({"find", "[]", "--json"}).out, "[]\n");

    // In order: no query, a blank one, a limit that is no number, an option that find does not
    // have.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"find"}, {"find", "  "}, {"find", "ліса", "--limit", "x"}, {"find", "ліса", "--tsv"}}) {
        EXPECT_EQ(cli(args).status, 2) << args.back();
    }
}

TEST_F(CliLibrary, AnOldLibraryIsBroughtUpToDateAndIndexedOnFirstUse) {
    // The tool has not run yet in this home, and SQLite creates a missing file but not its
    // folders.
    std::filesystem::create_directories(home.file(".local/share/tarvel-ja"));
    const std::string path = library_path();
    std::string sql = tarvel::testing::FIRST_SCHEMA;
    // Stored under the spelling typed, as an inflected form; the update must move it to the
    // dictionary form and keep the count of 2.
    sql += "INSERT INTO words VALUES ('пролітає', 2, 1700000000000000, 1700000600000000, 1, 'ПРОЛІТА́ТИ');";
    const std::string html = fixture_page("prolitaty.html");
    // The size stored is that of the page before compression. The row has six values, and an
    // INSERT without column names must fill the whole table, so the "indexed" column queried below
    // can only come from the update.
    sql += "INSERT INTO pages VALUES ('пролітати', 'http://site/', 1700000000000000, 1700000000000000, " +
           std::to_string(html.size()) + ", " + tarvel::testing::compressed_blob(html) + ");";
    tarvel::testing::exec_sql(path, sql);

    // The first command to open the old file is what brings it up to date.
    CliResult r = cli({"history", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json list = Json::parse(r.out);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["word"], "пролітати");
    // The old count passes whole to the spelling it was stored under.
    EXPECT_EQ(list[0]["forms"], Json::parse(R"([{"form": "пролітає", "count": 2}])"));

    // The page kept before the index existed is read at the first search in it.
    r = cli({"find", "журавлі"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(first_fields(r.out), std::vector<std::string>{"ПРОЛІТА́ТИ"});
    // The search left no page unindexed, so a later one need not read this page again.
    EXPECT_EQ(tarvel::testing::query_text(path, "SELECT COUNT(*) FROM pages WHERE indexed = 0"), "0");
    // Both the update and the index work from the kept page; the site is not needed.
    EXPECT_TRUE(asked().empty());
}

TEST_F(CliLibrary, TheStarredWordsAreExported) {
    // Two commands, so that the stars have an order to check. Neither word was looked up before,
    // and the export has to ask the site for both.
    ASSERT_EQ(cli({"star", "ліса"}).status, 0);
    ASSERT_EQ(cli({"star", "долоня"}).status, 0);
    CliResult r = cli({"export", "--starred", "-o", home.file("cards.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    // Oldest star first.
    EXPECT_EQ(asked(), (std::vector<std::string>{"ліса", "долоня"}));
    const std::string cards = home.read("cards.txt");
    EXPECT_NE(cards.find("ЛІ́СА\t"), std::string::npos) << cards;
    EXPECT_NE(cards.find("ДОЛО́НЯ\t"), std::string::npos) << cards;

    // --starred is a source of its own: it excludes --history, and --since does not apply to it.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"export", "--starred", "--history", "-o", "x.txt"},
             {"export", "--starred", "--since", "2020-01-01", "-o", "x.txt"}}) {
        EXPECT_EQ(cli(args).status, 2) << args[2];
    }
}

}  // namespace
