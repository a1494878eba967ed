/*
 * Checks an insertion-ordered cache of texts and translations, and its JSON file: loading,
 * salvaging damaged data, saving, and moving damaged files aside. The file tests write raw bytes
 * into a temporary folder, let load_cache fill a cache and a CacheFile, change the cache, hand
 * both to save_cache, and read back what is on disk. The CacheFile carries the stamp and the
 * damaged flag from the load to the save, so a save belongs with the CacheFile of its own load.
 * Steps that could block, or that end the process, run in a child process.
 */
#include "translate/cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/child.h"
#include "common/files.h"

namespace tarvel {
namespace {

using testing::read_file;
using testing::write_file;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Lists the entries in the order the cache iterates them, so comparing two lists checks the order
// as well as the texts.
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
    // The original is emptied before the copy is searched, so an index that still pointed into the
    // original would be caught.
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
    // Keys take 12 to 16 bytes. Common standard libraries keep many strings this short inside the
    // string object, so their characters move when the entries do; look-ups have to survive that
    // as the cache grows.
    for (int i = 0; i < 20000; ++i) {
        ASSERT_TRUE(cache.insert("слово " + std::to_string(i), filler + std::to_string(i)));
    }
    EXPECT_EQ(cache.size(), 20000u);
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(cache.find("слово " + std::to_string(i)), filler + std::to_string(i));
    EXPECT_FALSE(cache.contains("слово 20000"));
    EXPECT_FALSE(cache.insert("слово 7", "other"));
    EXPECT_EQ(cache.begin()->source, "слово 0");
}

// A member counts once its value is complete, even with no comma or brace after it: {"a": "b"
// gives a. Reading ends at the first error and does not pick up again, so a broken array in the
// middle keeps x from before it and loses b from after it.
TEST(LoadCacheTest, DamagedFilesGiveEveryCompleteMemberBeforeTheDamage) {
    testing::TempDir dir;
    // The top object is a level too: 63 arrays inside it make 64, the deepest allowed, and 64
    // arrays make 65.
    const std::string nested64 = std::string(63, '[') + std::string(63, ']');
    const std::string nested65 = std::string(64, '[') + std::string(64, ']');
    // A reader that called itself for each bracket without a limit could run out of stack on this
    // one.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct CacheCase {
        std::string data;
        Entries salvaged;
    };
    const CacheCase cases[] = {
        {"   ", {}},
        {"not json", {}},
        {R"({"a": "b", "c)", {{"a", "b"}}},
        {R"({"a": "b")", {{"a", "b"}}},
        {R"({"a": "b",)", {{"a", "b"}}},
        {R"({"a": )", {}},
        {R"({"a": "A", "b": "unfinish)", {{"a", "A"}}},
        {R"([{"a": "b"}])", {}},
        {R"("text")", {}},
        {"null", {}},
        {"{} {}", {}},
        {R"({"a": "b"}})", {{"a", "b"}}},
        {R"({"a": "b",})", {{"a", "b"}}},
        {R"({,})", {}},
        {R"({"a" "b"})", {}},
        {R"({"a": "b" "c": "d"})", {{"a", "b"}}},
        {R"({'a': 'b'})", {}},
        {R"({1: "a"})", {}},
        {R"({"a": "\x"})", {}},
        {R"({"a": "\u12"})", {}},
        {R"({"a": "\u12G4"})", {}},
        {"{\"a\": \"raw\ttab\"}", {}},
        {"{\"a\": \"raw\nline\"}", {}},
        {R"({"a": 01})", {}},
        {R"({"a": 1.})", {}},
        {R"({"a": .5})", {}},
        {R"({"a": -})", {}},
        {R"({"a": 1e})", {}},
        {R"({"a": +1})", {}},
        {R"({"a": tru})", {}},
        {R"({"a": nul})", {}},
        {R"({"x": "X", "a": [1, 2}, "b": "B"})", {{"x", "X"}}},
        {R"({"a": {"b" 1}, "c": "C"})", {}},
        {R"({"a": {"b": 1,}, "c": "C"})", {}},
        {R"({"a": [1,], "c": "C"})", {}},
        {R"({"a": [1 2], "c": "C"})", {}},
        {"\xEF\xBB\xBF{\"a\": \"b\"}", {}},
        // One bad byte: what comes before it is kept.
        {"{\"a\": \"A\", \"b\": \"b\xFF\", \"c\": \"C\"}", {{"a", "A"}}},
        {"{\"a\": \"A\", \"b\xC0\x80\": \"b\"}", {{"a", "A"}}},
        {"{\"рука\": \"手\", \"нога\": \"足\xE8\xB6", {{"рука", "手"}}},
        // Nesting beyond 64 levels, the top object being the first.
        {R"({"a": "A", "deep": )" + nested65 + R"(, "b": "B"})", {{"a", "A"}}},
        {R"({"a": "A", "deep": )" + deep + R"(, "b": "B"})", {{"a", "A"}}},
    };
    for (const CacheCase& c : cases) {
        write_file(dir.file("cache.json"), c.data);
        CacheFile file;
        EXPECT_EQ(entries(load_cache(dir.file("cache.json"), file)), c.salvaged) << c.data.substr(0, 200);
        EXPECT_TRUE(file.damaged) << c.data.substr(0, 200);
        EXPECT_TRUE(file.stamp) << c.data.substr(0, 200);
    }

