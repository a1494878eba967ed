/*
 * Checks how texts are planned, split into batches, sent to translation services and kept in a
 * cache file. The first tests call the planning and text functions directly, with no service
 * involved. The rest use a fixture that points the translator at four fake services, whose answers
 * mark a text with "-g", "-f" or "-d", so a result shows which engine produced it. A test builds a
 * translator with make(), runs translate_many(), then compares the returned map, the warning, the
 * recorded requests and the bytes of the cache file. Since the translator gets the cache path when
 * it is made, a test must prepare the file or change the path before calling make().
 */
#include "translate/engine_translator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fake_service.h"
#include "translator_run.h"
#include "net/session.h"
#include "common/files.h"
#include "text/home.h"

namespace tarvel {
namespace {

using testing::FakeService;
using testing::read_file;
using testing::Recorded;
using testing::Reply;
using testing::deepl_echo;
using testing::write_file;
using Texts = std::vector<std::string>;
using Json = nlohmann::json;

// The message expected when the free service answers 429.
const std::string kFreeLimit =
    "無料のGoogle翻訳が回数制限に達しました。Google APIキーかDeepL APIキーを入力してください。";

// The count is of copies, not bytes: 300 copies of a Cyrillic letter are 300 characters but 600
// bytes in UTF-8, which is how the batch tests tell the two apart.
std::string repeated(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Gives "t0" to "t(n-1)". The texts are distinct, so none is dropped as a repeat, and the number
// in a text shows which batch it should have been in.
Texts numbered(int n) {
    Texts out;
    for (int i = 0; i < n; ++i) out.push_back("t" + std::to_string(i));
    return out;
}

// Draws the batches to the end and keeps just their sizes, in order.
std::vector<std::size_t> batch_sizes(Chunks c) {
    std::vector<std::size_t> sizes;
    for (const auto& batch : c) sizes.push_back(batch.size());
    return sizes;
}

// Answers in each service's shape, each text translated as itself plus a mark.
Reply google_answer(const Texts& translations) {
    // The list sits under data.translations, one object per translation. It may be shorter or
    // longer than the request, which the tests of incomplete answers use.
    Json list = Json::array();
    for (const auto& t : translations) list.push_back({{"translatedText", t}});
    return {200, Json{{"data", {{"translations", list}}}}.dump()};
}
// Answers in the order of the "q" values, because translations are matched to texts by position.
Reply google_echo(const Recorded& r) {
    Texts out;
    for (const auto& q : r.values("q")) out.push_back(q + "-g");
    return google_answer(out);
}
// The free service gets one "q" with the texts joined by line feeds, so this splits it again and
// answers one segment per line. For "a\nb" the segments are ["a-f\n", "a\n"] and ["b-f", "b"].
Reply free_echo(const Recorded& r) {
    std::string q = r.values("q").at(0);
    Json segments = Json::array();
    std::size_t start = 0;
    while (true) {
        std::size_t nl = q.find('\n', start);
        std::string line = q.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        // The last line has no line feed after it, so its segment must not gain one, or the answer
        // would seem to hold one more text.
        if (nl == std::string::npos) {
            segments.push_back({line + "-f", line});
            break;
        }
        segments.push_back({line + "-f\n", line + "\n"});
        start = nl + 1;
    }
    return {200, Json::array({segments, nullptr, "uk"}).dump()};
}

// Other tests select engines by these codes, and the position in the table matters as well as the
// content, so a reordering fails here.
TEST(EnginesTableTest, CodesAndNamesInBoxOrder) {
    ASSERT_EQ(ENGINES.size(), 4u);
    EXPECT_EQ(ENGINES[0].code, "auto");
    EXPECT_EQ(ENGINES[0].name, "自動（キーがあればAPIを使用）");
    EXPECT_EQ(ENGINES[1].code, "free");
    EXPECT_EQ(ENGINES[1].name, "Google翻訳（無料・キー不要）");
    EXPECT_EQ(ENGINES[2].code, "google");
    EXPECT_EQ(ENGINES[2].name, "Google Cloud Translation API");
    EXPECT_EQ(ENGINES[3].code, "deepl");
    EXPECT_EQ(ENGINES[3].name, "DeepL API");
}

// Codes instead of enum values let a failed comparison print readable plans.
Texts codes_of(const std::vector<Engine>& engines) {
    Texts codes;
    for (Engine e : engines) codes.emplace_back(engine_code(e));
    return codes;
}

// An empty key leaves its engine out. "auto" puts the engines with keys first, Google before
// DeepL, and ends with the free one; "free" starts with the free one and falls back to those with
// keys. "google" and "deepl" stand alone, and without their own key they raise an error even when
// the other key is present.
TEST(PlanTest, EveryEngineWithEveryKeyState) {
    const std::string no_google = "Google APIキーが入力されていません。";
    const std::string no_deepl = "DeepL APIキーが入力されていません。";
    struct TranslatorCase {
        std::string engine, google_key, deepl_key;
        Texts plan;
        std::string error;
    };
    // The "bogus" and empty codes become Engine::Auto in engine_of, so their plans equal those of
    // "auto" with the same keys.
    const TranslatorCase cases[] = {
        {"auto", "", "", {"free"}, ""},
        {"auto", "g", "", {"google", "free"}, ""},
        {"auto", "", "d", {"deepl", "free"}, ""},
        {"auto", "g", "d", {"google", "deepl", "free"}, ""},
        {"free", "", "", {"free"}, ""},
        {"free", "g", "", {"free", "google"}, ""},
        {"free", "", "d", {"free", "deepl"}, ""},
        {"free", "g", "d", {"free", "google", "deepl"}, ""},
        {"google", "", "", {}, no_google},
        {"google", "g", "", {"google"}, ""},
        {"google", "", "d", {}, no_google},
        {"google", "g", "d", {"google"}, ""},
        {"deepl", "", "", {}, no_deepl},
        {"deepl", "g", "", {}, no_deepl},
        {"deepl", "", "d", {"deepl"}, ""},
        {"deepl", "g", "d", {"deepl"}, ""},
        {"bogus", "", "", {"free"}, ""},
        {"bogus", "g", "d", {"google", "deepl", "free"}, ""},
        {"", "", "d", {"deepl", "free"}, ""},
    };
    for (const TranslatorCase& c : cases) {
        SCOPED_TRACE(c.engine + " google=" + c.google_key + " deepl=" + c.deepl_key);
        // An empty error means that a plan is expected; otherwise the plan column is not looked
        // at.
        if (c.error.empty()) {
            EXPECT_EQ(codes_of(detail::plan(testing::engine_of(c.engine), c.google_key, c.deepl_key)), c.plan);
        } else {
            // ADD_FAILURE is reached only if plan() returns normally. An exception of another type
            // is not caught here and fails the test by itself.
            try {
                detail::plan(testing::engine_of(c.engine), c.google_key, c.deepl_key);
                ADD_FAILURE() << "no TranslationError";
            } catch (const TranslationError& e) {
                EXPECT_EQ(e.what(), c.error);
            }
        }
    }
}

// A batch closes when the next text would exceed either the number of texts or the number of
// characters. The letters used take two bytes each, so counting bytes would give other sizes.
TEST(ChunksTest, BatchLimits) {
    const std::string long_text = repeated("ж", 2600);
    struct TranslatorCase {
        const char* what;
        Texts items;
        std::size_t max_items, max_chars;
        std::vector<std::size_t> sizes;
    };
    // With 300-character texts and a limit of 20000, 66 texts make 19800 and a 67th would make
    // 20100, so 70 split into 66 and 4. With 2500, eight make 2400 and ten split into 8 and 2.
    // Five texts of 500 make exactly 2500, which still fits.
    const TranslatorCase cases[] = {
        {"45 texts for deepl", Texts(45, "x"), 40, 20000, {40, 5}},
        {"300-character texts for google", Texts(70, repeated("ї", 300)), 100, 20000, {66, 4}},
        {"300-character texts for free", Texts(10, repeated("ї", 300)), 20, 2500, {8, 2}},
        {"exactly at the character limit", Texts(6, repeated("ї", 500)), 20, 2500, {5, 1}},
        {"a text over the limit stands alone", {"a", long_text, "b"}, 20, 2500, {1, 1, 1}},
        {"nothing", {}, 20, 2500, {}},
    };
    for (const TranslatorCase& c : cases) EXPECT_EQ(batch_sizes(chunks(c.items, c.max_items, c.max_chars)), c.sizes) << c.what;

    // Sizes alone would not show that the order is kept or that the long text is passed on whole,
    // so the contents are compared too.
    Texts items = {"a", long_text, "b"};
    std::vector<Texts> batches;
    for (const Texts& batch : chunks(items, 20, 2500)) batches.push_back(batch);
    EXPECT_EQ(batches, (std::vector<Texts>{{"a"}, {long_text}, {"b"}}));
}

// The five items come in pairs, so the batches hold two, two and one. Because batches are formed
// from the caller's list on demand, that list has to outlive the Chunks object.
TEST(ChunksTest, FormsEachBatchOnlyWhenAskedFor) {
    Texts items = {"a", "b", "c", "d", "e"};
    Chunks c = chunks(items, 2, 100);
    EXPECT_EQ(c.next(), (Texts{"a", "b"}));
    // Later batches are formed from the items as they are now.
    items[2] = "changed";
    EXPECT_EQ(c.next(), (Texts{"changed", "d"}));
    EXPECT_EQ(c.next(), (Texts{"e"}));
    // The end is told by nullopt and not by an empty batch.
    EXPECT_EQ(c.next(), std::nullopt);
}

// A run of whitespace is replaced by a single space only if it holds a line feed; other runs stay
// as they are, double spaces and tabs included.
TEST(FlattenTest, OnlyWhitespaceRunsWithALineFeed) {
    struct TranslatorCase {
        std::string in, out;
    };
    // The no-break space U+00A0 and the thin space U+2009 count as part of a run. The line
    // separator U+2028 and a lone carriage return do not trigger the replacement. Runs at the ends
    // become a space and are not trimmed, so "\nx\n" gives " x ".
    const TranslatorCase cases[] = {
        {"рука\n  нога", "рука нога"},
        {"a \t\n\r\n b", "a b"},
        {"a\u00A0\n\u2009b", "a b"},
        {"\nx\n", " x "},
        {"a  \t b", "a  \t b"},
        {"a\u2028b\rc", "a\u2028b\rc"},
        {"", ""},
    };
    for (const TranslatorCase& c : cases) EXPECT_EQ(detail::flatten_line_breaks(c.in), c.out) << c.in;
}

class TranslatorTest : public ::testing::Test {
protected:
    // DeepL has two addresses, each with its own fake, so a test can see which one a key selects.
    // A test may replace a default answer with respond() later, even between two calls of the same
    // translator.
    TranslatorTest() {
        urls.google_api_url = google.url("/language/translate/v2");
        urls.deepl_free_url = deepl_free.url("/v2/translate");
        urls.deepl_pro_url = deepl_pro.url("/v2/translate");
        urls.google_free_url = free.url("/translate_a/single");
        google.respond(google_echo);
        deepl_free.respond(deepl_echo);
        deepl_pro.respond(deepl_echo);
        free.respond(free_echo);
    }

    // The DeepL key comes first here but second in translator_run, so mind the order when calling
    // either. With no arguments the result is "auto" without keys, which plans the free engine
    // alone.
    std::unique_ptr<testing::TranslatorRun> make(const std::string& deepl_key = {}, const std::string& google_key = {},
                                                 const std::string& engine = "auto",
                                                 int parallel = DEFAULT_PARALLEL_REQUESTS) {
        return testing::translator_run(urls, path, engine, google_key, deepl_key, TRANSLATE_LIMITS, parallel);
    }

    // Sums the four fakes, so zero proves that nothing was sent to any of them.
    std::size_t requests() const {
        return google.count() + deepl_free.count() + deepl_pro.count() + free.count();
    }

    bool file_exists() const { return std::filesystem::exists(path); }

    FakeService google, deepl_free, deepl_pro, free;
    EngineUrls urls;
    // Must be declared before path, whose initializer calls dir.file(); members are initialized in
    // the order of declaration.
    testing::TempDir dir;
    std::string path = dir.file("cache.json");
};

// With both keys present "auto" tries Google first, so it is the Google request that shows the key
// without its tab and space.
TEST_F(TranslatorTest, KeysAreTrimmed) {
    auto t = make(" d:fx \n", "\tg ", "auto");
    t->translate_many({"a"});
    EXPECT_EQ(google.requests().at(0).values("key"), Texts{"g"});
    EXPECT_EQ(t->last_engine, Served::Google);
}

// With nothing to translate the call counts as served from the cache, and the cache file is not
// created.
TEST_F(TranslatorTest, EmptyListSendsAndWritesNothing) {
    auto t = make("d", "g");
    EXPECT_TRUE(t->translate_many({}).empty());
    EXPECT_EQ(t->last_engine, Served::Cache);
    EXPECT_EQ(t->warning, "");
    EXPECT_EQ(requests(), 0u);
    EXPECT_FALSE(file_exists());
}

// A repeated text is sent once. The empty text is answered with itself, and it is neither sent nor
// stored in the file.
TEST_F(TranslatorTest, SendsEachNewTextOnceAndWritesTheFile) {
    auto t = make("", "g-key", "google");
    TranslationMap out = t->translate_many({"рука", "", "рука"});

    EXPECT_EQ(out, (TranslationMap{{"рука", "рука-g"}, {"", ""}}));
    EXPECT_EQ(t->last_engine, Served::Google);
    EXPECT_EQ(t->warning, "");
    auto reqs = google.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].values("q"), Texts{"рука"});
    EXPECT_EQ(reqs[0].header("User-Agent"), UA);
    EXPECT_EQ(read_file(path), R"({"рука": "рука-g"})");
}

// Quotes, backslashes, tabs and control characters below U+0020 are escaped, while Japanese and
// Cyrillic letters, U+2028 and U+007F are written as they are. Entries keep the order in which the
// texts were given.
TEST_F(TranslatorTest, CacheFileFormat) {
    google.respond([](const Recorded&) {
        return google_answer({"手", "「やあ」と言う", "逆\\斜線", "タブ\t", "\x1f", "\u2028\x7f"});
    });
    auto t = make("", "g", "google");
    t->translate_many({"рука", "say \"hi\"", "back\\slash", "tab\there", "ctl\x01", "ls"});

    EXPECT_EQ(read_file(path),
              R"({"рука": "手", "say \"hi\"": "「やあ」と言う", "back\\slash": "逆\\斜線", )"
              R"("tab\there": "タブ\t", "ctl\u0001": "\u001f", "ls": ")"
              "\u2028\x7f"
              R"("})");
    // No temporary file may stay beside the cache after a save.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

