/*
 * Exercises reading, replacing, locking, moving aside and appending to files against a real
 * temporary folder, and ends with the choice of the data folder and the report of a save. Each
 * fixture test gets a folder of its own and a fixed umask, so that names and permission bits can
 * be compared exactly. Calls that could block for ever on a FIFO or a device, and the simulated
 * crash, run in a child process whose exit status carries the result. Listing the folder
 * afterwards shows whether a temporary was left behind.
 */
#include "text/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/child.h"
#include "common/files.h"
#include "text/home.h"

namespace tarvel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_in_child;
using testing::TempDir;
using testing::write_file;

// Permission bits as created under the usual umask, which would let a
// file made with the default mode be read by everyone.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    // A failed lstat yields 07777, which equals none of the modes expected here, so a missing file
    // fails the comparison. Being lstat, it reports on a link itself, not on its target.
    if (::lstat(path.c_str(), &st) != 0) return 07777;
    return st.st_mode & 07777;
}

class FilesTest : public ::testing::Test {
protected:
    // The umask belongs to the whole process, so the old one is kept and put back for the tests
    // that follow.
    void SetUp() override { old_umask_ = ::umask(022); }
    void TearDown() override { ::umask(old_umask_); }

    // The names in the folder, temporary files included.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir.path)) out.push_back(e.path().filename().string());
        // Directory order is unspecified; sorting lets the tests compare whole lists.
        std::sort(out.begin(), out.end());
        return out;
    }

    // The framework builds a new fixture for each test, so no test sees another's files.
    TempDir dir;
    mode_t old_umask_ = 0;
};

TEST_F(FilesTest, ReadsOnlyRegularFilesAndNeverBlocks) {
    write_file(dir.file("plain"), "данні\n");
    fs::create_symlink(dir.file("plain"), dir.file("link"));
    fs::create_directory(dir.file("folder"));
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);

    std::optional<FileContents> plain = read_regular_file(dir.file("plain"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->data, "данні\n");
    EXPECT_EQ(plain->stamp.size, plain->data.size());
    EXPECT_EQ(read_regular_file(dir.file("link"))->data, "данні\n");
    EXPECT_EQ(read_regular_file(dir.file("missing")), std::nullopt);
    // A path that goes through a regular file counts as missing, giving nullopt and not a
    // FileError.
    EXPECT_EQ(read_regular_file(dir.file("plain/below")), std::nullopt);

    // A FIFO would wait for a writer and /dev/zero never ends: each is
    // refused at once, in a child so that a hang cannot hang the tests.
    for (std::string path : {dir.file("folder"), dir.file("fifo"), std::string("/dev/zero")}) {
        // Status 0 means the right refusal, 1 that the read returned, and 2 that the error named
        // another path.
        std::optional<int> status = run_in_child([&] {
            try {
                read_regular_file(path);
                return 1;
            } catch (const FileError& e) {
                return e.path() == path ? 0 : 2;
            }
        });
        EXPECT_EQ(status, 0) << path;
    }
}

TEST_F(FilesTest, ReplacementIsWholeOrNothingAndPrivate) {
    const std::string path = dir.file("settings.json");
    write_file(path, "old");
    ::chmod(path.c_str(), 0644);
    const FileStamp before = *file_stamp(path);

    FileStamp after = replace_file(path, "new content");
    EXPECT_EQ(read_file(path), "new content");
    // The old file was 0644, so 0600 shows that the replacement does not take over the mode of the
    // file it replaces.
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(after, *file_stamp(path));
    // The contents are 3 and 11 bytes long, so the stamps differ even if both writes fall within
    // one tick of the clock.
    EXPECT_NE(after, before);
    EXPECT_EQ(names(), std::vector<std::string>{"settings.json"});

    // Dropped before commit: the old file stays and the temporary goes.
    {
        FileReplacement half(path);
        half.write("half of");
        EXPECT_EQ(mode_of(half.temp_path()), 0600u);
        // The target and its temporary share one folder, which a rename needs, since it cannot
        // cross file systems.
        EXPECT_EQ(names().size(), 2u);
    }
    EXPECT_EQ(read_file(path), "new content");
    EXPECT_EQ(names(), std::vector<std::string>{"settings.json"});

    // Failures are FileErrors and leave nothing behind.
    EXPECT_THROW(replace_file(dir.file("no/such/folder/x"), "x"), FileError);
    fs::create_directories(dir.file("busy/inside"));
    // A rename cannot put a file over a folder, so this fails late, after the temporary could have
    // been made; the listing below shows it is gone.
    EXPECT_THROW(replace_file(dir.file("busy"), "x"), FileError);
    EXPECT_EQ(names(), (std::vector<std::string>{"busy", "settings.json"}));
}

