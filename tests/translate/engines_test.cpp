/*
 * Checks what three translation services are sent and how their answers and failures are read,
 * with local fake services in place of the real ones. The fixture points the URLs at the fakes; a
 * test sets a reply, calls one of the functions in detail, and checks the texts returned or the
 * requests recorded. Failures come as a TranslationError, whose text translation_error() collects,
 * while a status 200 with an unusable body raises MalformedResponseError. The tests of the free
 * endpoint that send several requests wait out its pauses, about 300 ms after a request.
 */
#include "translate/engines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fake_service.h"

namespace tarvel {
namespace {

using testing::FakeService;
using testing::Recorded;
using testing::Reply;
using Texts = std::vector<std::string>;

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The message of the TranslationError that `f` raises.
template <typename F>
std::string translation_error(F f) {
    try {
        f();
    } catch (const TranslationError& e) {
        // The status line gets the message alone; the detail is for the log.
        EXPECT_EQ(e.full_text().rfind(e.what(), 0), 0u);
        EXPECT_EQ(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
        return e.full_text();
    }
    ADD_FAILURE() << "no TranslationError";
    return {};
}

class EnginesTest : public ::testing::Test {
protected:
    EnginesTest() {
        urls.google_api_url = google.url("/language/translate/v2");
        urls.deepl_free_url = deepl_free.url("/v2/translate");
        urls.deepl_pro_url = deepl_pro.url("/v2/translate");
        urls.google_free_url = free.url("/translate_a/single");
    }

    // Gives an address on a port that refuses connections, so a failed connection is tested
    // without leaving the machine.
    std::string refused(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(testing::refused_port()) + path;
    }

    FakeService google, deepl_free, deepl_pro, free;
    EngineUrls urls;
    SafeSession s;
};

// The fixture overwrites these values, so a wrong default would pass the other tests; it is caught
// here.
TEST(EngineUrlsTest, DefaultToTheRealServices) {
    EngineUrls urls;
    EXPECT_EQ(urls.google_api_url, "https://translation.googleapis.com/language/translate/v2");
    EXPECT_EQ(urls.deepl_free_url, "https://api-free.deepl.com/v2/translate");
    EXPECT_EQ(urls.deepl_pro_url, "https://api.deepl.com/v2/translate");
    EXPECT_EQ(urls.google_free_url, "https://translate.googleapis.com/translate_a/single");
}

// ---- Google Cloud Translation API ----

TEST_F(EnginesTest, GoogleApiWireFormatAndUnescapedAnswers) {
    google.respond(200,
                   R"({"data": {"translations": [)"
                   R"({"translatedText": "手 &amp; 足"},)"
                   R"({"translatedText": "&#39;x&#39; &quot;y&quot; &lt;z&gt;", "detectedSourceLanguage": "uk"}]}})");

    Texts out = detail::google_api(s, "AI za/1", {"рука", "a b&c"}, urls);

    // Google's answers are HTML-unescaped, even though format=text is asked for; DeepL's below are
    // left as they come.
    EXPECT_EQ(out, (Texts{"手 & 足", "'x' \"y\" <z>"}));
    auto reqs = google.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].target, "/language/translate/v2?key=AI+za%2F1");
    // Each text is a q of its own, in the order given. The & inside a text must become %26, or it
    // would end the field early.
    EXPECT_EQ(reqs[0].body, "q=%D1%80%D1%83%D0%BA%D0%B0&q=a+b%26c&source=uk&target=ja&format=text");
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(EnginesTest, GoogleApiErrorStatuses) {
    struct EnginesCase {
        int status;
        std::string body;
        std::string message;
    };
    // Text taken from the service is cut at 200 characters, not bytes: <html> is 6, so 194 of the
    // 300 x remain, and 200 of the 250 ж, which take 400 bytes.
    const std::string html = "<html>" + repeat("x", 300) + "</html>";
    // The detail is error.message when that is a string and otherwise the whole body, as with
    // "message": 7. The hint about the key goes with a 400 whose detail mentions a key in capitals
    // or small letters; "Bad key" under 403 gets the hint for 403. A 201 counts as an error too.
    const EnginesCase cases[] = {
        {400, R"({"error": {"code": 400, "message": "API key not valid. Please pass a valid API key."}})",
         "Google API エラー 400（APIキーが正しくありません）: API key not valid. Please pass a valid API key."},
        {400, R"({"error": {"message": "Invalid KEY"}})",
         "Google API エラー 400（APIキーが正しくありません）: Invalid KEY"},
        {400, R"({"error": {"message": "Bad language pair"}})", "Google API エラー 400: Bad language pair"},
        {400, "key missing", "Google API エラー 400（APIキーが正しくありません）: key missing"},
        {403, R"({"error": {"message": "Bad key"}})",
         "Google API エラー 403（Cloud Translation API が有効になっていないか、請求先アカウントが未設定です）: Bad key"},
        {429, R"({"error": {"message": "Quota exceeded"}})",
         "Google API エラー 429（Google API の利用上限に達しました）: Quota exceeded"},
        {500, html, "Google API エラー 500: <html>" + repeat("x", 194)},
        {500, repeat("ж", 250), "Google API エラー 500: " + repeat("ж", 200)},
        {503, R"({"error": "down"})", R"(Google API エラー 503: {"error": "down"})"},
        {404, R"({"error": {"message": 7}})", R"(Google API エラー 404: {"error": {"message": 7}})"},
        {201, R"({"data": {"translations": []}})", R"(Google API エラー 201: {"data": {"translations": []}})"},
    };
    for (const EnginesCase& c : cases) {
        google.respond(c.status, c.body);
        EXPECT_EQ(translation_error([&] { detail::google_api(s, "k-123", {"рука"}, urls); }), c.message)
            << c.status << " " << c.body;
    }
}

TEST_F(EnginesTest, GoogleApiKeyIsMaskedInEveryMessage) {
    // The space, slash and plus change when the key is encoded into the URL, but "secret" stays
    // the same, so the search for it below finds the key in either form.
    const std::string key = "AIza secret/Key+1";

    urls.google_api_url = refused("/language/translate/v2");
    std::string message = translation_error([&] { detail::google_api(s, key, {"рука"}, urls); });
    EXPECT_EQ(message.rfind("Google API に接続できません: ", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("Google API に接続できません: ").size());
    EXPECT_EQ(message.find("secret"), std::string::npos) << message;

    // A service that echoes the key in its error message.
    urls = {};
    // The reset above put the real addresses back, so the fake one has to be set before the call.
    urls.google_api_url = google.url("/language/translate/v2");
    google.respond(400, R"({"error": {"message": "API key AIza secret/Key+1 is invalid"}})");
    EXPECT_EQ(translation_error([&] { detail::google_api(s, key, {"рука"}, urls); }),
              "Google API エラー 400（APIキーが正しくありません）: API key ******** is invalid");
}

TEST_F(EnginesTest, GoogleApiMalformedSuccessBodies) {
    // The last body is cut short after a whole translation. Unlike a damaged cache file, an answer
    // is not salvaged in part.
    const std::string bodies[] = {
        "not json",
        "[]",
        R"({"data": {}})",
        R"({"data": {"translations": {}}})",
        R"({"data": {"translations": [1]}})",
        R"({"data": {"translations": [{"text": "x"}]}})",
        R"({"data": {"translations": [{"translatedText": 5}]}})",
        R"({"data": {"translations": [{"translatedText": "x"})",
    };
    for (const std::string& body : bodies) {
        google.respond(200, body);
        EXPECT_THROW(detail::google_api(s, "k", {"рука"}, urls), MalformedResponseError) << body;
    }
}

// ---- DeepL ----

TEST_F(EnginesTest, DeeplWireFormatAndUnchangedAnswers) {
    deepl_free.respond(200, R"({"translations": [{"detected_source_language": "UK", "text": "手 &amp; 足"},)"
                            R"({"text": "b"}], "billed_characters": 7})");

    Texts out = detail::deepl(s, "abc:fx", {"рука", "a b"}, urls);

    EXPECT_EQ(out, (Texts{"手 &amp; 足", "b"}));
    auto reqs = deepl_free.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].target, "/v2/translate");
    EXPECT_EQ(reqs[0].header("Authorization"), "DeepL-Auth-Key abc:fx");
    EXPECT_EQ(reqs[0].body,
              "text=%D1%80%D1%83%D0%BA%D0%B0&text=a+b&source_lang=UK&target_lang=JA&context=Definitions+and+"
              "example+sentences+from+the+Ukrainian+explanatory+dictionary+SUM-11");
    EXPECT_EQ(deepl_pro.count(), 0u);
}

TEST_F(EnginesTest, DeeplHostFollowsTheKeyEnding) {
    deepl_free.respond(200, R"({"translations": [{"text": "free"}]})");
    deepl_pro.respond(200, R"({"translations": [{"text": "pro"}]})");
    struct EnginesCase {
        std::string key, host;
    };
    const EnginesCase cases[] = {{"abc:fx", "free"}, {":fx", "free"},   {"abc:FX", "pro"},
                          {"abc:fxz", "pro"}, {"a:fx:b", "pro"}, {"abc", "pro"}};
    for (const EnginesCase& c : cases) {
        // The reply names the host that gave it. The key has to end in exactly :fx, in small
        // letters; :fx alone is enough, but :fx in the middle is not.
        EXPECT_EQ(detail::deepl(s, c.key, {"x"}, urls), Texts{c.host}) << c.key;
    }
    auto pro = deepl_pro.requests();
    ASSERT_EQ(pro.size(), 4u);
    EXPECT_EQ(pro[0].header("Authorization"), "DeepL-Auth-Key abc:FX");
}

TEST_F(EnginesTest, DeeplErrorStatuses) {
    struct EnginesCase {
        int status;
        std::string message;
    };
    const EnginesCase cases[] = {
        {403, "DeepL エラー 403（APIキーが正しくありません）"},
        {456, "DeepL エラー 456（今月の文字数上限に達しました）"},
        {429, "DeepL エラー 429（短時間に使いすぎました）"},
        {500, "DeepL エラー 500"},
        {400, "DeepL エラー 400"},
        {202, "DeepL エラー 202"},
    };
    for (const EnginesCase& c : cases) {
        // pro-key does not end in :fx, so the pro host is the one called. The reply carries a
        // message, and none of the expected texts contains it.
        deepl_pro.respond(c.status, R"({"message": "the body is not read"})");
        EXPECT_EQ(translation_error([&] { detail::deepl(s, "pro-key", {"x"}, urls); }), c.message);
    }
}

TEST_F(EnginesTest, DeeplMalformedSuccessBodies) {
    const std::string bodies[] = {
        "<html></html>",
        "[]",
        "{}",
        R"({"translations": {}})",
        R"({"translations": ["a"]})",
        R"({"translations": [{"txt": "a"}]})",
        R"({"translations": [{"text": null}]})",
    };
    for (const std::string& body : bodies) {
        deepl_pro.respond(200, body);
        EXPECT_THROW(detail::deepl(s, "pro-key", {"x"}, urls), MalformedResponseError) << body;
    }
}

// ---- Google's free endpoint ----

TEST_F(EnginesTest, FreeOneWireFormat) {
    free.respond(200, R"([[["手と足", "рука нога", null, null, 10]], null, "uk"])");

    EXPECT_EQ(detail::free_one(s, "рука нога", urls), "手と足");

    auto reqs = free.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].target,
              "/translate_a/single?client=gtx&sl=uk&tl=ja&dt=t&q=%D1%80%D1%83%D0%BA%D0%B0+%D0%BD%D0%BE%D0%B3%D0%B0");
}