    // Whole files, the deepest nesting allowed included, are not damaged;
    // neither is a missing or an empty one, which hold nothing to lose.
    for (const std::string& data : {R"({"deep": )" + nested64 + R"(, "b": "B"})", std::string()}) {
        // A file of zero bytes is whole, while the one of three spaces above is damaged.
        write_file(dir.file("cache.json"), data);
        CacheFile file;
        load_cache(dir.file("cache.json"), file);
        EXPECT_FALSE(file.damaged) << data;
    }
    CacheFile missing;
    EXPECT_TRUE(load_cache(dir.file("missing.json"), missing).empty());
    EXPECT_FALSE(missing.damaged);
    EXPECT_FALSE(missing.stamp);
}

TEST(LoadCacheTest, AnythingButARegularFileIsDamagedAndNeverBlocks) {
    testing::TempDir dir;
    std::filesystem::create_directory(dir.file("folder"));
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    for (const std::string& path : {dir.file("folder"), dir.file("fifo")}) {
        // Opening a FIFO for reading normally waits for a writer, and none comes here, so the load
        // runs in a child process. A failed EXPECT in the child would not reach the parent; the
        // checks are folded into the status instead, and a child that yields no status fails the
        // comparison too.
        std::optional<int> status = testing::run_in_child([&] {
            CacheFile file;
            return load_cache(path, file).empty() && file.damaged ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << path;
    }
}

// Members with other kinds of value are passed over, and text nested inside them is not lifted
// out. Among repeated names the first text stays, so in {"a": 5, "a": "text"} the number does not
// take the name. A surrogate pair becomes one character: d83d and de00 give 10000 + 3d × 400 + 200
// = 1f600 in hex, while a surrogate without its partner becomes U+FFFD.
TEST(LoadCacheTest, ReadsTextMembersAndSkipsTheRest) {
    testing::TempDir dir;
    struct CacheCase {
        std::string data;
        Entries entries;
    };
    const CacheCase cases[] = {
        {"{}", {}},
        {" \t\r\n{ \"a\" : \"A\" ,\n\"b\":\"B\" } \n", {{"a", "A"}, {"b", "B"}}},
        {R"({"a": 1, "b": "B", "c": null, "d": ["x"], "e": {"f": "g"}, "h": "H", "i": true, "j": false})",
         {{"b", "B"}, {"h", "H"}}},
        {R"({"n": -0.5e+10, "m": 0, "k": 1E5, "l": 12.25, "x": [1, {"y": [true, false, null, "s\"", {}]}, []],)"
         R"( "z": {}, "ok": "yes"})",
         {{"ok", "yes"}}},
        // Of repeated names the first stays.
        {R"({"a": "1", "b": "2", "a": "3"})", {{"a", "1"}, {"b", "2"}}},
        {R"({"a": 5, "a": "text"})", {{"a", "text"}}},
        // Escapes, surrogate pairs and lone surrogates.
        {R"({"\u0436\n\"\/\\\b\f\r\t": "\ud83d\ude00\u00e9"})", {{"ж\n\"/\\\b\f\r\t", "😀é"}}},
        {R"({"lone": "\ud83dx\udc00"})", {{"lone", "\uFFFDx\uFFFD"}}},
        {R"({"nul": "a\u0000b"})", {{"nul", std::string("a\0b", 3)}}},
        {"{\"рука\": \"手\", \"\": \"\"}", {{"рука", "手"}, {"", ""}}},
    };
    for (const CacheCase& c : cases) {
        write_file(dir.file("cache.json"), c.data);
        EXPECT_EQ(entries(load_cache(dir.file("cache.json"))), c.entries) << c.data.substr(0, 200);
    }
}

