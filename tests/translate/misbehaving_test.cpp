// The translator against services that misbehave: answers that cannot be
// read, answers that never end or never stop, and texts longer than the free
// endpoint takes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "fake_service.h"
#include "translator_run.h"
#include "text/unicode.h"
#include "translate/engine_translator.h"

namespace tarvel {
namespace {

using testing::FakeService;
using testing::Recorded;
using testing::Reply;
using testing::deepl_echo;
using Json = nlohmann::json;


// The free endpoint's answer: "訳:" and the text asked, as one segment.
Reply free_reply(const Recorded& r) {
    std::string q = r.values("q").at(0);
    return {200, Json::array({Json::array({Json::array({"訳:" + q, q})}), nullptr, "uk"}).dump()};
}

class MisbehavingTest : public ::testing::Test {
protected:
    MisbehavingTest() {
        urls.deepl_pro_url = deepl.url("/v2/translate");
        urls.google_free_url = free.url("/translate_a/single");
        deepl.respond(deepl_echo);
        free.respond(free_reply);
    }

    std::unique_ptr<testing::TranslatorRun> make(const std::string& engine, RequestLimits limits = TRANSLATE_LIMITS) {
        return testing::translator_run(urls, path, engine, "", "d-key", limits);
    }

    FakeService deepl, free;
    EngineUrls urls;
    testing::TempDir dir;
    std::string path = dir.file("cache.json");
};

TEST_F(MisbehavingTest, UnreadableAnswerIsThatEnginesFailure) {
    std::string captcha = "<html><head><title>Перевірка</title></head><body>";
    for (int i = 0; i < 40; ++i) captcha += "<p>Підтвердьте, що ви не робот</p>";
    captcha += "</body></html>";
    // Any local program may answer in a service's place: nesting that would
    // take the parser, the writer or the destructor down, level by level.
    const std::string deep = R"({"translations": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
    struct MisbehavingCase {
        const char* what;
        std::string body;
        std::string message;
    };
    const MisbehavingCase cases[] = {
        {"captcha page", captcha, "DeepL の応答を読み取れません: JSON ではありません"},
        {"cut body", R"({"translations": [{"text": "手"}, {"te)", "DeepL の応答を読み取れません: JSON ではありません"},
        {"another shape", R"({"translations": [{"translated": "手"}]})",
         "DeepL の応答を読み取れません: \"text\" がありません"},
        {"deep nesting", deep, "DeepL の応答を読み取れません: JSON ではありません"},
    };
    for (const MisbehavingCase& c : cases) {
        std::filesystem::remove(path);
        deepl.respond(200, c.body);
        const std::string start = text::encode(text::decode(c.body).substr(0, 200));

        // The next engine of the plan takes the texts over.
        auto t = make("auto");
        EXPECT_EQ(t->translate_many({"рука"}).at("рука"), "訳:рука") << c.what;
        EXPECT_EQ(t->last_engine, Served::Free) << c.what;
        EXPECT_EQ(t->warning, "") << c.what;
        ASSERT_EQ(t->unreadable_answers.size(), 1u) << c.what;
        EXPECT_EQ(t->unreadable_answers[0].what(), c.message) << c.what;
        EXPECT_EQ(t->unreadable_answers[0].body_start(), start) << c.what;
        EXPECT_EQ(testing::read_file(path), R"({"рука": "訳:рука"})") << c.what;

        // With no engine left, the texts stay as they are and the warning says why.
        std::filesystem::remove(path);
        t->settings.engine = Engine::Deepl;
        EXPECT_EQ(t->translate_many({"нога"}).at("нога"), "нога") << c.what;
        EXPECT_EQ(t->warning, c.message) << c.what;
        EXPECT_EQ(t->unreadable_answers.size(), 1u) << c.what;
        EXPECT_EQ(testing::read_file(path), R"({"рука": "訳:рука"})") << c.what;
    }
}

TEST_F(MisbehavingTest, EndlessOrHugeAnswersAreEngineFailures) {
    EXPECT_EQ(TRANSLATE_LIMITS.deadline_s, 90);
    EXPECT_EQ(TRANSLATE_LIMITS.max_body, std::size_t{8} << 20);
    EXPECT_EQ(make("deepl")->translator.limits().deadline_s, 90);

    struct MisbehavingCase {
        const char* what;
        FakeService::Handler answer;
        std::string detail;
    };
    const MisbehavingCase cases[] = {
        // DeepL's own time-out (40 s for each wait) would let this run on.
        {"late", [](const Recorded& r) {
             std::this_thread::sleep_for(std::chrono::milliseconds(1500));
             return deepl_echo(r);
         },
         "DeepL に接続できません: deadline passed ("},
        {"huge", [](const Recorded&) {
             return Reply{200, Json{{"translations", {{{"text", std::string(100000, 'x')}}}}}.dump()};
         },
         "DeepL に接続できません: response body over 65536 bytes ("},
    };
    for (const MisbehavingCase& c : cases) {
        deepl.respond(c.answer);
        auto t = make("deepl", RequestLimits{0.5, 64 * 1024});
        EXPECT_EQ(t->translate_many({"рука"}).at("рука"), "рука") << c.what;
        // The warning is the short message; the log gets what curl said.
        EXPECT_EQ(t->warning, "DeepL に接続できません") << c.what;
        ASSERT_EQ(t->failure_details.size(), 1u) << c.what;
        EXPECT_TRUE(t->failure_details[0].starts_with(c.detail)) << t->failure_details[0];
    }
}

TEST_F(MisbehavingTest, LongTextGoesInPiecesAndIsCachedWhole) {
    // ASCII, since the loopback server takes addresses of 8 KiB at most.
    std::string text;
    for (int i = 0; text::length(text) < 7000; ++i) text += "Sentence " + std::to_string(i) + " of the forest. ";
    text.pop_back();

    auto t = make("free");
    std::string translation = t->translate_many({text}).at(text);

    auto reqs = free.requests();
    ASSERT_EQ(reqs.size(), 3u);
    std::string expected, sent;
    for (const auto& req : reqs) {
        std::string q = req.values("q").at(0);
        EXPECT_LE(text::length(q), 3000u);
        EXPECT_TRUE(q.ends_with("forest.")) << q.substr(q.size() - 20);
        expected += "訳:" + q;
        sent += (sent.empty() ? "" : " ") + q;
    }
    EXPECT_EQ(sent, text);
    EXPECT_EQ(translation, expected);
    EXPECT_EQ(*load_cache(path).find(text), expected);
    EXPECT_EQ(t->warning, "");
}

}  // namespace
}  // namespace tarvel