// Since the free engine joins texts with line feeds, a line feed inside a text would look like a
// border between two texts. The caller still finds the answer under the original text, and the
// cache uses that same key.
TEST_F(TranslatorTest, LineBreaksAreFlattenedForSendingButKeptAsKeys) {
    auto t = make("", "", "free");
    TranslationMap out = t->translate_many({"рука\n  нога"});

    EXPECT_EQ(out.at("рука\n  нога"), "рука нога-f");
    ASSERT_EQ(free.count(), 1u);
    EXPECT_EQ(free.requests()[0].values("q"), Texts{"рука нога"});
    EXPECT_EQ(read_file(path), R"({"рука\n  нога": "рука нога-f"})");
}

TEST_F(TranslatorTest, CacheServesLaterCallsAndOtherInstances) {
    auto first = make("", "g", "google");
    first->translate_many({"a", "b"});
    ASSERT_EQ(google.count(), 1u);

    // Made after the first one has saved, so it reads both entries from the file and sends
    // nothing.
    auto second = make("", "g", "google");
    EXPECT_EQ(second->translate_many({"b", "a"}), (TranslationMap{{"a", "a-g"}, {"b", "b-g"}}));
    EXPECT_EQ(second->last_engine, Served::Cache);
    EXPECT_EQ(google.count(), 1u);

    // A call with nothing to send leaves the file alone.
    std::filesystem::remove(path);
    EXPECT_EQ(first->translate_many({"a"}).at("a"), "a-g");
    EXPECT_EQ(first->last_engine, Served::Cache);
    EXPECT_FALSE(file_exists());

    // Any engine's translations serve every engine.
    second->settings.engine = Engine::Free;
    second->translate_many({"a", "c"});
    EXPECT_EQ(free.requests().at(0).values("q"), Texts{"c"});
    // The file was removed above, so "a" and "b" return to it from the memory of the second
    // translator.
    EXPECT_EQ(read_file(path), R"({"a": "a-g", "b": "b-g", "c": "c-f"})");
}