TEST(CacheJsonTest, OneLineWithOnlyTheRequiredEscapes) {
    TranslationCache cache;
    EXPECT_EQ(cache_json(cache), "{}");
    cache.insert("рука\n", "手\"\\");
    cache.insert("\x01\x1f\x7f", "\b\f\r");
    // The literal is split because \xFFb would be read as one hex escape. The bad byte comes out
    // as U+FFFD, so the JSON stays valid UTF-8; U+2028 and the slash need no escape and stay as
    // they are.
    cache.insert("a\xFF" "b", "\u2028/");
    EXPECT_EQ(cache_json(cache), "{\"рука\\n\": \"手\\\"\\\\\", \"\\u0001\\u001f\x7f\": \"\\b\\f\\r\", "
                                 "\"a\uFFFDb\": \"\u2028/\"}");
}

// What the folder holds besides the cache's lock file.
std::vector<std::string> names_in(const testing::TempDir& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
        std::string name = e.path().filename().string();
        if (!name.ends_with(".lock")) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

mode_t mode_of(const std::string& path) {
    // Zeroed, so if stat fails the answer is 0, which no expected mode equals. The mask below
    // drops the file type and keeps the permission bits.
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(SaveCacheTest, WritesThroughANewPrivateTemporaryFileAndReadsBack) {
    testing::TempDir dir;
    // Under this mask a file created with the usual 0666 would end up 0644, so the 0600 below
    // shows that the save narrows the mode itself. The mask belongs to the whole process and is
    // put back at the end.
    const mode_t old_umask = ::umask(022);
    const std::string path = dir.file("cache.json");
    write_file(path + ".tmp", "stale leftovers of an earlier run");
    CacheFile file;
    TranslationCache cache = load_cache(path, file);
    cache.insert("в'язати\t", "結ぶ");
    cache.insert("\"quoted\"", "「引用」");

    SaveOutcome saved = save_cache(cache, path, file);
    EXPECT_TRUE(saved.written) << saved.failure;
    EXPECT_TRUE(saved.log_lines().empty());
    EXPECT_EQ(read_file(path), R"({"в'язати\t": "結ぶ", "\"quoted\"": "「引用」"})");
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(path + ".lock"), 0600u);
    EXPECT_EQ(file.stamp, file_stamp(path));
    // The leftover is neither reused nor removed; no temporary stays.
    EXPECT_EQ(read_file(path + ".tmp"), "stale leftovers of an earlier run");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"cache.json", "cache.json.tmp"}));
    EXPECT_EQ(entries(load_cache(path)), entries(cache));
    ::umask(old_umask);
}