TEST_F(EnginesTest, FreeOneJoinsTheNonEmptySegments) {
    // Empty arrays, null and empty strings are skipped, and the rest is joined without a
    // separator, giving А. + Б.
    free.respond(200, R"([[[], ["А.", "a"], [null, "x"], ["", "y"], ["Б.", "b"]], null, "uk", null])");
    EXPECT_EQ(detail::free_one(s, "x", urls), "А.Б.");
}

// The text has 1 + 2998 + 2 = 3001 characters and no space, so it is cut after 3000 and b goes
// alone. Counted in bytes, ї would take two and the first piece would end before a. Both pieces
// are answered ok, hence okok.
TEST_F(EnginesTest, FreeOneSendsALongTextIn3000CharacterPieces) {
    free.respond(200, R"([[["ok"]]])");
    // Characters, not bytes: the first one takes two bytes.
    EXPECT_EQ(detail::free_one(s, "ї" + repeat("x", 2998) + "ab", urls), "okok");
    auto reqs = free.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].values("q"), Texts{"ї" + repeat("x", 2998) + "a"});
    EXPECT_EQ(reqs[1].values("q"), Texts{"b"});
    // Pieces are paced like separate texts.
    EXPECT_GE(reqs[1].at - reqs[0].at, std::chrono::milliseconds(290));
}