// Entries read from the file keep their place, "b" before "a", and new ones are appended. Only the
// unknown text is sent.
TEST_F(TranslatorTest, NewEntriesFollowThoseReadFromTheFile) {
    write_file(path, R"({"b": "B", "a": "A"})");
    auto t = make("", "g", "google");
    EXPECT_EQ(t->translate_many({"c", "a"}), (TranslationMap{{"c", "c-g"}, {"a", "A"}}));
    EXPECT_EQ(google.requests().at(0).values("q"), Texts{"c"});
    EXPECT_EQ(read_file(path), R"({"b": "B", "a": "A", "c": "c-g"})");
}

TEST_F(TranslatorTest, MissingKeySendsNothingButWritesTheFile) {
    struct TranslatorCase {
        std::string engine, deepl_key, google_key, warning;
    };
    const TranslatorCase cases[] = {
        {"google", "d", "", "Google APIキーが入力されていません。"},
        {"deepl", "", "g", "DeepL APIキーが入力されていません。"},
    };
    for (const TranslatorCase& c : cases) {
        // Written without a space after the colon. A save puts one in, so the check at the end of
        // the loop shows that the file was rewritten although no translation was gained.
        write_file(path, R"({"a":"A"})");
        auto t = make(c.deepl_key, c.google_key, c.engine);

        EXPECT_EQ(t->translate_many({"a", "b"}), (TranslationMap{{"a", "A"}, {"b", "b"}}));
        EXPECT_EQ(t->warning, c.warning);
        EXPECT_EQ(t->last_engine, Served::None);
        EXPECT_EQ(requests(), 0u);
        EXPECT_EQ(read_file(path), R"({"a": "A"})");
    }
}

