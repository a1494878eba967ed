/*
 * Runs the command line tool on stored dictionary pages and checks the JSON that its parse command
 * prints, down to the order of the keys. The shape checks go from the document to its articles,
 * then through expect_item and expect_parts to the smallest fields, so a renamed, added or moved
 * key fails a test. Other tests cover links, broken UTF-8, bad arguments and the help texts. No
 * server is started; each test gives run_cli a temporary directory of its own.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/run_cli.h"

using namespace tarvel::test;
using Json = nlohmann::ordered_json;

namespace {

// The macro must expand to a string literal or something else std::string accepts. The slash at
// the end lets tests append a bare file name.
const std::string PAGES = std::string(TARVEL_TEST_DATA) + "/pages/";

// Gives the keys in printed order, because Json keeps the order of insertion. With the default
// JSON type they would come sorted, and the order checks would mean nothing.
std::vector<std::string> keys_of(const Json& j) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    return keys;
}

using Keys = std::vector<std::string>;

// ASSERT macros return from the function they stand in, so they need a void function, and a
// failure here ends only this helper; the calling test goes on.
void expect_parts(const Json& parts) {
    ASSERT_TRUE(parts.is_array());
    for (const Json& p : parts) {
        EXPECT_EQ(keys_of(p), (Keys{"kind", "text"}));
        EXPECT_TRUE(p["kind"] == "gram" || p["kind"] == "label" || p["kind"] == "head") << p;
        EXPECT_TRUE(p["text"].is_string());
    }
}

// Each kind of item has its own exact list of keys. A key added to the parser's output must be
// added here too, or the comparison fails.
void expect_item(const Json& item) {
    ASSERT_TRUE(item.is_object());
    const std::string kind = item.at("kind");
    if (kind == "def") {
        // A sense about a word form carries the form and its labels.
        if (item.contains("form")) {
            // form and form_labels come as a pair between labels and text; a sense that is not
            // about a word form leaves both out instead of giving them empty.
            EXPECT_EQ(keys_of(item), (Keys{"kind", "num", "slash", "labels", "form", "form_labels", "text"}));
            EXPECT_TRUE(item["form"].is_string());
            ASSERT_TRUE(item["form_labels"].is_array());
            for (const Json& l : item["form_labels"]) EXPECT_TRUE(l.is_string());
        } else {
            EXPECT_EQ(keys_of(item), (Keys{"kind", "num", "slash", "labels", "text"}));
        }
        EXPECT_TRUE(item["slash"].is_boolean());
        ASSERT_TRUE(item["labels"].is_array());
        for (const Json& l : item["labels"]) EXPECT_TRUE(l.is_string());
    } else if (kind == "ex") {
        EXPECT_EQ(keys_of(item), (Keys{"kind", "text", "cite"}));
    } else if (kind == "sub") {
        EXPECT_EQ(keys_of(item), (Keys{"kind", "text"}));
    } else if (kind == "xref") {
        EXPECT_EQ(keys_of(item), (Keys{"kind", "text", "num"}));
    } else if (kind == "head2") {
        EXPECT_EQ(keys_of(item), (Keys{"kind", "text", "gram", "parts"}));
        expect_parts(item["parts"]);
    } else {
        // A kind that is not listed above is a failure, so a new one cannot slip through
        // unchecked.
        ADD_FAILURE() << "unknown item kind " << kind;
    }
    // Which of these fields exist depends on the kind, so only those present are checked. num is a
    // string as well, never a JSON number.
    for (const char* text_field : {"num", "text", "cite", "gram"}) {
        if (item.contains(text_field)) {
            EXPECT_TRUE(item[text_field].is_string()) << item;
        }
    }
}

}  // namespace

TEST(CliParse, PagesGiveTheDocumentedShape) {
    TempDir home;
    struct ParseCase {
        const char* file;
        const char* word;
        const char* head;  // the headword of the word's own article
    };
    for (const ParseCase& c : {ParseCase{"dolonia.html", "долоня", "ДОЛО́НЯ"}, ParseCase{"gidnyi.html", "гідний", "ГІ́ДНИЙ"},
                          ParseCase{"lisa.html", "ліса", "ЛІ́СА"}, ParseCase{"prolitaty.html", "пролітати", "ПРОЛІТА́ТИ"}}) {
        // The checks below share their line numbers between four pages; the trace adds the file
        // name to a failure message.
        SCOPED_TRACE(c.file);
        CliResult r = run_cli({"parse", PAGES + c.file, "--word", c.word}, home.path.string());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");

        // One line, characters as themselves.
        ASSERT_FALSE(r.out.empty());
        // One newline, at the very end. The check for empty output has to come first, since on an
        // empty string npos would equal size() - 1 and this would pass.
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
        EXPECT_EQ(r.out.find("\\u"), std::string::npos);
        EXPECT_NE(r.out.find(c.head), std::string::npos);

        Json j = Json::parse(r.out);
        EXPECT_EQ(keys_of(j), (Keys{"articles", "paradigms", "links"}));
        EXPECT_TRUE(j["links"].is_object());
        ASSERT_TRUE(j["articles"].is_array());
        ASSERT_FALSE(j["articles"].empty());
        // The searched word's own article comes first. The headword carries a combining stress
        // mark, so it is compared in exactly that spelling.
        EXPECT_EQ(j["articles"][0]["head"], c.head);
        for (const Json& a : j["articles"]) {
            EXPECT_EQ(keys_of(a), (Keys{"head", "gram", "gram_parts", "items", "source"}));
            EXPECT_TRUE(a["gram"].is_string());
            EXPECT_TRUE(a["source"].is_string());
            expect_parts(a["gram_parts"]);
            ASSERT_TRUE(a["items"].is_array());
            EXPECT_FALSE(a["items"].empty());
            for (const Json& item : a["items"]) expect_item(item);
        }

        // Every page carries a word-form table.
        ASSERT_TRUE(j["paradigms"].is_array());
        ASSERT_FALSE(j["paradigms"].empty());
        for (const Json& p : j["paradigms"]) {
            EXPECT_EQ(keys_of(p), (Keys{"summary", "rows"}));
            EXPECT_TRUE(p["summary"].is_string());
            ASSERT_TRUE(p["rows"].is_array());
            for (const Json& row : p["rows"]) {
                ASSERT_TRUE(row.is_array());
                for (const Json& cell : row) EXPECT_TRUE(cell.is_string());
            }
        }
    }
}

TEST(CliParse, LinksGoFromTheirTextToTheSearchedWord) {
    TempDir home;
    CliResult r = run_cli({"parse", PAGES + "yaskravyi.html", "--word", "яскравий"}, home.path.string());
    ASSERT_EQ(r.status, 0) << r.err;
    Json links = Json::parse(r.out)["links"];
    ASSERT_TRUE(links.is_object());
    // The key is the inflected form as it stands in the text, the value the dictionary form to
    // search for. A missing link would read as null and fail the comparison.
    EXPECT_EQ(links["випромінює"], "випромінювати");
    EXPECT_EQ(links["чорним"], "чорний");
    for (const auto& [text, target] : links.items()) EXPECT_TRUE(target.is_string()) << text;
}

TEST(CliParse, WordIsOptional) {
    TempDir home;
    // The option stands before the file and uses an equals sign, while the tests above put it
    // after the file as a separate argument; both orders must work.
    CliResult r = run_cli({"parse", "--word=ліса", PAGES + "lisa.html"}, home.path.string());
    ASSERT_EQ(r.status, 0) << r.err;
    CliResult without = run_cli({"parse", PAGES + "lisa.html"}, home.path.string());
    ASSERT_EQ(without.status, 0) << without.err;
    EXPECT_FALSE(Json::parse(without.out)["articles"].empty());
}

TEST(CliParse, InvalidUtf8IsReadWithReplacement) {
    TempDir dir;
    std::string page = fixture_page("lisa.html");
    std::size_t at = page.find("Огорожа");
    ASSERT_NE(at, std::string::npos);
    // The offset is in bytes: "Ого" takes six in UTF-8, so the stray byte lands between two whole
    // letters. 0xFF never occurs in valid UTF-8.
    page.insert(at + std::string("Ого").size(), "\xff");
    dir.write("bad.html", page);

    CliResult r = run_cli({"parse", dir.file("bad.html"), "--word", "ліса"}, dir.path.string());
    ASSERT_EQ(r.status, 0) << r.err;
    // Exactly one replacement character stands for the bad byte, and the letters on both sides
    // survive.
    EXPECT_NE(r.out.find("Ого\uFFFDрожа"), std::string::npos);
    // The JSON parser rejects invalid UTF-8, so this also shows that no raw 0xFF reached the
    // output.
    EXPECT_TRUE(Json::accept(r.out));
}

TEST(CliParse, BadArgumentsExitWithTwoAndUnreadableFilesWithFour) {
    TempDir dir;
    struct ParseCase {
        std::vector<std::string> args;
        const char* in_message;
        int status;
    };
    // Status 2 is for a wrong command line, including no command or an unknown one; status 4 is
    // for a file that is missing or is really a directory.
    const ParseCase cases[] = {
        {{"parse", dir.file("missing.html")}, "missing.html", 4},
        {{"parse", dir.path.string()}, "directory", 4},
        {{"parse"}, "usage", 2},
        {{"parse", PAGES + "lisa.html", "--word"}, "--word", 2},
        {{"parse", PAGES + "lisa.html", "--bogus"}, "--bogus", 2},
        {{"parse", PAGES + "lisa.html", PAGES + "gidnyi.html"}, "usage", 2},
        {{}, "usage", 2},
        {{"frobnicate"}, "frobnicate", 2},
    };
    for (const ParseCase& c : cases) {
        CliResult r = run_cli(c.args, dir.path.string());
        EXPECT_EQ(r.status, c.status) << c.in_message;
        // Messages go to the error stream only, so a script that reads the output gets nothing on
        // failure.
        EXPECT_EQ(r.out, "") << c.in_message;
        EXPECT_NE(r.err.find(c.in_message), std::string::npos) << r.err;
    }
}

TEST(CliConventions, HelpVersionAndExitCodes) {
    TempDir home;
    struct ParseCase {
        std::vector<std::string> args;
        const char* in_out;
    };
    // Help can be asked for in three ways: help before the command's name, --help after it, or -h
    // even behind a word, in which case the help text is printed and the status is 0.
    const ParseCase cases[] = {
        {{"--help"}, "Commands:"},
        {{"-h"}, "Commands:"},
        {{"help", "lookup"}, "--max-examples N"},
        {{"lookup", "--help"}, "--max-examples N"},
        {{"lookup", "ліса", "-h"}, "--tsv"},
        {{"parse", "--help"}, "--word WORD"},
        {{"history", "--help"}, "--by count"},
        {{"help", "history"}, "--limit N"},
        {{"lookup", "--help"}, "--offline"},
    };
    for (const ParseCase& c : cases) {
        CliResult r = run_cli(c.args, home.path.string());
        EXPECT_EQ(r.status, 0) << c.in_out;
        EXPECT_NE(r.out.find(c.in_out), std::string::npos) << r.out;
        // Every help text documents the exit codes.
        EXPECT_NE(r.out.find("3  network or service failure"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }

    CliResult version = run_cli({"--version"}, home.path.string());
    EXPECT_EQ(version.status, 0);
    // The literals are joined at compile time, so TARVEL_VERSION has to be a macro for a string
    // literal.
    EXPECT_EQ(version.out, "tarvel-ja-cli " TARVEL_VERSION "\n");
}
