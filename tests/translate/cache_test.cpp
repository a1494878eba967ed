#include "translate/cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "temp_dir.h"

namespace tarvel {
namespace {

using testing::read_file;
using testing::write_file;
using Entries = std::vector<std::pair<std::string, std::string>>;

Entries entries(const TranslationCache& cache) { return Entries(cache.begin(), cache.end()); }

TEST(TranslationCacheTest, KeepsInsertionOrderAndNeverOverwrites) {
    TranslationCache cache;
    EXPECT_TRUE(cache.insert("b", "B"));
    EXPECT_TRUE(cache.insert("a", "A"));
    EXPECT_FALSE(cache.insert("b", "other"));
    EXPECT_EQ(entries(cache), (Entries{{"b", "B"}, {"a", "A"}}));
    EXPECT_EQ(*cache.find("b"), "B");
    EXPECT_EQ(cache.find("c"), nullptr);

    // A copy has an index of its own.
    TranslationCache copy = cache;
    cache = TranslationCache();
    copy.insert("c", "C");
    EXPECT_EQ(*copy.find("a"), "A");
    EXPECT_EQ(entries(copy), (Entries{{"b", "B"}, {"a", "A"}, {"c", "C"}}));
    EXPECT_TRUE(cache.empty());
}

TEST(LoadCacheTest, UnusableFilesGiveAnEmptyCache) {
    testing::TempDir dir;
    const std::string files[] = {
        "",
        "not json",
        R"({"a": "b", "c)",
        R"({"a": "b")",
        R"([{"a": "b"}])",
        R"("text")",
        "null",
        R"({"a": "b"} {"c": "d"})",
        "\xEF\xBB\xBF{\"a\": \"b\"}",
        "{\"a\": \"b\xFF\"}",
    };
    for (const std::string& data : files) {
        write_file(dir.file("cache.json"), data);
        EXPECT_TRUE(load_cache(dir.file("cache.json")).empty()) << data;
    }
    EXPECT_TRUE(load_cache(dir.file("missing.json")).empty());
    std::filesystem::create_directory(dir.file("folder"));
    EXPECT_TRUE(load_cache(dir.file("folder")).empty());
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    write_file(dir.file("deep.json"), R"({"a": )" + deep + "}");
    EXPECT_TRUE(load_cache(dir.file("deep.json")).empty());
}

TEST(LoadCacheTest, SkipsMembersThatAreNotTexts) {
    testing::TempDir dir;
    write_file(dir.file("c.json"),
               R"({"a": 1, "b": "B", "c": null, "d": ["x"], "e": {"f": "g"}, "h": "H", "i": true, "b": "again"})");
    EXPECT_EQ(entries(load_cache(dir.file("c.json"))), (Entries{{"b", "B"}, {"h", "H"}}));
}

TEST(LoadCacheTest, DecodesEscapes) {
    testing::TempDir dir;
    write_file(dir.file("c.json"), R"({"\u0436\n\"\/": "\ud83d\ude00\t"})");
    EXPECT_EQ(entries(load_cache(dir.file("c.json"))), (Entries{{"ж\n\"/", "😀\t"}}));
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