// In contrast to a missing key, this mode leaves the file alone: it keeps its form without the
// space. The warning appears only when a text is not in the cache, so the second call, for "a"
// alone, has none.
TEST_F(TranslatorTest, CacheOnlySendsNothingWithEveryKeyAndEngine) {
    for (const char* engine : {"auto", "free", "google", "deepl"}) {
        write_file(path, R"({"a":"A"})");
        auto t = make("d", "g", engine);
        t->settings.cache_only = true;

        EXPECT_EQ(t->translate_many({"a", "b"}), (TranslationMap{{"a", "A"}, {"b", "b"}})) << engine;
        EXPECT_EQ(t->warning, NOT_IN_CACHE_WARNING);
        EXPECT_EQ(t->last_engine, Served::None);
        EXPECT_EQ(t->translate_many({"a"}).at("a"), "A");
        EXPECT_EQ(t->last_engine, Served::Cache);
        EXPECT_EQ(t->warning, "");
        EXPECT_EQ(requests(), 0u);
        EXPECT_EQ(read_file(path), R"({"a":"A"})");
    }
}

// Google takes 100 texts a batch, so t0 to t99 succeed and the second batch fails. The other 150
// go to DeepL in batches of 40, 40, 40 and 30. The key has no ":fx" ending, so the pro address is
// used.
TEST_F(TranslatorTest, FallbackKeepsTheBatchesAFailingEngineCompleted) {
    // The handler holds its own share of the counter, and the atomic allows it to be counted from
    // another thread than the one that runs the test.
    auto google_calls = std::make_shared<std::atomic<int>>(0);
    google.respond([google_calls](const Recorded& r) {
        if (++*google_calls == 2) return Reply{500, R"({"error": {"message": "boom"}})"};
        return google_echo(r);
    });
    // One batch at a time, so that the second is the one that fails.
    auto t = make("d-key", "g-key", "auto", 1);
    Texts texts = numbered(250);

    TranslationMap out = t->translate_many(texts);

    // Two and not three: after the failure, Google's third batch is not sent.
    EXPECT_EQ(google.count(), 2u);
    auto deepl_reqs = deepl_pro.requests();
    ASSERT_EQ(deepl_reqs.size(), 4u);
    EXPECT_EQ(deepl_reqs[0].values("text").size(), 40u);
    EXPECT_EQ(deepl_reqs[0].values("text").front(), "t100");
    EXPECT_EQ(deepl_reqs[3].values("text").size(), 30u);
    EXPECT_EQ(deepl_reqs[3].values("text").back(), "t249");
    EXPECT_EQ(free.count(), 0u);
    EXPECT_EQ(out.at("t0"), "t0-g");
    EXPECT_EQ(out.at("t99"), "t99-g");
    EXPECT_EQ(out.at("t100"), "t100-d");
    EXPECT_EQ(out.at("t249"), "t249-d");
    // Names the engine that finished the work, even though Google supplied the first 100 texts. As
    // no text is left untranslated, the failure on the way gives no warning.
    EXPECT_EQ(t->last_engine, Served::Deepl);
    EXPECT_EQ(t->warning, "");
}