TEST(SentencePiecesTest, CutsAtSentencesThenSpacesThenAnywhere) {
    struct EnginesCase {
        const char* text;
        std::size_t max_chars;
        Texts pieces;
    };
    // The best cut is the last sentence's end within the limit, even if the piece gets short, then
    // the last space. With a limit of 10, "один два три. чотири" first reaches "один два т" and is
    // cut at the space; the rest reaches "три. чотир" and is cut after the full stop. Spaces at a
    // cut are dropped, and a rest that fits stays whole.
    const EnginesCase cases[] = {
        {"", 5, {}},
        {"Ліс.", 4, {"Ліс."}},
        {"Ліс. Гай. Бір", 9, {"Ліс. Гай.", "Бір"}},
        {"Ліс! Гай? Бір… Степ", 10, {"Ліс! Гай?", "Бір… Степ"}},
        {"Ліс.  \n Гай", 5, {"Ліс.", "Гай"}},
        // No sentence's end within reach: the last space.
        {"один два три. чотири", 10, {"один два", "три.", "чотири"}},
        // A full stop inside a word is no sentence's end.
        {"a.b c.d e", 8, {"a.b c.d", "e"}},
        {"абвгдеж", 3, {"абв", "где", "ж"}},
        {"аб вгдежз", 3, {"аб", "вгд", "ежз"}},
    };
    for (const EnginesCase& c : cases) {
        EXPECT_EQ(detail::sentence_pieces(c.text, c.max_chars), c.pieces) << c.text << " / " << c.max_chars;
    }
}