TEST(SaveCacheTest, FailuresLeaveTheOldFileWholeAndSayWhy) {
    testing::TempDir dir;
    const std::string path = dir.file("cache.json");
    write_file(path, R"({"old": "古い"})");
    CacheFile file;
    TranslationCache cache = load_cache(path, file);
    cache.insert("new", "新しい");

    // Something in the way of the lock file.
    std::filesystem::create_directories(path + ".lock/inside");
    // The lock path is now a directory with something in it: it cannot be opened for writing, nor
    // removed by a plain remove.
    SaveOutcome locked = save_cache(cache, path, file);
    EXPECT_FALSE(locked.written);
    EXPECT_NE(locked.failure.find(".lock"), std::string::npos) << locked.failure;
    ASSERT_EQ(locked.log_lines().size(), 1u);
    EXPECT_EQ(read_file(path), R"({"old": "古い"})");

    CacheFile elsewhere;
    SaveOutcome nowhere = save_cache(cache, dir.file("no/such/dir/cache.json"), elsewhere);
    EXPECT_FALSE(nowhere.written);
    EXPECT_FALSE(nowhere.failure.empty());

    // The cache stays in memory and the next save, once the way is free, writes it.
    std::filesystem::remove_all(path + ".lock");
    EXPECT_TRUE(save_cache(cache, path, file).written);
    EXPECT_EQ(read_file(path), R"({"old": "古い", "new": "新しい"})");
}

// Threads stand in for the copies, so the lock must also keep threads of one process apart; a
// POSIX fcntl record lock, which belongs to the process, would not. None of the writers loads
// again, so the entries of the others survive only if a save takes in what the file holds.
TEST(SaveCacheTest, CopiesOfTheProgramSavingAtOnceKeepEachOthersEntries) {
    testing::TempDir dir;
    const std::string path = dir.file(".tarvel_ja_cache.json");
    write_file(path, R"({"спільне": "共通"})");

    // Copies of the program, each with the cache it read at start, saving
    // after every search.
    constexpr int kWriters = 4;
    constexpr int kRounds = 25;
    // One list per writer, sized before the threads start, so no two threads touch the same
    // element and no lock is needed.
    std::vector<std::vector<std::string>> failures(kWriters);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&path, &failures, w] {
            CacheFile file;
            TranslationCache cache = load_cache(path, file);
            for (int i = 0; i < kRounds; ++i) {
                cache.insert(std::to_string(w) + "/" + std::to_string(i), "訳" + std::to_string(i));
                SaveOutcome saved = save_cache(cache, path, file);
                if (!saved.written) failures[w].push_back(saved.failure);
            }
        });
    }
    for (std::thread& t : writers) t.join();
    // f.front() is evaluated only when the check fails, that is, when the list has an element.
    for (const auto& f : failures) EXPECT_TRUE(f.empty()) << f.front();

    TranslationCache result = load_cache(path);
    // 4 writers × 25 rounds + the shared entry = 101.
    EXPECT_EQ(result.size(), std::size_t{kWriters} * kRounds + 1);
    EXPECT_EQ(*result.find("спільне"), "共通");
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kRounds; ++i) {
            EXPECT_TRUE(result.contains(std::to_string(w) + "/" + std::to_string(i))) << w << "/" << i;
        }
    }
}

TEST(SaveCacheTest, DamagedFileIsMovedAsideBeforeTheFirstWrite) {
    testing::TempDir dir;
    const std::string path = dir.file(".tarvel_ja_cache.json");
    std::vector<std::string> damaged_files;
    // The run number at the end makes the damaged files differ, so the last check can tell which
    // ones were kept.
    for (int run = 0; run < 5; ++run) {
        // A file cut short: its first member is whole.
        const std::string damaged = R"({"рука": "手", "нога": "足)" + std::to_string(run);
        write_file(path, damaged);
        damaged_files.push_back(damaged);

        CacheFile file;
        TranslationCache cache = load_cache(path, file);
        EXPECT_EQ(entries(cache), (Entries{{"рука", "手"}}));
        EXPECT_TRUE(file.damaged);
        cache.insert("голова", "頭");

        SaveOutcome saved = save_cache(cache, path, file);
        EXPECT_TRUE(saved.written) << saved.failure;
        ASSERT_FALSE(saved.moved_aside.empty());
        EXPECT_EQ(read_file(saved.moved_aside), damaged);
        ASSERT_EQ(saved.log_lines().size(), 1u);
        EXPECT_NE(saved.log_lines()[0].find(saved.moved_aside), std::string::npos);
        EXPECT_EQ(read_file(path), R"({"рука": "手", "голова": "頭"})");
        EXPECT_FALSE(file.damaged);

        // Only once: the file is now ours.
        cache.insert("око", "目");
        EXPECT_TRUE(save_cache(cache, path, file).moved_aside.empty());
    }
    // The newest three damaged files stay.
    std::vector<std::string> kept = moved_aside_files(path);
    ASSERT_EQ(kept.size(), 3u);
    // The list runs from oldest to newest: of runs 0 to 4 the files of 2, 3 and 4 remain, so
    // kept[0] matches damaged_files[2].
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(read_file(kept[i]), damaged_files[i + 2]);
}

