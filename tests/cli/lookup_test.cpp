// tarvel-ja-cli lookup end to end: a loopback dictionary site and a loopback
// free translation endpoint, reached through the settings file in HOME.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <mutex>
#include <thread>

#include "cli/cli_fixture.h"
#include "common/fake_free_endpoint.h"
#include "common/servers.h"
#include "common/tiny_dictionary.h"

using namespace tarvel::test;
using tarvel::testing::fake_free_endpoint;
using Json = nlohmann::ordered_json;

namespace {

// GoogleTest builds a new fixture object for each test, so SetUp brings up the site, the
// dictionary and the settings afresh every time. Tests look words up through lookup(), then
// compare exit status, output and messages with what the two servers saw: asked() for words
// requested from the site, free_requests for translation calls. A test that needs other conditions
// changes free_status or rewrites the settings before its next lookup.
class CliLookup : public CliFixture {
protected:
    // The servers must be running before the settings are written, because the settings hold the
    // URLs the servers hand out. The entries for ліса and пролітати serve the same page, so a
    // search for пролітати succeeds but shows the article of ліса.
    void SetUp() override {
        // "косою" is a form of both.
        site.page("коса", "kosa.html").page("косий", "kosyi.html");
        start_servers({{"ліса", "lisa.html"}, {"пролітати", "lisa.html"}},
                      [](const std::string& word, httplib::Response& res) {
                          // The whole page takes 100 × 200 ms, about 20 seconds, while a byte
                          // arrives every 200 ms. A timeout on single reads would therefore hardly
                          // fire; it takes a limit on the whole request to end it.
                          if (word == "крапля") {
                              // A page that drips: a byte now and then, for as long as anyone listens.
                              res.set_chunked_content_provider("text/html", [](std::size_t, httplib::DataSink& sink) {
                                  for (int i = 0; i < 100; ++i) {
                                      // Returning false drops the connection once the client has
                                      // gone. Without this check the handler would go on sleeping
                                      // through the rest of its 20 seconds.
                                      if (!sink.is_writable() || !sink.write("<", 1)) return false;
                                      std::this_thread::sleep_for(std::chrono::milliseconds(200));
                                  }
                                  sink.done();
                                  return true;
                              });
                          } else {
                              // Words not registered above are answered with 404 and a small page,
                              // which is how the tests get a word the site does not know.
                              res.status = 404;
                              res.set_content("<html><body>немає</body></html>", "text/html; charset=utf-8");
                          }
                      });
        tarvel::testing::write_tiny_dictionary(home, "hunspell");
        write_settings(site.base_url());
    }

    // Writes the whole settings file anew, so extras from an earlier call are lost unless passed
    // again. No API key is set, and the keyed Google URL points at port 1 of the loopback address,
    // so a stray keyed request cannot reach the real service.
    void write_settings(const std::string& base_url, Json extra = Json::object()) {
        Json conf = {{"font_size", 18},
                     {"base_url", base_url},
                     {"google_free_url", free.url("/translate_a/single")},
                     {"google_api_url", "http://127.0.0.1:1/language/translate/v2"},
                     {"hunspell_dir", home.file("hunspell")}};
        // update() replaces keys that are already there and adds the others, so extra wins over
        // the defaults above.
        conf.update(extra);
        home.write(".tarvel_ja.json", conf.dump());
    }

    CliResult lookup(std::vector<std::string> args) {
        args.insert(args.begin(), "lookup");
        return cli(args);
    }

    // The affix copies a dictionary read leaves in the cache folder.
    std::size_t affix_copies() {
        // The error_code overload matters: before any dictionary read the folder may not exist,
        // and the iterator then starts at its end and the count is 0 instead of an exception.
        std::size_t n = 0;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(home.file("cache/tarvel-ja"), ec)) {
            n += e.path().extension() == ".aff";
        }
        return n;
    }
};

// Splits at newlines without adding an empty line for a final one: "a\n\nb\n" gives "a", "" and
// "b". Empty input gives no lines.
std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t nl = s.find('\n', start);
        // With no newline left, nl is npos and the length is huge, but substr cuts it at the end
        // of the string, so an unterminated last line is kept whole.
        lines.push_back(s.substr(start, nl - start));
        start = nl == std::string::npos ? s.size() : nl + 1;
    }
    return lines;
}