TEST_F(FilesTest, CrashBeforeTheRenameLeavesTheOldFileAndItsTemporaryIsNeverReused) {
    const std::string path = dir.file("cache.json");
    write_file(path, "whole old file");

    // The process dies with the new content complete but not yet in place.
    std::optional<int> status = run_in_child([&] {
        // _exit runs no destructors, so the temporary stays on disk as it would after a real
        // crash. Status 42 proves that the hook was reached; without it the child would return 0.
        detail::before_replace = [](const std::string&) { ::_exit(42); };
        replace_file(path, "new content that never arrives");
        return 0;
    });
    ASSERT_EQ(status, 42);
    EXPECT_EQ(read_file(path), "whole old file");
    std::vector<std::string> left = names();
    ASSERT_EQ(left.size(), 2u);
    // The temporary's name is not known here, so it is whichever of the two names is not the
    // target.
    const std::string leftover = dir.file(left[0] == "cache.json" ? left[1] : left[0]);
    const std::string leftover_data = read_file(leftover);
    EXPECT_EQ(leftover_data, "new content that never arrives");

    // The next write makes a temporary of its own.
    std::string next_temp;
    {
        FileReplacement next(path);
        next_temp = next.temp_path();
        next.write("newer");
        next.commit();
    }
    EXPECT_NE(next_temp, leftover);
    EXPECT_EQ(read_file(path), "newer");
    // The later write must leave the stale temporary untouched, neither truncated nor renamed into
    // place.
    EXPECT_EQ(read_file(leftover), leftover_data);
}

TEST_F(FilesTest, LockExcludesOtherHoldersUntilReleased) {
    const std::string lock_path = dir.file("cache.json.lock");
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                try {
                    // Each thread takes its own lock on the same path. The lock must therefore
                    // exclude threads within one process, which classic POSIX record locks, owned
                    // by the process, would not do.
                    FileLock lock(lock_path);
                    int now = ++inside;
                    int seen = most.load();
                    // Raises the maximum without losing another thread's update: a failed exchange
                    // reloads seen, and the loop ends once the stored value is at least now. Two
                    // threads inside at once would leave 2 here.
                    while (now > seen && !most.compare_exchange_weak(seen, now)) {
                    }
                    // Holding the lock for a while gives the other threads time to get in if
                    // exclusion fails.
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    --inside;
                } catch (const FileError&) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mode_of(lock_path), 0600u);

    // A holder that does not let go makes the next one give up in time.
    FileLock held(lock_path);
    // The holder is in this same thread, so waiting without a limit would never end; the 50 ms
    // timeout must turn into a FileError.
    EXPECT_THROW(FileLock(lock_path, std::chrono::milliseconds(50)), FileError);
    // Something other than a file where the lock belongs is refused.
    ASSERT_EQ(::mkfifo(dir.file("fifo.lock").c_str(), 0600), 0);
    EXPECT_EQ(run_in_child([&] {
                  try {
                      FileLock lock(dir.file("fifo.lock"));
                      return 1;
                  } catch (const FileError&) {
                      return 0;
                  }
              }),
              0);
}

TEST_F(FilesTest, MovedAsideKeepsTheNewestThree) {
    const std::string path = dir.file(".tarvel_ja_cache.json");
    std::vector<std::string> asides;
    for (int i = 0; i < 5; ++i) {
        write_file(path, "damaged " + std::to_string(i));
        std::string aside = move_aside(path);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(aside.rfind(path + ".bad-", 0), 0u) << aside;
        EXPECT_FALSE(fs::exists(path));
        asides.push_back(aside);
    }
    std::vector<std::string> kept = moved_aside_files(path);
    // Five files were moved aside, so numbers 0 and 1 are dropped and 2, 3 and 4 remain, listed
    // oldest first.
    EXPECT_EQ(kept, (std::vector<std::string>{asides[2], asides[3], asides[4]}));
    for (int i = 2; i < 5; ++i) EXPECT_EQ(read_file(asides[i]), "damaged " + std::to_string(i));

    // Something that is not a file moves aside too; a missing one cannot.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_NO_THROW(move_aside(path));
    // The line above has just moved the FIFO away, so nothing is left at the path.
    EXPECT_THROW(move_aside(path), FileError);
}