// The plan for "free" with both keys is free, Google, DeepL, and the messages are joined with " /
// " in that order. The ":fx" ending sends the DeepL request to the free address.
TEST_F(TranslatorTest, AllEnginesFailingGiveEveryMessageInPlanOrder) {
    free.respond(429, "");
    google.respond(500, R"({"error": {"message": "boom"}})");
    deepl_free.respond(456, "");
    auto t = make("d:fx", "g", "free");

    EXPECT_EQ(t->translate_many({"a"}), (TranslationMap{{"a", "a"}}));
    EXPECT_EQ(t->warning, kFreeLimit + " / Google API エラー 500 / DeepL エラー 456（今月の文字数上限に達しました）");
    // Only Google's answer carried a message of its own, so there is one detail.
    EXPECT_EQ(t->failure_details, std::vector<std::string>{"Google API エラー 500: boom"});
    EXPECT_EQ(t->last_engine, Served::None);
    // The file is written even with nothing gained, as an empty object.
    EXPECT_EQ(read_file(path), "{}");

    // The next call starts with an empty warning.
    EXPECT_EQ(t->translate_many({}).size(), 0u);
    EXPECT_EQ(t->warning, "");
}

// One translation for three texts goes to the first of them. The others are returned unchanged and
// are not cached, so a later call asks for them again.
TEST_F(TranslatorTest, ShortAnswersLeaveTextsForLaterAndLongOnesAreCut) {
    google.respond([](const Recorded&) { return google_answer({"first"}); });
    auto t = make("", "g", "google");

    EXPECT_EQ(t->translate_many({"a", "b", "c"}), (TranslationMap{{"a", "first"}, {"b", "b"}, {"c", "c"}}));
    EXPECT_EQ(t->warning, "一部の訳が返されませんでした");
    EXPECT_EQ(t->last_engine, Served::Google);
    EXPECT_EQ(read_file(path), R"({"a": "first"})");

    google.respond([](const Recorded&) { return google_answer({"x", "y", "z"}); });
    // Only "c" and "b" are sent, in the order of this call, so they take "x" and "y", and the
    // surplus "z" is dropped.
    EXPECT_EQ(t->translate_many({"a", "c", "b"}), (TranslationMap{{"a", "first"}, {"b", "y"}, {"c", "x"}}));
    EXPECT_EQ(t->warning, "");
    EXPECT_EQ(google.requests().at(1).values("q"), (Texts{"c", "b"}));
    EXPECT_EQ(read_file(path), R"({"a": "first", "c": "x", "b": "y"})");
}

