// A library that cannot be written is still read, and one left readable by
// others becomes the user's alone.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/anki.h"
#include "app/error_log.h"
#include "app/fulltext.h"
#include "app/library.h"
#include "common/child.h"
#include "common/files.h"
#include "common/raw_sqlite.h"
#include "common/times.h"
#include "text/home.h"

namespace tarvel {
namespace {

using testing::fixture_page;
using testing::TempDir;

using testing::T0;

mode_t stat_mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// Runs `body` in a child process for which `dir` and the library in it have
// these modes. The superuser may write anything, so there the child runs
// as nobody and the modes speak to it as to any other user; others take
// the modes as the files' owner.
std::optional<int> as_reader(const TempDir& dir, mode_t dir_mode, mode_t file_mode, const std::function<int()>& body) {
    const bool root = ::geteuid() == 0;
    ::chmod(dir.path.c_str(), dir_mode);
    ::chmod(dir.file("library.sqlite").c_str(), file_mode);
    std::optional<int> code = testing::run_in_child([&] {
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 98;
        return body();
    });
    ::chmod(dir.path.c_str(), 0700);
    ::chmod(dir.file("library.sqlite").c_str(), 0600);
    return code;
}

// A library of one found search with its page, indexed, and one star.
void fill(const std::string& path) {
    Library library(path);
    const std::string html = fixture_page("lisa.html");
    StoredPage page{"ліса", "http://site/", html, T0};
    std::vector<IndexText> texts = {{0, "ЛІ́СА", "", TextKind::Head, "ЛІСА", "", ""},
                                    {0, "ЛІ́СА", "1", TextKind::Def, "Густий ліс", "Густий ліс", "深い森"}};
    library.record_search({"ліса", T0, true, {"ЛІ́СА"}, "ЛІСА"}, &page, &texts);
    library.star("ліса");
}

// What a reader still gets from a library it cannot write; a number for
// each thing that fails, 0 when all is well.
int read_everything(const std::string& path) {
    Library library(path);
    if (!library.read_only()) return 10;
    if (library.read_only_note() != LIBRARY_UNWRITABLE_NOTE) return 11;
    if (library.take_read_only_note() != std::optional<std::string>(std::string(LIBRARY_UNWRITABLE_NOTE))) return 12;
    if (library.take_read_only_note()) return 13;
    std::vector<HistoryEntry> h = library.history(HistoryOrder::Recent);
    if (h.size() != 1 || h[0].word != "ліса" || !h[0].starred || h[0].forms.at(0).form != "ЛІСА") return 14;
    std::optional<StoredPage> page = library.stored_page("ліса");
    if (!page || page->html != fixture_page("lisa.html")) return 15;
    if (library.find("ліс").size() != 1 || library.find("森").size() != 1) return 16;
    if (!library.starred("ліса")) return 17;
    if (library.history(HistoryOrder::Recent, 0, HistoryFilter::Starred).size() != 1) return 18;
    // Nothing new is recorded, and changes are refused.
    library.record_search({"рука", T0, true, {"РУКА"}});
    library.store_page({"рука", "u", "<p>x</p>", T0});
    if (library.history(HistoryOrder::Recent).size() != 1 || library.stored_page("рука")) return 19;
    try {
        library.star("рука");
        return 20;
    } catch (const LibraryError&) {
    }
    return 0;
}

TEST(ReadOnlyLibrary, EverythingIsReadWhateverCannotBeWritten) {
    const struct {
        const char* what;
        mode_t dir;
        mode_t file;
    } cases[] = {
        {"the file read-only", 0777, 0444},
        {"the folder read-only", 0555, 0666},
        {"both read-only", 0555, 0444},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.file("library.sqlite");
        fill(path);
        EXPECT_EQ(as_reader(dir, c.dir, c.file, [&] { return read_everything(path); }), std::optional<int>(0))
            << c.what;
        // Nothing was changed for the next writer.
        Library after(path);
        EXPECT_FALSE(after.read_only()) << c.what;
        EXPECT_EQ(after.history(HistoryOrder::Recent).size(), 1u) << c.what;
    }
}

// Anki closed and a library that cannot be written: the notes cannot wait,
// and that is what the outcome and the log say, with the real cause.
TEST(ReadOnlyLibrary, NotesForAnkiThatCannotWaitAreSaidLost) {
    TempDir dir;
    TempDir log_home;
    ::chmod(log_home.path.c_str(), 0777);
    const std::string path = dir.file("library.sqlite");
    fill(path);
    auto body = [&] {
        ::setenv("HOME", log_home.path.c_str(), 1);
        auto library = std::make_shared<Library>(path);
        if (!library->read_only()) return 10;
        AnkiTarget closed;
        closed.url = "http://127.0.0.1:1/";
        AnkiLink link(closed, library);
        Note note;
        note[NoteField::Word] = "ліса";
        const AnkiOutcome outcome = link.add({note}, Duplicates::Refuse);
        if (!outcome.unreachable || outcome.waiting != 0 || outcome.unkept != 1) return 11;
        if (anki_status_text(outcome) != "Anki が起動していません — ライブラリに書き込めないため 1 件のノートを残せませんでした") {
            return 12;
        }
        const std::string log = testing::read_file(log_home.file("tarvel_ja_error.log"));
        if (log.find("Anki: 1 notes could not wait in the library") == std::string::npos) return 13;
        if (log.find("the file's mode does not let this user write it") == std::string::npos) return 14;
        if (log.find("新しい版") != std::string::npos) return 15;
        return 0;
    };
    EXPECT_EQ(as_reader(dir, 0777, 0444, body), std::optional<int>(0));
}

TEST(ReadOnlyLibrary, AFirstVersionFileIsReadAsItIs) {
    TempDir dir;
    const std::string path = dir.file("library.sqlite");
    testing::exec_sql(path, std::string(testing::FIRST_SCHEMA) +
                                "INSERT INTO words VALUES ('рукою', 2, 1700000000000000, 1700000060000000, 1, 'РУКА');"
                                "PRAGMA journal_mode=DELETE;");
    auto body = [&] {
        Library library(path);
        if (!library.read_only() || library.schema_version() != 1) return 10;
        std::vector<HistoryEntry> h = library.history(HistoryOrder::Count);
        if (h.size() != 1 || h[0].count != 2 || h[0].forms != std::vector<TypedForm>{{"рукою", 2}}) return 11;
        if (!library.find("рука").empty() || library.starred("рукою") || library.pages_to_index() != 0) return 12;
        return 0;
    };
    EXPECT_EQ(as_reader(dir, 0555, 0444, body), std::optional<int>(0));
    EXPECT_EQ(testing::query_text(path, "PRAGMA user_version"), "1");
}

TEST(PrivateLibrary, TheDataFolderAndTheLibraryFilesLoseOthersPermissions) {
    TempDir home;
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    const std::string folder = data_dir();
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/library.sqlite";
    { Library(path).record_search({"ліса", T0, true, {}}); }
    // As an earlier version under a lax umask left them.
    testing::write_file(path + "-wal", "");
    testing::write_file(path + "-shm", "");
    for (const std::string& f : {path, path + "-wal", path + "-shm"}) ::chmod(f.c_str(), 0644);
    ::chmod(folder.c_str(), 0755);
    const std::string elsewhere = home.file("other");
    std::filesystem::create_directories(elsewhere);
    ::chmod(elsewhere.c_str(), 0755);

    {
        Library library(path);
        EXPECT_EQ(stat_mode(folder), 0700u);
        for (const std::string& f : {path, path + "-wal", path + "-shm"}) EXPECT_EQ(stat_mode(f), 0600u) << f;
        // A library kept in a folder of the user's choosing leaves the folder alone.
        Library other(elsewhere + "/library.sqlite");
        EXPECT_EQ(stat_mode(elsewhere), 0755u);
        EXPECT_EQ(stat_mode(elsewhere + "/library.sqlite"), 0600u);
    }
    // A read-only file stays read-only: only others' permissions go.
    ::chmod(path.c_str(), 0444);
    { Library library(path); }
    EXPECT_EQ(stat_mode(path), 0400u);
    ::chmod(path.c_str(), 0600);

    if (old) {
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

TEST(PrivateLibrary, TheErrorLogBecomesTheOwnersAloneWhenWrittenTo) {
    TempDir home;
    const char* old = std::getenv("HOME");
    const std::string saved = old ? old : "";
    ::setenv("HOME", home.path.c_str(), 1);
    home.write("tarvel_ja_error.log", "--- an older entry\n");
    ::chmod(home.file("tarvel_ja_error.log").c_str(), 0644);
    append_log_line("a line");
    EXPECT_EQ(stat_mode(home.file("tarvel_ja_error.log")), 0600u);
    EXPECT_NE(home.read("tarvel_ja_error.log").find("--- an older entry\n---"), std::string::npos);
    // The home folder itself is the user's to set.
    EXPECT_EQ(stat_mode(home.path.string()), 0700u);
    ::setenv("HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace tarvel