// Compares whole lines, indentation included. That is how the tests tell the terminal layout, with
// its two spaces before 訳:, from the --tsv text, which has none.
bool has_line(const std::string& out, const std::string& line) {
    for (const auto& l : lines_of(out)) {
        if (l == line) return true;
    }
    return false;
}

// Whether any "select graphic rendition" sequence (ESC [ digits and ; m) occurs.
bool has_colour_codes(const std::string& s) {
    // In ESC [38;2;11;107;58m the first character that is neither a digit nor a semicolon is m, so
    // it counts. ESC [2K stops at K and the search goes on. A bare ESC [m counts too, and a
    // sequence cut off at the end of the text does not.
    for (std::size_t at = s.find("\x1b["); at != std::string::npos; at = s.find("\x1b[", at + 1)) {
        std::size_t end = s.find_first_not_of("0123456789;", at + 2);
        if (end != std::string::npos && s[end] == 'm') return true;
    }
    return false;
}

}  // namespace

// The argument has spaces around it, yet the message and the request to the site both carry the
// bare word, so the trimming happens before either.
TEST_F(CliLookup, FoundTranslatesThenAnswersFromTheCache) {
    CliResult r = lookup({"  ліса "});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "「ліса」完了（Google翻訳（無料））\n");
    EXPECT_GT(free_requests.load(), 0);
    EXPECT_EQ(asked(), (std::vector<std::string>{"ліса"}));

    // Piped output is laid out as on a terminal, without colours: headword
    // line first, Japanese senses indented, examples with their Japanese
    // underneath, then the tables with their columns aligned by spaces.
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with("ЛІ́СА")) << lines[0];
    EXPECT_TRUE(has_line(r.out, "  訳:Огорожа, сплетена з хворосту.")) << r.out;
    EXPECT_TRUE(has_line(r.out, " Орфографія (словоформи)\u3000語形変化表")) << r.out;
    EXPECT_EQ(r.out.find("\x1b["), std::string::npos);
    EXPECT_EQ(r.out.find('\t'), std::string::npos);

    // --tsv gives the view's own text, table cells separated by tabs.
    CliResult tsv = lookup({"ліса", "--tsv"});
    ASSERT_EQ(tsv.status, 0) << tsv.err;
    EXPECT_TRUE(has_line(tsv.out, "訳:Огорожа, сплетена з хворосту.")) << tsv.out;
    EXPECT_NE(tsv.out.find('\t'), std::string::npos);

    // Everything sent is now in the cache file in HOME; the same search sends nothing.
    EXPECT_NE(home.read(".tarvel_ja_cache.json").find("\"Огорожа, сплетена з хворосту.\": \"訳:Огорожа"),
              std::string::npos);
    // Only translation requests are compared. The first lookup has already raised the counter, so
    // the test checks that it stands still rather than that it is zero.
    int sent = free_requests.load();
    CliResult again = lookup({"ліса"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "「ліса」完了（保存済みの訳）\n");
    EXPECT_EQ(free_requests.load(), sent);
    EXPECT_EQ(again.out, r.out);

    // The settings file is read, never written.
    EXPECT_EQ(Json::parse(home.read(".tarvel_ja.json"))["font_size"], 18);
    EXPECT_FALSE(home.exists("tarvel_ja_error.log"));
}