// An empty translation is a valid answer: if it were taken for a missing one, the second call
// would send the text again.
TEST_F(TranslatorTest, EmptyTranslationIsKept) {
    google.respond([](const Recorded&) { return google_answer({""}); });
    auto t = make("", "g", "google");
    EXPECT_EQ(t->translate_many({"a"}).at("a"), "");
    EXPECT_EQ(read_file(path), R"({"a": ""})");
    t->translate_many({"a"});
    EXPECT_EQ(google.count(), 1u);
    EXPECT_EQ(t->last_engine, Served::Cache);
}

TEST_F(TranslatorTest, BadCacheFilesAreSalvagedAndMovedAsideBeforeTheFirstWrite) {
    struct TranslatorCase {
        std::string data;
        std::size_t salvaged;
        std::string written;
    };
    // The object that is cut off in its second key still yields its first entry. An array, a bare
    // string and text that is not JSON yield none.
    const TranslatorCase cases[] = {
        {"[1, 2]", 0, R"({"x": "x-g"})"},
        {R"({"a": "A", "b)", 1, R"({"a": "A", "x": "x-g"})"},
        {"not json", 0, R"({"x": "x-g"})"},
        {R"("text")", 0, R"({"x": "x-g"})"},
    };
    for (const TranslatorCase& c : cases) {
        std::filesystem::remove_all(dir.path);
        std::filesystem::create_directory(dir.path);
        write_file(path, c.data);
        auto t = make("", "g", "google");
        EXPECT_EQ(t->translator.cache().size(), c.salvaged) << c.data;
        t->translate_many({"x"});
        EXPECT_EQ(read_file(path), c.written) << c.data;
        EXPECT_TRUE(t->cache_saved.written) << c.data;
        // The file moved aside must hold the old bytes unchanged, so that nothing is lost when
        // salvaging finds less than was there.
        EXPECT_EQ(read_file(t->cache_saved.moved_aside), c.data);
        EXPECT_EQ(t->cache_saved.log_lines().size(), 1u) << c.data;
    }

    // An empty file holds nothing to keep: it is simply replaced.
    write_file(path, "");
    auto t = make("", "g", "google");
    t->translate_many({"x"});
    EXPECT_EQ(read_file(path), R"({"x": "x-g"})");
    EXPECT_TRUE(t->cache_saved.moved_aside.empty());
}

