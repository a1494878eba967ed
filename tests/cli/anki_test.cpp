// tarvel-ja-cli export --anki end to end: the notes of a word list straight
// to a loopback AnkiConnect, a re-run that sends nothing twice, and Anki
// closed: the words still searched, every note waiting for the next run.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "cli/cli_fixture.h"
#include "common/fake_anki.h"
#include "common/fake_free_endpoint.h"
#include "common/servers.h"

using namespace tarvel::test;
using tarvel::testing::fake_free_endpoint;
using tarvel::testing::FakeAnki;

namespace {

class CliAnki : public CliFixture {
protected:
    void SetUp() override {
        start_servers({{"ліса", "lisa.html"}, {"коса", "kosa.html"}});
        anki.start();
        write_settings(anki.url());
        home.write("words.txt", "ліса\nнема\nкоса\n");
    }

    void write_settings(const std::string& anki_url, const std::string& key = {}) {
        nlohmann::json conf = loopback_settings();
        conf["export_interval_s"] = 0;
        conf["anki_connect_url"] = anki_url;
        conf["anki_deck"] = "Українська";
        if (!key.empty()) conf["anki_connect_key"] = key;
        CliFixture::write_settings(conf);
    }

    std::vector<std::string> stored_words() {
        std::vector<std::string> words;
        for (const auto& note : anki.stored()) words.push_back(note.fields.at("単語"));
        return words;
    }

