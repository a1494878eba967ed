// tarvel-ja-cli say, and the transcription in lookup's output: a loopback
// dictionary site gives the stress of words typed without it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "cli/cli_fixture.h"
#include "common/wav.h"

using namespace tarvel::test;
using Json = nlohmann::ordered_json;

namespace {

class CliSay : public CliFixture {
protected:
    void SetUp() override {
        start_servers({{"долоня", "dolonia.html"}, {"долоні", "dolonia.html"}, {"ліса", "lisa.html"}});
        write_settings(loopback_settings());
    }
};

TEST_F(CliSay, TranscriptionOfWordsWithAndWithoutTheirStress) {
    struct SayCase {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const SayCase cases[] = {
        // Written with its stress: nothing is asked.
        {{"доло\u0301ня", "знання\u0301"}, 0, "dɔˈlɔnʲɑ znɑˈnʲːɑ\n", ""},
        // The headword's stress, and a table form's.
        {{"долоня"}, 0, "dɔˈlɔnʲɑ\n", ""},
        {{"долоні", "--strict"}, 0, "dɔˈlɔnʲi\n", ""},
        // A word of one vowel needs no look-up.
        {{"дуб", "--strict"}, 0, "dub\n", ""},
        // Unknown to the site: said without stress, and named.
        {{"вода"}, 0, "ʋɔdɑ\n", "tarvel-ja-cli: 強勢不明: вода\n"},
        {{"--strict", "вода"}, 1, "ʋɔdɑ\n", "tarvel-ja-cli: 強勢不明: вода\n"},
    };
    for (const SayCase& c : cases) {
        std::vector<std::string> args{"say", "--ipa"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = cli(args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
    EXPECT_EQ(asked(), (std::vector<std::string>{"долоня", "долоні", "вода", "вода"}));
}

using tarvel::testing::little_endian;

TEST_F(CliSay, AWavFileOfTheWord) {
    const CliResult r = cli({"say", "долоня", "-o", home.file("долоня.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string wav = read_file(home.file("долоня.wav"));
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(little_endian(wav, 20, 2), 1u);   // PCM
    EXPECT_EQ(little_endian(wav, 22, 2), 1u);   // mono
    EXPECT_EQ(little_endian(wav, 34, 2), 16u);  // 16-bit
    const tarvel::testing::WavSound sound = tarvel::testing::wav_samples(wav);
    EXPECT_GE(sound.seconds(), 0.2);
    EXPECT_LE(sound.seconds(), 2.0);
    EXPECT_GT(sound.loud(), 100u);
}

// Without a sound device or server, one line says so and nothing hangs.
TEST_F(CliSay, NoSoundDevice) {
    const CliResult r = run_cli({"say", "доло\u0301ня"}, home.path.string(),
                                {"PULSE_SERVER=unix:/nonexistent/pulse", "ALSA_CONFIG_PATH=/nonexistent/alsa.conf",
                                 "AUDIODEV=/nonexistent/dsp"});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("tarvel-ja-cli: 音声を出力できません: "), std::string::npos) << r.err;
}

TEST_F(CliSay, UsageErrors) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"say"}, {"say", "--loud", "доло\u0301ня"}, {"say", "-o"}, {"say", "--ipa", "abc"}}) {
        EXPECT_EQ(cli(args).status, 2) << args.back();
    }
}

// lookup shows the headword's transcription as the settings say, --ipa whatever they say.
TEST_F(CliSay, LookupShowsTheTranscription) {
    const std::string ipa = "ЛІ́СА [ˈlʲisɑ]";
    EXPECT_NE(cli({"lookup", "ліса", "--no-examples"}).out.find(ipa), std::string::npos);
    Json conf = loopback_settings();
    conf["show_ipa"] = false;
    write_settings(conf);
    EXPECT_EQ(cli({"lookup", "ліса", "--no-examples"}).out.find(ipa), std::string::npos);
    EXPECT_NE(cli({"lookup", "ліса", "--no-examples", "--ipa"}).out.find(ipa), std::string::npos);
    const Json rows = Json::parse(cli({"lookup", "ліса", "--no-examples", "--ipa", "--json"}).out);
    EXPECT_EQ(rows[0]["spans"][1], (Json{{"kind", "ipa"}, {"text", " [ˈlʲisɑ]"}}));
}

}  // namespace
