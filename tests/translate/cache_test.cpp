#include "translate/cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/files.h"

namespace tarvel {
namespace {

using testing::read_file;
using testing::write_file;
using Entries = std::vector<std::pair<std::string, std::string>>;

Entries entries(const TranslationCache& cache) {
    Entries out;
    for (const auto& e : cache) out.emplace_back(e.source, e.translation);
    return out;
}

TEST(TranslationCacheTest, KeepsInsertionOrderAndNeverOverwrites) {
    TranslationCache cache;
    EXPECT_TRUE(cache.insert("b", "B"));
    EXPECT_TRUE(cache.insert("a", "A"));
    EXPECT_FALSE(cache.insert("b", "other"));
    EXPECT_EQ(entries(cache), (Entries{{"b", "B"}, {"a", "A"}}));
    EXPECT_EQ(*cache.find("b"), "B");
    EXPECT_EQ(cache.find("c"), std::nullopt);

    // A copy has an index of its own.
    TranslationCache copy = cache;
    cache = TranslationCache();
    copy.insert("c", "C");
    EXPECT_EQ(*copy.find("a"), "A");
    EXPECT_EQ(entries(copy), (Entries{{"b", "B"}, {"a", "A"}, {"c", "C"}}));
    EXPECT_TRUE(cache.empty());

    // A moved-from cache is empty and still usable.
    TranslationCache moved = std::move(copy);
    copy.insert("x", "X");
    moved.insert("d", "D");
    EXPECT_EQ(entries(copy), (Entries{{"x", "X"}}));
    EXPECT_EQ(entries(moved), (Entries{{"b", "B"}, {"a", "A"}, {"c", "C"}, {"d", "D"}}));
}

TEST(TranslationCacheTest, ManyEntries) {
    TranslationCache cache;
    const std::string filler(100, 'x');
    for (int i = 0; i < 20000; ++i) {
        ASSERT_TRUE(cache.insert("слово " + std::to_string(i), filler + std::to_string(i)));
    }
    EXPECT_EQ(cache.size(), 20000u);
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(cache.find("слово " + std::to_string(i)), filler + std::to_string(i));
    EXPECT_FALSE(cache.contains("слово 20000"));
    EXPECT_FALSE(cache.insert("слово 7", "other"));
    EXPECT_EQ(cache.begin()->source, "слово 0");
}

TEST(LoadCacheTest, UnusableFilesGiveAnEmptyCache) {
    testing::TempDir dir;
    const std::string files[] = {
        "",
        "   ",
        "not json",
        R"({"a": "b", "c)",
        R"({"a": "b")",
        R"({"a": "b",)",
        R"({"a": )",
        R"([{"a": "b"}])",
        R"("text")",
        "null",
        "{} {}",
        R"({"a": "b"}})",
        R"({"a": "b",})",
        R"({,})",
        R"({"a" "b"})",
        R"({"a": "b" "c": "d"})",
        R"({'a': 'b'})",
        R"({1: "a"})",
        R"({"a": "\x"})",
        R"({"a": "\u12"})",
        R"({"a": "\u12G4"})",
        "{\"a\": \"raw\ttab\"}",
        "{\"a\": \"raw\nline\"}",
        R"({"a": 01})",
        R"({"a": 1.})",
        R"({"a": .5})",
        R"({"a": -})",
        R"({"a": 1e})",
        R"({"a": +1})",
        R"({"a": tru})",
        R"({"a": nul})",
        R"({"a": [1, 2}, "b": "B"})",
        R"({"a": {"b" 1}, "c": "C"})",
        R"({"a": {"b": 1,}, "c": "C"})",
        R"({"a": [1,], "c": "C"})",
        R"({"a": [1 2], "c": "C"})",
        "\xEF\xBB\xBF{\"a\": \"b\"}",
        "{\"a\": \"b\xFF\"}",
        "{\"a\xC0\x80\": \"b\"}",
    };
    for (const std::string& data : files) {
        write_file(dir.file("cache.json"), data);
        EXPECT_TRUE(load_cache(dir.file("cache.json")).empty()) << data;
    }
    EXPECT_TRUE(load_cache(dir.file("missing.json")).empty());
    std::filesystem::create_directory(dir.file("folder"));
    EXPECT_TRUE(load_cache(dir.file("folder")).empty());
}

TEST(LoadCacheTest, ReadsTextMembersAndSkipsTheRest) {
    testing::TempDir dir;
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        std::string data;
        Entries entries;
    };
    const Case cases[] = {
        {"{}", {}},
        {" \t\r\n{ \"a\" : \"A\" ,\n\"b\":\"B\" } \n", {{"a", "A"}, {"b", "B"}}},
        {R"({"a": 1, "b": "B", "c": null, "d": ["x"], "e": {"f": "g"}, "h": "H", "i": true, "j": false})",
         {{"b", "B"}, {"h", "H"}}},
        {R"({"n": -0.5e+10, "m": 0, "k": 1E5, "l": 12.25, "x": [1, {"y": [true, false, null, "s\"", {}]}, []],)"
         R"( "z": {}, "ok": "yes"})",
         {{"ok", "yes"}}},
        {R"({"deep": )" + deep + R"(, "b": "B"})", {{"b", "B"}}},
        // Of repeated names the first stays.
        {R"({"a": "1", "b": "2", "a": "3"})", {{"a", "1"}, {"b", "2"}}},
        {R"({"a": 5, "a": "text"})", {{"a", "text"}}},
        // Escapes, surrogate pairs and lone surrogates.
        {R"({"\u0436\n\"\/\\\b\f\r\t": "\ud83d\ude00\u00e9"})", {{"ж\n\"/\\\b\f\r\t", "😀é"}}},
        {R"({"lone": "\ud83dx\udc00"})", {{"lone", "\uFFFDx\uFFFD"}}},
        {R"({"nul": "a\u0000b"})", {{"nul", std::string("a\0b", 3)}}},
        {"{\"рука\": \"手\", \"\": \"\"}", {{"рука", "手"}, {"", ""}}},
    };
    for (const Case& c : cases) {
        write_file(dir.file("cache.json"), c.data);
        EXPECT_EQ(entries(load_cache(dir.file("cache.json"))), c.entries) << c.data.substr(0, 200);
    }
}

