// The library file: the history's counts and order, kept pages and their
// bound, a newer schema left alone, several writers, and a process killed
// right after a search.
#include "app/library.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "common/killed_child.h"
#include "common/times.h"
#include "text/files.h"

namespace tarvel {
namespace {

using testing::TempDir;
using namespace std::chrono_literals;

using testing::T0;

// Raw access to the file, for what the program itself never does.
std::int64_t query_int(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    // Opened read-only, so a missing file fails the check here instead of being created empty.
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // The -1 stands for a query with no row or one that failed, so it cannot pass for a count.
    std::int64_t n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

// Runs one or several statements on a connection of its own, in one call. ASSERT_EQ returns only
// from this helper: when the open fails, the calling test goes on.
void exec_raw(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    // The message is allocated by SQLite and must go back to it; after a success the pointer is
    // null and freeing it does nothing.
    sqlite3_free(error);
    sqlite3_close(db);
}

// Gives the entries as "word:count" pairs in the order received, so one string comparison checks
// the set, the counts and the order together.
std::string words_of(const std::vector<HistoryEntry>& entries) {
    std::string out;
    for (const HistoryEntry& e : entries) out += (out.empty() ? "" : " ") + e.word + ":" + std::to_string(e.count);
    return out;
}

// Bytes that zlib cannot shrink, so that stored sizes are predictable.
std::string incompressible(std::size_t n, std::uint32_t seed) {
    std::string out(n, '\0');
    for (char& c : out) {
        // A linear congruential step; unsigned overflow wraps, so the same seed gives the same
        // bytes on every run.
        seed = seed * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat soon: the lowest
        // byte comes round every 256 steps, which zlib would find and shrink.
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

TEST(Library, NewFileIsPrivateLoggedAheadAndVersioned) {
    TempDir dir;
    const std::string path = dir.file("library.sqlite");
    {
        // The inner scope closes the library before its file is looked at from outside.
        Library library(path);
        EXPECT_FALSE(library.read_only());
        EXPECT_EQ(library.schema_version(), Library::SCHEMA_VERSION);
        library.record_search({"рука", T0, true, {"РУКА́"}});
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(query_int(path, "PRAGMA user_version"), Library::SCHEMA_VERSION);
    // query_int reads only integers, so the mode's name is compared within SQL and comes back as 1
    // or 0. WAL mode is recorded in the file, which is why another connection sees it.
    EXPECT_EQ(query_int(path, "SELECT journal_mode = 'wal' FROM pragma_journal_mode"), 1);
    // Opening again keeps what is there.
    Library again(path);
    EXPECT_EQ(words_of(again.history(HistoryOrder::Recent)), "рука:1");
}

TEST(Library, HistoryCountsAndOrders) {
    TempDir dir;
    Library library(dir.file("library.sqlite"));
    const struct {
        const char* word;
        int minutes;
        bool found;
    } searches[] = {
        {"рука", 0, true}, {"нога", 1, true}, {"рука", 2, true}, {"неслово", 3, false},
        {"нога", 4, true}, {"рука", 5, false}, {"дім", 6, true},
        // A search that ends after a later one began: the later stays the latest.
        {"нога", -1, false},
    };
    for (const auto& s : searches) {
        library.record_search({s.word, T0 + std::chrono::minutes(s.minutes), s.found,
                               s.found ? std::vector<std::string>{std::string(s.word) + "-1", "x"}
                                       : std::vector<std::string>{}});
    }

    // Ordered by each word's latest search: minutes 6, 5, 4 and 3. The search of нога at minute
    // -1, though recorded last, does not move it.
    EXPECT_EQ(words_of(library.history(HistoryOrder::Recent)), "дім:1 рука:3 нога:3 неслово:1");
    // Equal counts fall back on the later search: рука (minute 5) before нога (minute 4), both
    // with 3, and дім (6) before неслово (3), both with 1.
    EXPECT_EQ(words_of(library.history(HistoryOrder::Count)), "рука:3 нога:3 дім:1 неслово:1");
    EXPECT_EQ(words_of(library.history(HistoryOrder::Count, 2)), "рука:3 нога:3");
    EXPECT_EQ(words_of(library.history(HistoryOrder::Recent, 1)), "дім:1");

    const std::vector<HistoryEntry> all = library.history(HistoryOrder::Recent);
    const HistoryEntry& hand = all[1];
    EXPECT_EQ(hand.first, T0);
    EXPECT_EQ(hand.last, T0 + 5min);
    EXPECT_FALSE(hand.found);  // the latest search's outcome
    EXPECT_TRUE(hand.headwords.empty());
    // The outcome belongs to the latest time, not the last call: the failed search at minute -1
    // leaves the headwords and the found mark of minute 4, and only raises the count and moves the
    // first date back.
    EXPECT_EQ(all[2].headwords, (std::vector<std::string>{"нога-1", "x"}));
    EXPECT_TRUE(all[2].found);
    EXPECT_EQ(all[2].first, T0 - 1min);
    EXPECT_EQ(all[2].last, T0 + 4min);

    library.forget_word("рука");
    EXPECT_EQ(words_of(library.history(HistoryOrder::Recent)), "дім:1 нога:3 неслово:1");
    library.clear_history();
    EXPECT_TRUE(library.history(HistoryOrder::Recent).empty());
}

TEST(Library, WordsAreBoundNeverSpliced) {
    TempDir dir;
    Library library(dir.file("library.sqlite"));
    const std::string tricky = "x'); DROP TABLE searches; --";
    library.record_search({tricky, T0, false, {"a\"b", "c'd"}});
    library.store_page({tricky, "http://x/?q='", "<p>'</p>", T0});
    // Spliced into a DELETE, this text would make the condition true for every row; the one entry
    // that remains shows it was compared as a plain word.
    library.forget_word("' OR 1=1 --");
    ASSERT_EQ(library.history(HistoryOrder::Recent).size(), 1u);
    EXPECT_EQ(library.history(HistoryOrder::Recent)[0].word, tricky);
    EXPECT_EQ(library.history(HistoryOrder::Recent)[0].headwords, (std::vector<std::string>{"a\"b", "c'd"}));
    EXPECT_EQ(library.stored_page(tricky)->html, "<p>'</p>");
}

TEST(Library, PagesAreKeptCompressedAndReplaced) {
    TempDir dir;
    const std::string path = dir.file("library.sqlite");
    Library library(path);
    const std::string page(100000, 'a');
    library.store_page({"рука", "http://site/1", page, T0});
    library.store_page({"рука", "http://site/2", page + "b", T0 + 1h});

    std::optional<StoredPage> kept = library.stored_page("рука");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->url, "http://site/2");
    EXPECT_EQ(kept->html, page + "b");
    EXPECT_EQ(kept->received, T0 + 1h);
    // The pages are about 100,000 bytes of one letter, so a total below 2,000 shows that the
    // compressed size is what counts.
    EXPECT_LT(library.stored_bytes(), 2000);
    // The word is the key: the second store replaced the row instead of adding one.
    EXPECT_EQ(query_int(path, "SELECT COUNT(*) FROM pages"), 1);
    EXPECT_FALSE(library.stored_page("нога"));

    // Four bytes that are no compressed page take the place of the body; reading it must raise an
    // error, not return an empty or partial page.
    exec_raw(path, "UPDATE pages SET body = x'00112233'");
    EXPECT_THROW(library.stored_page("рука"), LibraryError);
}

TEST(Library, StoreEvictsTheLeastRecentlyViewedBeyondItsBound) {
    TempDir dir;
    // Room for two pages of 10,000 bytes, not three.
    Library library(dir.file("library.sqlite"), 25000);
    auto store = [&](const char* word, std::uint32_t seed) {
        library.store_page({word, "http://site/", incompressible(10000, seed), T0});
        // Every page has the same received time, so the order of eviction rests on when each was
        // stored or viewed; the pause keeps those moments apart.
        std::this_thread::sleep_for(2ms);
    };
    store("a", 1);
    store("b", 2);
    ASSERT_TRUE(library.stored_page("a"));  // viewed: now b is the oldest
    std::this_thread::sleep_for(2ms);
    // A third page would make about 30,000 bytes against 25,000, so one has to go. Reading a made
    // it newer than b, so b goes, although a was stored first.
    store("c", 3);
    EXPECT_TRUE(library.stored_page("a"));
    EXPECT_FALSE(library.stored_page("b"));
    EXPECT_TRUE(library.stored_page("c"));
    EXPECT_LE(library.stored_bytes(), 25000);

    // A bound of nothing keeps nothing.
    TempDir other;
    Library none(other.file("library.sqlite"), 0);
    none.record_search({"a", T0, true, {"A"}}, nullptr);
    StoredPage page{"a", "http://site/", "<p>A</p>", T0};
    // A page that the bound refuses does not cost the search its record: the count still reaches
    // 2.
    none.record_search({"a", T0, true, {"A"}}, &page);
    EXPECT_FALSE(none.stored_page("a"));
    EXPECT_EQ(words_of(none.history(HistoryOrder::Recent)), "a:2");
}

// The window and the command line keep pages in one file at once: what
// one keeps counts towards the bound the other evicts by, and a page kept
// again counts once.
TEST(Library, TheBoundCountsWhatAnotherProgramKeptAndAPageKeptAgainOnce) {
    TempDir dir;
    Library window(dir.file("library.sqlite"), 25000);
    Library cli(dir.file("library.sqlite"), 25000);
    auto keep = [](Library& library, const char* word, std::uint32_t seed) {
        library.store_page({word, "http://site/", incompressible(10000, seed), T0});
        std::this_thread::sleep_for(2ms);
    };
    keep(window, "a", 1);
    // Another seed gives other bytes of the same size, so this is a real replacement, and the
    // total must stay near 10,000 rather than 20,000.
    keep(window, "a", 2);
    EXPECT_EQ(window.stored_bytes(), cli.stored_bytes());
    keep(cli, "b", 3);
    // With a and b in the file, c would bring the total to about 30,000. The window must count b,
    // kept by the other connection, to see that; by its own pages alone it would reach 20,000 and
    // leave a in place.
    keep(window, "c", 4);
    EXPECT_FALSE(window.stored_page("a"));
    EXPECT_TRUE(cli.stored_page("b"));
    EXPECT_TRUE(cli.stored_page("c"));
    EXPECT_LE(window.stored_bytes(), 25000);
    EXPECT_EQ(window.stored_bytes(), cli.stored_bytes());
}

TEST(Library, NewerSchemaIsOpenedReadOnlyAndLeftAlone) {
    TempDir dir;
    const std::string path = dir.file("library.sqlite");
    {
        Library library(path);
        library.record_search({"рука", T0, true, {"РУКА"}});
    }
    // Leaving WAL mode folds the log into the main file, so the bytes read next are the whole
    // library. Version 7 is set to be above the one this program knows.
    exec_raw(path, "PRAGMA journal_mode=DELETE; CREATE TABLE later(x); PRAGMA user_version = 7;");
    const std::string before = testing::read_file(path);

    Library library(path);
    EXPECT_TRUE(library.read_only());
    EXPECT_EQ(library.schema_version(), 7);
    EXPECT_EQ(words_of(library.history(HistoryOrder::Recent)), "рука:1");
    // On a read-only library, recording a search and storing a page pass without error and without
    // effect, while clearing the history, below, throws.
    library.record_search({"нога", T0, true, {"НОГА"}});
    StoredPage page{"нога", "http://site/", "<p>x</p>", T0};
    library.store_page(page);
    EXPECT_FALSE(library.stored_page("нога"));
    EXPECT_THROW(library.clear_history(), LibraryError);

    // Compared byte for byte while the library is still open: even switching back to WAL mode
    // would have changed the file.
    EXPECT_EQ(testing::read_file(path), before);
    EXPECT_EQ(query_int(path, "PRAGMA user_version"), 7);
    EXPECT_FALSE(dir.exists("library.sqlite-wal"));
}

TEST(Library, UnopenableFileIsALibraryError) {
    TempDir dir;
    // The bytes are no SQLite header, so this file exists but is not a database. The missing
    // directory below fails with a different error type, FileError.
    dir.write("library.sqlite", std::string(4096, 'x'));
    EXPECT_THROW(Library{dir.file("library.sqlite")}, LibraryError);
    EXPECT_THROW(Library{dir.file("missing/library.sqlite")}, FileError);
}

TEST(Library, WritersOnTheirOwnConnectionsLoseNothing) {
    TempDir dir;
    const std::string path = dir.file("library.sqlite");
    // Creates the file and its schema before any thread starts, so the writers compete only over
    // writes. The temporary closes at the end of the statement.
    Library(path).record_search({"start", T0, true, {}});
    constexpr int kWriters = 4, kEach = 100;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            Library mine(path);  // as another process would: its own connection
            for (int i = 0; i < kEach; ++i) {
                mine.record_search({"w" + std::to_string(w), T0 + std::chrono::seconds(i), true, {}});
                // Page writes are mixed in with the searches, ten a thread, so both kinds of
                // transaction contend.
                if (i % 10 == 0) mine.store_page({"p" + std::to_string(w), "u", "<p>p</p>", T0});
            }
        });
    }
    for (std::thread& t : writers) t.join();
    Library library(path);
    // All four writers tie on count and on latest time, T0 plus 99 seconds, so the expected order
    // also needs a steady tie-break that puts w0 first.
    EXPECT_EQ(words_of(library.history(HistoryOrder::Count)), "w0:100 w1:100 w2:100 w3:100 start:1");
}

// Four programs started at once on a library that is not there yet, as
// four first look-ups are: each makes or waits for the schema and the
// log, and every search is recorded.
TEST(Library, FirstSearchesAtOnceOnANewLibraryLoseNothing) {
    constexpr int kRounds = 20, kPrograms = 4;
    for (int round = 0; round < kRounds; ++round) {
        TempDir dir;
        const std::string path = dir.file("library.sqlite");
        // The pipe is the starting gate: read returns 0 only once no write end is open. Each child
        // closes its own copy first, or it would keep itself waiting; the parent's close then
        // frees all of them.
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> children;
        for (int p = 0; p < kPrograms; ++p) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(gate[1]);
                char c;
                // Everyone starts when the gate closes.
                while (::read(gate[0], &c, 1) > 0) {
                }
                // The exit status carries the child's result, as a failed expectation there would
                // not reach the parent. No exception may leave the child, or it would go on
                // running the parent's test; _exit also skips the destructors of objects copied
                // from the parent, such as dir.
                int code = 0;
                try {
                    Library library(path);
                    library.record_search({"w" + std::to_string(p), T0, true, {}});
                } catch (...) {
                    code = 1;
                }
                ::_exit(code);
            }
            children.push_back(pid);
        }
        ::close(gate[0]);
        ::close(gate[1]);
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            // WIFEXITED comes first because the exit code means something only when the child
            // ended by itself and not by a signal.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ": " << status;
        }
        EXPECT_EQ(query_int(path, "SELECT COUNT(*) FROM searches"), kPrograms) << "round " << round;
    }
}