TEST_F(CliLookup, JsonRows) {
    CliResult r = lookup({"ліса", "--json", "--original", "--no-examples"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The first newline is also the last character, so the whole array is on one line. Empty
    // output would satisfy this as well, since npos equals size() - 1 there, but Json::parse below
    // throws on it.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
    EXPECT_EQ(r.out.find("\\u"), std::string::npos);

    Json rows = Json::parse(r.out);
    ASSERT_TRUE(rows.is_array());
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0]["kind"], "head");
    std::vector<std::string> kinds;
    bool saw_original = false;
    for (const Json& row : rows) {
        kinds.push_back(row.at("kind"));
        std::vector<std::string> keys;
        // Json is the ordered variant, so the keys come in the order they were printed, and the
        // comparisons below fix that order as well as the names.
        for (const auto& [k, v] : row.items()) keys.push_back(k);
        if (row["kind"] == "ptable") {
            EXPECT_EQ(keys, (std::vector<std::string>{"kind", "lines"}));
            for (const Json& line : row["lines"]) {
                for (const Json& cell : line) {
                    std::vector<std::string> cell_keys;
                    for (const auto& [k, v] : cell.items()) cell_keys.push_back(k);
                    EXPECT_EQ(cell_keys, (std::vector<std::string>{"text", "kind", "raw"}));
                }
            }
            // Table rows have lines and cells instead of spans, so the span checks below do not
            // apply to them.
            continue;
        }
        EXPECT_EQ(keys, (std::vector<std::string>{"kind", "spans"}));
        for (const Json& span : row["spans"]) {
            std::vector<std::string> span_keys;
            for (const auto& [k, v] : span.items()) span_keys.push_back(k);
            EXPECT_EQ(span_keys, (std::vector<std::string>{"kind", "text"}));
        }
        // With --original the source text follows the translation as the last span. A sense with a
        // single span has nothing beside it, so it proves nothing about the option.
        if (row["kind"] == "def" && row["spans"].size() >= 2) {
            const Json& last = row["spans"].back();
            if (last["kind"] == "orig") saw_original = true;
        }
    }
    EXPECT_TRUE(saw_original);
    // The examples themselves stay with --no-examples; only the rows with their Japanese are gone,
    // as the next check shows.
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "ex"), kinds.end());
    EXPECT_EQ(std::find(kinds.begin(), kinds.end(), "ex_ja"), kinds.end());  // --no-examples
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "ptitle"), kinds.end());
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "ptable"), kinds.end());
}