TEST_F(EnginesTest, FreeOneErrorStatuses) {
    const std::string limit =
        "無料のGoogle翻訳が回数制限に達しました。Google APIキーかDeepL APIキーを入力してください。";
    struct EnginesCase {
        int status;
        std::string message;
    };
    // 403 and 429 both give the message about the limit, and 204 is an error although HTTP counts
    // it as a success.
    const EnginesCase cases[] = {
        {403, limit}, {429, limit}, {500, "Google翻訳エラー 500"}, {404, "Google翻訳エラー 404"}, {204, "Google翻訳エラー 204"},
    };
    for (const EnginesCase& c : cases) {
        free.respond(c.status, "");
        EXPECT_EQ(translation_error([&] { detail::free_one(s, "x", urls); }), c.message);
    }
}

TEST_F(EnginesTest, FreeOneMalformedSuccessBodies) {
    // One segment with a wrong type spoils the answer even beside a good one, as in [["a"], [5]],
    // whereas a null is skipped.
    const std::string bodies[] = {
        "<html>",
        "{}",
        "[]",
        "[null]",
        R"(["x"])",
        "[[1]]",
        R"([[["a"], [5]]])",
        R"([[["a"]])",
    };
    for (const std::string& body : bodies) {
        free.respond(200, body);
        EXPECT_THROW(detail::free_one(s, "x", urls), MalformedResponseError) << body;
    }
}