// A save writes the translator's own entries first and then those it finds only in the file. The
// tool was made before "рука" was saved, so its file has "нога" first and "рука" second.
TEST_F(TranslatorTest, TwoTranslatorsOnOneFileKeepBothTheirTranslations) {
    // The window and the command-line tool, both started before either searched.
    auto window = make("", "g", "google");
    auto tool = make("", "g", "google");
    window->translate_many({"рука"});
    tool->translate_many({"нога"});
    EXPECT_EQ(read_file(path), R"({"нога": "нога-g", "рука": "рука-g"})");
    // Each save takes in what the other saved, for the file and for later searches.
    window->translate_many({"голова"});
    EXPECT_EQ(read_file(path), R"({"рука": "рука-g", "голова": "голова-g", "нога": "нога-g"})");
    window->translate_many({"нога"});
    EXPECT_EQ(window->last_engine, Served::Cache);
    // Three searches were sent; the fourth found "нога" in memory, taken in during the window's
    // second save.
    EXPECT_EQ(google.count(), 3u);
}

// A 200 answer that cannot be parsed counts as a failure of the engine. The first 100 texts keep
// Google's translation and the last 50 go to DeepL.
TEST_F(TranslatorTest, MalformedAnswerFallsBackKeepingWhatCameBefore) {
    auto google_calls = std::make_shared<std::atomic<int>>(0);
    google.respond([google_calls](const Recorded& r) {
        if (++*google_calls == 2) return Reply{200, "<html>not json</html>"};
        return google_echo(r);
    });
    // One batch at a time, so that the second is the unreadable one.
    auto t = make("d", "g", "auto", 1);

    TranslationMap out = t->translate_many(numbered(150));
    EXPECT_EQ(out.at("t99"), "t99-g");
    EXPECT_EQ(out.at("t100"), "t100-d");
    EXPECT_EQ(out.at("t149"), "t149-d");
    EXPECT_EQ(t->warning, "");
    EXPECT_EQ(t->last_engine, Served::Deepl);
    EXPECT_EQ(free.count(), 0u);
    // The unreadable answer is reported with the start of its body even though the fallback
    // succeeded and the warning is empty.
    ASSERT_EQ(t->unreadable_answers.size(), 1u);
    EXPECT_STREQ(t->unreadable_answers[0].what(), "Google API の応答を読み取れません: JSON ではありません");
    EXPECT_EQ(t->unreadable_answers[0].body_start(), "<html>not json</html>");
    EXPECT_EQ(load_cache(path).size(), 150u);
}