TEST(CacheJsonTest, OneLineWithOnlyTheRequiredEscapes) {
    TranslationCache cache;
    EXPECT_EQ(cache_json(cache), "{}");
    cache.insert("рука\n", "手\"\\");
    cache.insert("\x01\x1f\x7f", "\b\f\r");
    cache.insert("a\xFF" "b", "\u2028/");
    EXPECT_EQ(cache_json(cache), "{\"рука\\n\": \"手\\\"\\\\\", \"\\u0001\\u001f\x7f\": \"\\b\\f\\r\", "
                                 "\"a\uFFFDb\": \"\u2028/\"}");
}

TEST(SaveCacheTest, WritesThroughATemporaryFileAndReadsBack) {
    testing::TempDir dir;
    const std::string path = dir.file("cache.json");
    write_file(path + ".tmp", "stale leftovers of an earlier run");
    TranslationCache cache;
    cache.insert("в'язати\t", "結ぶ");
    cache.insert("\"quoted\"", "「引用」");

    EXPECT_TRUE(save_cache(cache, path));
    EXPECT_EQ(read_file(path), R"({"в'язати\t": "結ぶ", "\"quoted\"": "「引用」"})");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    EXPECT_EQ(entries(load_cache(path)), entries(cache));
}

TEST(SaveCacheTest, FailuresLeaveTheOldFileWhole) {
    testing::TempDir dir;
    const std::string path = dir.file("cache.json");
    write_file(path, R"({"old": "古い"})");
    std::filesystem::create_directory(path + ".tmp");
    TranslationCache cache;
    cache.insert("new", "新しい");

    EXPECT_FALSE(save_cache(cache, path));
    EXPECT_EQ(read_file(path), R"({"old": "古い"})");
    EXPECT_FALSE(save_cache(cache, dir.file("no/such/dir/cache.json")));
}

}  // namespace
}  // namespace tarvel