TEST_F(EnginesTest, RefusedConnectionsGetTheEnginePrefix) {
    struct EnginesCase {
        std::string prefix;
        std::function<void()> call;
    };
    EngineUrls dead;
    dead.google_api_url = refused("/language/translate/v2");
    // The key "k" has no :fx ending, so this is the DeepL address called; the free one keeps its
    // default and is not used.
    dead.deepl_pro_url = refused("/v2/translate");
    dead.google_free_url = refused("/translate_a/single");
    const EnginesCase cases[] = {
        {"Google API に接続できません: ", [&] { detail::google_api(s, "k", {"x"}, dead); }},
        {"DeepL に接続できません: ", [&] { detail::deepl(s, "k", {"x"}, dead); }},
        {"Google翻訳に接続できません: ", [&] { detail::free_one(s, "x", dead); }},
        {"Google翻訳に接続できません: ", [&] { detail::google_free(s, {"x", "y"}, dead); }},
    };
    for (const EnginesCase& c : cases) {
        std::string message = translation_error(c.call);
        EXPECT_EQ(message.rfind(c.prefix, 0), 0u) << message;
        EXPECT_GT(message.size(), c.prefix.size()) << "the description is missing";
    }
}

TEST_F(EnginesTest, GoogleFreeSendsTheBatchAsLines) {
    // The segments join to three lines for three texts, so the lines are taken as the answers,
    // each with the spaces around it removed: " 足 " gives 足.
    free.respond(200, R"([[["手\n", "рука\n"], [" 足 \n", "нога\n"], ["頭", "голова"]]])");

    EXPECT_EQ(detail::google_free(s, {"рука", "нога", "голова"}, urls), (Texts{"手", "足", "頭"}));

    auto reqs = free.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].values("q"), Texts{"рука\nнога\nголова"});
}

TEST_F(EnginesTest, GoogleFreeFallsBackToOneRequestPerTextWithPauses) {
    free.respond([](const Recorded& r) {
        std::string q = r.values("q").at(0);
        // A line break marks the request that holds the batch. Its answer has two lines for three
        // texts, so the lines cannot be matched and each text is sent by itself.
        if (q.find('\n') != std::string::npos) return Reply{200, R"([[["手足\n頭"]]])"};
        return Reply{200, R"([[[" )" + q + R"(-ja "]]])"};
    });

    auto start = std::chrono::steady_clock::now();
    Texts out = detail::google_free(s, {"рука", "нога", "голова"}, urls);
    auto elapsed = std::chrono::steady_clock::now() - start;

    // Answers to single texts keep the spaces around them, unlike the lines of a batch.
    EXPECT_EQ(out, (Texts{" рука-ja ", " нога-ja ", " голова-ja "}));
    auto reqs = free.requests();
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[1].values("q"), Texts{"рука"});
    EXPECT_EQ(reqs[2].values("q"), Texts{"нога"});
    EXPECT_EQ(reqs[3].values("q"), Texts{"голова"});
    using std::chrono::milliseconds;
    EXPECT_GE(reqs[2].at - reqs[1].at, milliseconds(300));
    EXPECT_GE(reqs[3].at - reqs[2].at, milliseconds(300));
    // The pause follows the last request too.
    EXPECT_GE(elapsed, milliseconds(900));
}

TEST_F(EnginesTest, GoogleFreeStopsAtTheFirstFailure) {
    free.respond([](const Recorded& r) {
        std::string q = r.values("q").at(0);
        if (q == "нога") return Reply{429, ""};
        return Reply{200, R"([[["one line"]]])"};
    });

    EXPECT_EQ(translation_error([&] { detail::google_free(s, {"рука", "нога", "голова"}, urls); }),
              "無料のGoogle翻訳が回数制限に達しました。Google APIキーかDeepL APIキーを入力してください。");
    // The batch, рука and нога make three requests; голова is not sent after the 429, and the
    // answer for рука is given up with the error.
    EXPECT_EQ(free.count(), 3u);
}

}  // namespace
}  // namespace tarvel