// The redirect's address has an IPv6 bracket that is never closed. The resulting UrlError reaches
// the caller instead of starting a fallback, and nothing is saved.
TEST_F(TranslatorTest, UnsafeRedirectPassesThroughWithoutFallback) {
    google.respond([](const Recorded&) { return Reply{302, "", "text/plain", {{"Location", "http://[::1/x"}}}; });
    auto t = make("d", "g");

    EXPECT_THROW(t->translate_many({"a"}), UrlError);
    EXPECT_EQ(deepl_pro.count() + free.count(), 0u);
    EXPECT_FALSE(file_exists());
}

// Without keys the plan is the free engine alone. It takes 20 texts in a request, so 21 need two.
TEST_F(TranslatorTest, UnknownEngineIsPlannedLikeAutoAndFreeTakesTwentyTexts) {
    auto t = make("", "", "bogus");
    TranslationMap out = t->translate_many(numbered(21));

    EXPECT_EQ(t->last_engine, Served::Free);
    auto reqs = free.requests();
    ASSERT_EQ(reqs.size(), 2u);
    // The two batches go out together, in either order.
    if (reqs[0].values("q") == Texts{"t20"}) std::swap(reqs[0], reqs[1]);
    // rfind with position 0 can match only at the start, so this checks how the joined text
    // begins.
    EXPECT_EQ(reqs[0].values("q").at(0).rfind("t0\nt1\n", 0), 0u);
    EXPECT_EQ(reqs[1].values("q"), Texts{"t20"});
    EXPECT_EQ(out.at("t19"), "t19-f");
    EXPECT_EQ(out.at("t20"), "t20-f");
}

// The directory in this path does not exist, so the save cannot succeed, yet the translation is
// still returned. The path is changed before make(), which passes it to the translator.
TEST_F(TranslatorTest, UnwritableCacheIsNoFailure) {
    path = dir.file("missing/cache.json");
    auto t = make("", "g", "google");
    EXPECT_EQ(t->translate_many({"a"}).at("a"), "a-g");
    EXPECT_FALSE(file_exists());
}

}  // namespace
}  // namespace tarvel