    FakeAnki anki;
};

TEST_F(CliAnki, NotesGoToAnkiAndARerunSendsNothingTwice) {
    CliResult r = cli({"export", "--words", home.file("words.txt"), "--anki"});
    EXPECT_EQ(r.status, 1) << r.err;  // "нема" is not found
    EXPECT_EQ(stored_words(), (std::vector<std::string>{"ліса", "коса¹", "коса²", "коса³", "коса⁴"}));
    for (const auto& note : anki.stored()) EXPECT_EQ(note.deck, "Українська");
    // The same progress as a file's export, then what Anki got.
    EXPECT_NE(r.err.find("0/3  ліса\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("5 notes added to Anki, 0 there already, from 2 words"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Anki に追加しました: ліса、коса¹、коса²、коса³、коса⁴（デッキ Українська）"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("not found (1):\n  нема\n"), std::string::npos) << r.err;
    EXPECT_FALSE(home.exists("words.txt.notfound.txt"));
    EXPECT_EQ(asked(), (std::vector<std::string>{"ліса", "нема", "коса"}));
    EXPECT_EQ(anki.count("createDeck"), 1u);
    EXPECT_EQ(anki.count("createModel"), 1u);

    // Again: the words are searched, Anki is asked first, nothing is added.
    anki.forget_requests();
    home.write("found.txt", "ліса\nкоса\n");
    r = cli({"export", "--words", home.file("found.txt"), "--anki"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(anki.count("addNote"), 0u);
    EXPECT_EQ(anki.stored().size(), 5u);
    EXPECT_NE(r.err.find("Anki に既にあります: ліса、коса¹、коса²、коса³、коса⁴"), std::string::npos) << r.err;
}

TEST_F(CliAnki, AnkiClosedKeepsEveryNoteWaitingAndExitsThree) {
    const std::string url = anki.url();
    const int port = anki.server.port;
    anki.stop();
    CliResult r = cli({"export", "--words", home.file("words.txt"), "--anki"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(asked(), (std::vector<std::string>{"ліса", "нема", "коса"}));
    EXPECT_NE(r.err.find("Anki に接続できません（" + url + "）\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("5 notes wait in the library"), std::string::npos) << r.err;

    // Anki up: the waiting notes go first, then the new word's.
    FakeAnki later;
    later.start_on(port);
    home.write("more.txt", "ліса\n");
    r = cli({"export", "--words", home.file("more.txt"), "--anki"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> words;
    for (const auto& note : later.stored()) words.push_back(note.fields.at("単語"));
    EXPECT_EQ(words, (std::vector<std::string>{"ліса", "коса¹", "коса²", "коса³", "коса⁴"}));
    EXPECT_NE(r.err.find("Anki に追加しました: ліса、коса¹、коса²、коса³、коса⁴（デッキ Українська） — "
                         "Anki に既にあります: ліса"),
              std::string::npos)
        << r.err;
}

TEST_F(CliAnki, TheKeyGoesWithEveryRequestAndAnkisErrorIsSaid) {
    anki.key = "k-1";
    home.write("one.txt", "ліса\n");
    CliResult r = cli({"export", "--words", home.file("one.txt"), "--anki"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("Anki のエラー: valid api key must be provided（未送信 1 件）"), std::string::npos) << r.err;

    // With the key: the note that waited goes, and nothing goes without the key.
    write_settings(anki.url(), "k-1");
    anki.forget_requests();
    r = cli({"export", "--words", home.file("one.txt"), "--anki"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(stored_words(), std::vector<std::string>{"ліса"});
    ASSERT_FALSE(anki.requests.empty());
    for (const auto& request : anki.requests) EXPECT_EQ(request.value("key", ""), "k-1") << request;
}

// Another program on Anki's port: an answer nested 100,000 deep, then
// megabytes of error full of escapes. Neither takes the tool down or
// reaches the terminal whole; the notes wait.
TEST_F(CliAnki, HostileAnswersAreMalformedOrQuotedShortAndInert) {
    home.write("one.txt", "ліса\n");
    anki.raw["*"] = "{\"result\": null, \"error\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    CliResult r = cli({"export", "--words", home.file("one.txt"), "--anki"});
    EXPECT_EQ(r.status, 3) << r.err.substr(0, 2000);
    EXPECT_NE(r.err.find("Anki のエラー: AnkiConnect の答えを読めません（未送信 1 件）"), std::string::npos)
        << r.err.substr(0, 2000);

    anki.raw["*"] =
        nlohmann::json{{"result", nullptr}, {"error", "\x1b[2J\x1b]0;owned\x07\u202e" + std::string(3 << 20, 'e')}}
            .dump();
    r = cli({"export", "--words", home.file("one.txt"), "--anki"});
    EXPECT_EQ(r.status, 3) << r.err.substr(0, 2000);
    EXPECT_LT(r.err.size(), std::size_t{4000}) << r.err.substr(0, 2000);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.err.find('\x07'), std::string::npos);
    EXPECT_EQ(r.err.find("\u202e"), std::string::npos);
    EXPECT_NE(r.err.find("Anki のエラー: \uFFFD[2J\uFFFD]0;owned\uFFFD\uFFFDeee"), std::string::npos)
        << r.err.substr(0, 2000);
    EXPECT_LT(home.read("tarvel_ja_error.log").size(), std::size_t{64} << 10);

    // An addNote that says nothing was added: the note keeps waiting.
    anki.raw = {{"addNote", R"({"result": null, "error": null})"}};
    r = cli({"export", "--words", home.file("one.txt"), "--anki"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.err.find("Anki に追加しました"), std::string::npos) << r.err;
    EXPECT_TRUE(anki.stored().empty());

    anki.raw.clear();
    r = cli({"export", "--words", home.file("one.txt"), "--anki"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(stored_words(), std::vector<std::string>{"ліса"});
}

TEST_F(CliAnki, UsageErrors) {
    const std::string words = home.file("words.txt");
    const std::vector<std::vector<std::string>> cases{
        {"export", "--words", words, "--anki", "-o", "x.txt"},
        {"export", "--words", words, "--anki", "x.txt"},
        {"export", "--words", words, "--anki", "--format", "csv"},
        {"export", "--history", "--anki", "--output=x.txt"},
        {"export", "--words", words, "--text", words, "--anki"},
    };
    for (const auto& args : cases) {
        CliResult r = cli(args);
        EXPECT_EQ(r.status, 2) << args.back() << ": " << r.err;
    }
    EXPECT_NE(cli(cases[0]).err.find("--anki and -o exclude each other"), std::string::npos);
    EXPECT_TRUE(asked().empty());
    EXPECT_TRUE(anki.requests.empty());

    CliResult help = cli({"export", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--anki"), std::string::npos);
    EXPECT_NE(help.out.find("anki_connect_url"), std::string::npos);
}

}  // namespace

// A text's words, each with the sentence it was met in and its sound, to a
// file with the sounds beside it and to Anki with them.
TEST_F(CliAnki, TheWordsOfATextCarryTheirSentenceAndSound) {
    home.write("text.txt", "Ліса!\nКоса, коса\nдовга.");
    CliResult r = cli({"export", "--text", home.file("text.txt"), "-o", home.file("cards.txt")});
    EXPECT_EQ(r.status, 1) << r.err;  // the site has neither "косий" nor "довгий"
    // The text's dictionary forms in the order met: "коса" may be either noun or adjective.
    EXPECT_EQ(asked(), (std::vector<std::string>{"ліса", "коса", "косий", "довгий"}));
    const std::string content = home.read("cards.txt");
    EXPECT_NE(content.find("\t<b>Ліса</b>!\t[sound:tarvel-ja-ліса.wav] ["), std::string::npos) << content;
    EXPECT_NE(content.find("\t<b>Коса</b>, коса довга.\t[sound:tarvel-ja-коса¹.wav] ["), std::string::npos)
        << content;
    EXPECT_TRUE(home.read("cards.txt.media/tarvel-ja-ліса.wav").starts_with("RIFF"));
    EXPECT_NE(home.read("cards.txt.media/README.txt").find("collection.media"), std::string::npos);
    EXPECT_NE(r.err.find("5 sounds written to " + home.file("cards.txt.media") + "; copy them into Anki's "
                         "collection.media folder"),
              std::string::npos)
        << r.err;

    r = cli({"export", "--text", home.file("text.txt"), "--anki"});
    EXPECT_EQ(r.status, 1) << r.err;
    const auto stored = anki.stored();
    ASSERT_EQ(stored.size(), 5u);
    EXPECT_EQ(stored[0].fields.at("文脈"), "<b>Ліса</b>!");
    EXPECT_TRUE(stored[0].fields.at("発音").ends_with("][sound:tarvel-ja-ліса.wav]")) << stored[0].fields.at("発音");
    EXPECT_TRUE(anki.media.at("tarvel-ja-ліса.wav").starts_with("RIFF"));
    EXPECT_EQ(stored[4].fields.at("文脈"), "<b>Коса</b>, коса довга.");
}

TEST_F(CliAnki, TheStarredWordsGoToAnki) {
    ASSERT_EQ(cli({"star", "коса"}).status, 0);
    CliResult r = cli({"export", "--starred", "--anki"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(asked(), std::vector<std::string>{"коса"});
    // One note per homonym of the starred word.
    EXPECT_EQ(stored_words(), (std::vector<std::string>{"коса¹", "коса²", "коса³", "коса⁴"}));
}