TEST(Library, ProcessKilledRightAfterASearchKeepsIt) {
    TempDir dir;
    const std::string path = dir.file("library.sqlite");
    std::optional<char> said = testing::run_then_kill([&](const auto& report) {
        // No close, no checkpoint: the process dies with the connection open.
        Library library(path);
        // The first search goes without a page and the second with one, so both ways of recording
        // are tried before the kill.
        library.record_search({"рука", T0, true, {"РУКА"}});
        StoredPage page{"рука", "http://site/", "<p>РУКА</p>", T0};
        library.record_search({"рука", T0 + 1s, true, {"РУКА"}}, &page);
        report(1);
    });
    // The reported 1 proves that both calls had returned before the process died; without it the
    // checks below would say nothing about lost data.
    ASSERT_EQ(said, std::optional<char>(1));

    // Committed transactions may still be only in the log beside the file; this opening has to
    // recover them from there.
    Library library(path);
    const std::vector<HistoryEntry> history = library.history(HistoryOrder::Recent);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].count, 2);
    EXPECT_EQ(history[0].last, T0 + 1s);
    ASSERT_TRUE(library.stored_page("рука"));
    EXPECT_EQ(library.stored_page("рука")->html, "<p>РУКА</p>");
}

}  // namespace
}  // namespace tarvel