TEST(SaveCacheTest, SomethingOtherThanAFileIsMovedAsideNotOpened) {
    testing::TempDir dir;
    const std::string path = dir.file(".tarvel_ja_cache.json");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Reading the FIFO would wait for a writer, so it has to be renamed without being opened. The
    // child does the saving; the parent then looks at the folder they share.
    std::optional<int> status = testing::run_in_child([&] {
        CacheFile file;
        TranslationCache cache = load_cache(path, file);
        cache.insert("a", "A");
        SaveOutcome saved = save_cache(cache, path, file);
        return saved.written && !saved.moved_aside.empty() ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(path), R"({"a": "A"})");
    ASSERT_EQ(moved_aside_files(path).size(), 1u);
    struct stat st {};
    ASSERT_EQ(::lstat(moved_aside_files(path)[0].c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(SaveCacheTest, AFileRepairedByAnotherCopyIsTakenInNotMovedAside) {
    testing::TempDir dir;
    const std::string path = dir.file(".tarvel_ja_cache.json");
    write_file(path, R"({"a": "A", "b)");
    CacheFile mine_file;
    TranslationCache mine = load_cache(path, mine_file);

    // Another copy saved first: it moved the damaged file aside and wrote a whole one.
    CacheFile other_file;
    TranslationCache other = load_cache(path, other_file);
    other.insert("o", "O");
    ASSERT_FALSE(save_cache(other, path, other_file).moved_aside.empty());

    mine.insert("m", "M");
    // mine_file still says damaged from its load, but the file on disk is whole by now, so the
    // save has to judge it afresh. Own entries come first, a and m, then o is taken in from the
    // file; a, found in both, is not repeated.
    SaveOutcome saved = save_cache(mine, path, mine_file);
    EXPECT_TRUE(saved.written);
    EXPECT_TRUE(saved.moved_aside.empty());
    EXPECT_EQ(read_file(path), R"({"a": "A", "m": "M", "o": "O"})");
    EXPECT_EQ(moved_aside_files(path).size(), 1u);
}

TEST(SaveCacheTest, CrashBetweenWriteAndRenameLeavesTheOldFile) {
    testing::TempDir dir;
    const std::string path = dir.file(".tarvel_ja_cache.json");
    write_file(path, R"({"old": "古い"})");

    std::optional<int> status = testing::run_in_child([&] {
        // The hook is set in the child, so the parent's save further down runs without it. Status
        // 42 proves that it was reached; 0 would mean that the save ended without calling it.
        detail::before_replace = [](const std::string&) { ::_exit(42); };
        CacheFile file;
        TranslationCache cache = load_cache(path, file);
        cache.insert("lost", "失");
        save_cache(cache, path, file);
        return 0;
    });
    ASSERT_EQ(status, 42);
    EXPECT_EQ(read_file(path), R"({"old": "古い"})");
    std::vector<std::string> names = names_in(dir);
    ASSERT_EQ(names.size(), 2u);
    // The names are sorted, and the cache's own name is expected to come first, which makes
    // names[1] the temporary.
    const std::string leftover = dir.file(names[1]);
    const std::string leftover_data = read_file(leftover);

    // The lock died with the process; the next save writes a temporary of its own.
    CacheFile file;
    TranslationCache cache = load_cache(path, file);
    cache.insert("new", "新");
    EXPECT_TRUE(save_cache(cache, path, file).written);
    EXPECT_EQ(read_file(path), R"({"old": "古い", "new": "新"})");
    EXPECT_EQ(read_file(leftover), leftover_data);
}

}  // namespace
}  // namespace tarvel