TEST_F(FilesTest, AppendsToPrivateRegularFilesOnly) {
    const std::string log = dir.file("tarvel_ja_error.log");
    // The first call creates the log and the second adds to it.
    append_to_file(log, "一\n");
    append_to_file(log, "二\n");
    EXPECT_EQ(read_file(log), "一\n二\n");
    EXPECT_EQ(mode_of(log), 0600u);

    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    fs::create_directory(dir.file("folder"));
    // Opening a FIFO to write blocks until a reader comes, hence the child. The last path shows
    // that missing parent folders are not created for a log.
    for (const std::string& path : {dir.file("fifo"), dir.file("folder"), dir.file("no/such/log")}) {
        EXPECT_EQ(run_in_child([&] {
                      try {
                          append_to_file(path, "x");
                          return 1;
                      } catch (const FileError&) {
                          return 0;
                      }
                  }),
                  0)
            << path;
    }
}

TEST_F(FilesTest, PrivateFoldersAndTheDataFolder) {
    make_private_dir(dir.file("a/b/c"));
    // Each folder created on the way is private, not just the last one.
    for (const char* sub : {"a", "a/b", "a/b/c"}) EXPECT_EQ(mode_of(dir.file(sub)), 0700u) << sub;
    EXPECT_NO_THROW(make_private_dir(dir.file("a/b/c")));
    write_file(dir.file("file"), "");
    // A regular file in the way is an error, both as a parent and as the folder itself.
    EXPECT_THROW(make_private_dir(dir.file("file/sub")), FileError);
    EXPECT_THROW(make_private_dir(dir.file("file")), FileError);

    const char* old_home = std::getenv("HOME");
    const char* old_xdg = std::getenv("XDG_DATA_HOME");
    // The values are copied because setenv and unsetenv may invalidate what getenv returned;
    // afterwards the old pointers serve only to tell unset from set.
    const std::string saved_home = old_home ? old_home : "";
    const std::string saved_xdg = old_xdg ? old_xdg : "";

    ::setenv("HOME", dir.file("home").c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(data_dir(), dir.file("home/.local/share/tarvel-ja"));
    // A relative data home is not one.
    ::setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(data_dir(), dir.file("home/.local/share/tarvel-ja"));
    ::setenv("XDG_DATA_HOME", dir.file("xdg").c_str(), 1);
    EXPECT_EQ(make_data_dir(), dir.file("xdg/tarvel-ja"));
    // Neither folder existed before the call, so both the data home and the program's folder in it
    // are created private.
    EXPECT_EQ(mode_of(dir.file("xdg")), 0700u);
    EXPECT_EQ(mode_of(dir.file("xdg/tarvel-ja")), 0700u);

    // A variable that was unset is unset again, since an empty value is not the same as none.
    if (old_home) ::setenv("HOME", saved_home.c_str(), 1); else ::unsetenv("HOME");
    if (old_xdg) ::setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
}

TEST(SaveOutcomeTest, SaysWhatWasMovedAsideAndWhatFailed) {
    SaveOutcome quiet{"/h/.tarvel_ja.json", true, "", ""};
    EXPECT_TRUE(quiet);
    EXPECT_TRUE(quiet.log_lines().empty());

    SaveOutcome both{"/h/.tarvel_ja.json", false, "/h/.tarvel_ja.json.bad-1", "rename /h/.tarvel_ja.json: No space"};
    EXPECT_FALSE(both);
    std::vector<std::string> lines = both.log_lines();
    // One line for the file moved aside and then one for the error; a clean save logs nothing.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("/h/.tarvel_ja.json.bad-1"), std::string::npos);
    EXPECT_NE(lines[1].find("No space"), std::string::npos);
    // Each entry must stay on a single line of the log.
    for (const std::string& line : lines) EXPECT_EQ(line.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace tarvel
