// The program's own files at start, whatever an earlier run left: folders
// and files the user's alone, and the temporary files of killed saves gone
// once they are an hour old, by their exact name only.
#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "cli/cli_fixture.h"

using namespace tarvel::test;

namespace {

mode_t mode_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 07777;
    return st.st_mode & 07777;
}

class OwnFiles : public CliFixture {
protected:
    void SetUp() override { start_servers({{"ліса", "lisa.html"}}); }

    // A file last written `hours` ago, with the mode an earlier run left.
    void leave(const std::string& name, double hours, mode_t mode = 0644) {
        home.write(name, "{}");
        ::chmod(home.file(name).c_str(), mode);
        const std::time_t then = std::time(nullptr) - static_cast<std::time_t>(hours * 3600);
        utimbuf times{then, then};
        ::utime(home.file(name).c_str(), &times);
    }
};

TEST_F(OwnFiles, LooseModesAreTightenedAndStaleTemporaryFilesGo) {
    write_settings(loopback_settings());
    ::chmod(home.file(".tarvel_ja.json").c_str(), 0644);
    std::filesystem::create_directories(home.file("cache/tarvel-ja"));
    ::chmod(home.file("cache/tarvel-ja").c_str(), 0755);
    leave(".tarvel_ja_cache.json.lock", 0);
    leave(".tarvel_ja_cache.json.tmp-a1b2c3d4e5", 2);  // a killed save's
    leave(".tarvel_ja.json.tmp-zzzzzzzzzz", 2);
    leave(".tarvel_ja_cache.json.tmp-0123456789", 0.5);  // maybe another copy's save in progress
    leave(".tarvel_ja_cache.json.tmp-A1B2C3D4E5", 2);    // not a name the program gives
    leave("notes.txt.tmp-a1b2c3d4e5", 2);                // not ours

    CliResult r = cli({"lookup", "ліса"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mode_of(home.file(".tarvel_ja.json")), 0600u);
    EXPECT_EQ(mode_of(home.file("cache/tarvel-ja")), 0700u);
    EXPECT_EQ(mode_of(home.file(".tarvel_ja_cache.json.lock")), 0600u);
    EXPECT_EQ(mode_of(home.file(".tarvel_ja_cache.json")), 0600u);
    EXPECT_FALSE(home.exists(".tarvel_ja_cache.json.tmp-a1b2c3d4e5"));
    EXPECT_FALSE(home.exists(".tarvel_ja.json.tmp-zzzzzzzzzz"));
    EXPECT_TRUE(home.exists(".tarvel_ja_cache.json.tmp-0123456789"));
    EXPECT_TRUE(home.exists(".tarvel_ja_cache.json.tmp-A1B2C3D4E5"));
    EXPECT_TRUE(home.exists("notes.txt.tmp-a1b2c3d4e5"));
}

}  // namespace