TEST_F(CliLookup, NotFound) {
    CliResult r = lookup({"ябвгд"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // No window button is named.
    EXPECT_EQ(r.err, "「ябвгд」は見つかりませんでした（語形が違う可能性）\n");
    EXPECT_EQ(free_requests.load(), 0);

    // With --json a failed search still prints a valid, empty array, so a script can parse the
    // output whatever the exit status is.
    CliResult json = lookup({"ябвгд", "--json"});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out, "[]\n");
}

TEST_F(CliLookup, AWordTheSiteKnowsReadsNoDictionary) {
    ASSERT_EQ(lookup({"ліса"}).status, 0);
    EXPECT_EQ(affix_copies(), 0u);
    // A form the site does not know needs the dictionary, which is read then.
    ASSERT_EQ(lookup({"пролітає"}).status, 0);
    EXPECT_EQ(affix_copies(), 1u);
    // This word is unknown to the site too, and the count stays at one: a later lookup makes no
    // second affix copy.
    ASSERT_EQ(lookup({"рукою"}).status, 1);
    EXPECT_EQ(affix_copies(), 1u);
}

TEST_F(CliLookup, DictionaryFormsAndSuggestions) {
    CliResult r = lookup({"пролітає", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "「пролітає」→ 辞書形「пролітати」完了（Google翻訳（無料））\n");
    Json rows = Json::parse(r.out);
    ASSERT_TRUE(rows.is_array());
    // The line that links the typed form to its dictionary form comes before the article, so a
    // reader of the JSON meets it as the first row.
    EXPECT_EQ(rows.at(0), (Json{{"kind", "dictionary_form"}, {"typed", "пролітає"}, {"form", "пролітати"}}));
    EXPECT_EQ(rows.at(1)["kind"], "head");

    // Called for its side effect: it empties the list of words asked so far, so the check at the
    // end sees the requests of the misspelt search alone.
    asked();
    CliResult typo = lookup({"пролітаті"});
    EXPECT_EQ(typo.status, 1);
    EXPECT_EQ(typo.out, "");
    EXPECT_EQ(typo.err, "「пролітаті」は見つかりませんでした（語形が違う可能性） もしかして: пролітати\n");
    // The suggestion is only named in the message. The site is asked for the typed word and not
    // for пролітати, and the status stays 1.
    EXPECT_EQ(asked(), std::vector<std::string>{"пролітаті"});
}

TEST_F(CliLookup, AFormOfTwoWordsGivesEachItsLine) {
    CliResult r = lookup({"косою", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "「косою」→ 辞書形「коса」「косий」完了（Google翻訳（無料））\n");
    Json rows = Json::parse(r.out);
    Json lines = Json::array();
    // Collects the form lines wherever they stand among the rows. Only the first one's place, at
    // the very top, is checked below; the second may come later.
    for (const Json& row : rows) {
        if (row["kind"] == "dictionary_form") lines.push_back(row);
    }
    EXPECT_EQ(rows.at(0), lines.at(0));
    // The outer braces hold two objects, not pairs of a string and a value, so the JSON library
    // builds an array here, while each inner group of pairs becomes an object.
    EXPECT_EQ(lines, (Json{{{"kind", "dictionary_form"}, {"typed", "косою"}, {"form", "коса"}},
                           {{"kind", "dictionary_form"}, {"typed", "косою"}, {"form", "косий"}}}));

    // The text view draws each line as the window does.
    CliResult text = lookup({"косою", "--tsv"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(has_line(text.out, "「косою」→ коса")) << text.out;
    EXPECT_TRUE(has_line(text.out, "「косою」→ косий")) << text.out;
}

TEST_F(CliLookup, EngineFailureLeavesTextsUntranslated) {
    // The endpoint now answers with status 500. The article was still found, so the exit status is
    // 0, the failure goes to the error stream as a warning, and the senses appear in Ukrainian
    // without the 訳: mark.
    free_status = 500;
    CliResult r = lookup({"ліса"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "⚠ 一部未翻訳: Google翻訳エラー 500\n");
    EXPECT_TRUE(has_line(r.out, "  Огорожа, сплетена з хворосту.")) << r.out;
    EXPECT_EQ(r.out.find("訳:"), std::string::npos);

    // A keyed engine without its key: nothing is sent, and the tool says why.
    free_status = 200;
    // The endpoint works again, so only the missing key can stop the translation. The failed
    // requests above were counted too, hence the fresh starting value.
    int sent = free_requests.load();
    CliResult google = lookup({"ліса", "--engine", "google"});
    ASSERT_EQ(google.status, 0) << google.err;
    EXPECT_EQ(google.err, "⚠ 一部未翻訳: Google APIキーが入力されていません。\n");
    EXPECT_EQ(free_requests.load(), sent);
}

TEST_F(CliLookup, UnreachableSiteIsANetworkFailureWithALogEntry) {
    // No page of this word has been kept yet, so the lookup has nothing to fall back on and ends
    // with status 3. Once a page is kept, the same settings give status 0.
    write_settings("http://127.0.0.1:1/index.php?swrd=");
    CliResult r = lookup({"ліса"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "エラー: サイトに接続できませんでした（詳細は tarvel_ja_error.log）\n");
    std::string log = home.read("tarvel_ja_error.log");
    // A log entry opens with dashes and closes with an empty line, which keeps entries apart. The
    // searched word has an indented line of its own.
    EXPECT_TRUE(log.starts_with("--- ")) << log;
    EXPECT_NE(log.find("  word=ліса\n"), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with("\n\n"));
}

TEST_F(CliLookup, DrippingSiteEndsAtTheDeadlineOfTheSettings) {
    // One second against a page that needs about twenty: the lookup must give up while bytes are
    // still arriving, and print nothing of the partial page.
    write_settings(site.base_url(), {{"site_deadline_s", 1}});
    CliResult r = lookup({"крапля"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("時間切れ"), std::string::npos) << r.err;
}

TEST_F(CliLookup, BadOptionsExitWithTwo) {
    // The numbers -1 and 51 are both refused for --max-examples, as is text that is no number and
    // an option without its value. A word made of spaces counts as no word at all.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"ліса", "--engine", "bing"},
             {"ліса", "--max-examples", "-1"},
             {"ліса", "--max-examples", "51"},
             {"ліса", "--json", "--tsv"},
             {"ліса", "--max-examples", "x"},
             {"ліса", "--max-examples"},
             {"ліса", "--colour"},
             {"ліса", "нога"},
             {},
             {"   "},
         }) {
        CliResult r = lookup(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("usage:"), std::string::npos);
        EXPECT_EQ(r.out, "");
    }
    // Bad arguments are refused before anything is sent, so after all these runs the site has not
    // been asked once.
    EXPECT_TRUE(asked().empty());
}

TEST_F(CliLookup, ExampleLimit) {
    CliResult all = lookup({"ліса", "--json"});
    // The limit is given with an equals sign here, while the test of bad options passes it as a
    // separate argument.
    CliResult one = lookup({"ліса", "--json", "--max-examples=1"});
    ASSERT_EQ(all.status, 0);
    ASSERT_EQ(one.status, 0);
    auto count_ex = [](const std::string& out) {
        int n = 0;
        for (const Json& row : Json::parse(out)) n += row["kind"] == "ex";
        return n;
    };
    // The page has two examples after its first sense and one after each shade.
    EXPECT_EQ(count_ex(all.out), 4);
    // The limit holds for each sense or shade by itself, not for the page: the first sense drops
    // from two examples to one and the two shades keep theirs, so 1 + 1 + 1 = 3.
    EXPECT_EQ(count_ex(one.out), 3);
}

TEST_F(CliLookup, ColoursOnlyOnATerminalThatTakesThem) {
    struct LookupCase {
        const char* what;
        std::vector<std::string> env;
        bool colours;
    };
    const LookupCase cases[] = {
        {"a terminal", {"TERM=xterm-256color"}, true},
        {"NO_COLOR", {"TERM=xterm-256color", "NO_COLOR=1"}, false},
        {"a dumb terminal", {"TERM=dumb"}, false},
    };
    for (const LookupCase& c : cases) {
        // The lookup runs on a terminal here instead of a pipe, so the environment alone decides
        // between the cases.
        CliResult r = run_cli_on_terminal({"lookup", "ліса"}, home.path.string(), c.env);
        ASSERT_EQ(r.status, 0) << c.what << "\n" << r.out;
        // 38;2 followed by three numbers sets a 24-bit text colour. The check works both ways: the
        // sequence must be there in the first case and absent in the others.
        EXPECT_EQ(r.out.find("\x1b[38;2;11;107;58m") != std::string::npos, c.colours) << c.what << "\n" << r.out;
        // Wider than the check above: in the cases without colours even a bold or reset sequence
        // would fail the test.
        EXPECT_EQ(has_colour_codes(r.out), c.colours) << c.what;
        EXPECT_NE(r.out.find("訳:Огорожа, сплетена з хворосту."), std::string::npos) << c.what;
    }
}

TEST_F(CliLookup, LookupsAreRecordedAndListedByHistory) {
    // Before any search there is no library, and listing makes none.
    CliResult empty = run_cli({"history"}, home.path.string());
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, "");
    EXPECT_FALSE(home.exists(".local/share/tarvel-ja/library.sqlite"));

    ASSERT_EQ(lookup({"ліса"}).status, 0);
    // The capitals are counted under the same word, so ліса ends up with two searches. The failed
    // search after it is recorded as well, with a count of 1.
    ASSERT_EQ(lookup({"ЛІСА"}).status, 0);
    ASSERT_EQ(lookup({"ябвгд"}).status, 1);

    struct stat st {};
    ASSERT_EQ(::stat(home.file(".local/share/tarvel-ja/library.sqlite").c_str(), &st), 0);
    // The mask leaves out the file type bits of st_mode, so only the permissions are compared: the
    // user alone may read and write the file or enter its folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(home.file(".local/share/tarvel-ja").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Runs history with the given options and shortens the listing to "word:count" pairs in
    // printed order, such as "ліса:2 ябвгд:1", while checking the fields of every line on the way.
    auto words = [this](const std::vector<std::string>& args) {
        std::vector<std::string> all{"history"};
        all.insert(all.end(), args.begin(), args.end());
        CliResult r = run_cli(all, home.path.string());
        EXPECT_EQ(r.status, 0) << r.err;
        std::string out;
        for (const std::string& line : lines_of(r.out)) {
            // word, count, first, last, star
            std::vector<std::string> fields;
            std::size_t start = 0;
            // The text after the last tab is added once the loop ends. The empty star field at the
            // end of a line is thereby kept, and the count comes to five.
            for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
                fields.push_back(line.substr(start, tab - start));
            fields.push_back(line.substr(start));
            EXPECT_EQ(fields.size(), 5u) << line;
            // The times depend on when the test runs, so only the length is checked, 16
            // characters.
            EXPECT_EQ(fields.at(3).size(), std::string("2026-01-01 00:00").size()) << line;
            EXPECT_EQ(fields.back(), "") << line;
            out += (out.empty() ? "" : " ") + fields[0] + ":" + fields[1];
        }
        return out;
    };
    // Without options the order is that of --by recent: ябвгд was searched last and comes first,
    // though ліса has the higher count.
    EXPECT_EQ(words({}), "ябвгд:1 ліса:2");
    EXPECT_EQ(words({"--by", "recent"}), "ябвгд:1 ліса:2");
    EXPECT_EQ(words({"--by=count"}), "ліса:2 ябвгд:1");
    EXPECT_EQ(words({"--by", "count", "--limit", "1"}), "ліса:2");
    // A limit of 0 means no limit and not an empty list.
    EXPECT_EQ(words({"--limit=0"}), "ябвгд:1 ліса:2");

    CliResult json = run_cli({"history", "--json", "--by", "count"}, home.path.string());
    ASSERT_EQ(json.status, 0) << json.err;
    Json list = Json::parse(json.out);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["word"], "ліса");
    EXPECT_EQ(list[0]["count"], 2);
    EXPECT_EQ(list[0]["found"], true);
    EXPECT_EQ(list[0]["headwords"], Json::array({"ЛІ́СА"}));
    EXPECT_EQ(list[1]["found"], false);
    EXPECT_TRUE(list[0]["first"].get<std::string>().ends_with("Z"));
    // Both values are strings, compared as text. That follows the order in time because the year
    // comes first and the smaller units after it.
    EXPECT_LE(list[0]["first"], list[0]["last"]);

    // --tsv belongs to lookup; history refuses it like any unknown option, and it takes no word
    // either.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"history", "--by", "size"}, {"history", "--limit", "-2"}, {"history", "--limit"},
             {"history", "ліса"}, {"history", "--tsv"}}) {
        CliResult r = run_cli(args, home.path.string());
        EXPECT_EQ(r.status, 2) << args[1];
        EXPECT_NE(r.err.find("usage:"), std::string::npos);
    }
}

TEST_F(CliLookup, KeptPagesAreShownWhenTheSiteIsGoneOrNotToBeAsked) {
    // Nothing has been kept yet, so --offline has no page to show: status 1, and the site is not
    // asked even though it is running.
    CliResult none = lookup({"ліса", "--offline"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "「ліса」の保存済みのページはありません — オフライン\n");
    EXPECT_TRUE(asked().empty());

    CliResult online = lookup({"ліса"});
    ASSERT_EQ(online.status, 0) << online.err;
    const int sent = free_requests.load();

    // The site becomes unreachable for this lookup. The page kept by the online search is shown in
    // its place, with status 0 and exactly the same output.
    write_settings("http://127.0.0.1:1/index.php?swrd=");
    CliResult gone = lookup({"ліса"});
    ASSERT_EQ(gone.status, 0) << gone.err;
    // The parentheses hold text that differs from run to run, so the message is checked only up to
    // them and after them.
    EXPECT_TRUE(gone.err.starts_with("「ліса」保存済みのページ（")) << gone.err;
    EXPECT_TRUE(gone.err.ends_with("）— オフライン\n")) << gone.err;
    EXPECT_EQ(gone.out, online.out);

    write_settings(site.base_url());
    CliResult offline = lookup({"ліса", "--offline", "--json"});
    ASSERT_EQ(offline.status, 0) << offline.err;
    EXPECT_TRUE(offline.err.ends_with("— オフライン\n")) << offline.err;
    EXPECT_FALSE(Json::parse(offline.out).empty());
    // Showing kept pages sends no translation requests, and --offline does not ask the site
    // although its address is valid again. The one request below is that of the online search.
    EXPECT_EQ(free_requests.load(), sent);
    EXPECT_EQ(asked(), std::vector<std::string>{"ліса"});
    CliResult history = run_cli({"history"}, home.path.string());
    // Three searches are counted: the online one, the one with the site gone and the offline one.
    // The first attempt, which had no page to show, is not among them.
    EXPECT_TRUE(history.out.starts_with("ліса\t3\t")) << history.out;
}
