/*
 * Checks the path of the settings from a JSON file to typed members and back. load_conf turns the
 * file into an ordered Conf record, settings_from reads typed members from it with defaults for
 * unusable values, the setters update member and record together, and save_conf writes the record
 * as one line. The later tests treat the file itself: replacement through a rename, private
 * permissions, and unreadable files moved aside before a new one is written. Cases that could
 * block or that end the process run in a child.
 */
#include "app/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "app/status.h"
#include "site/client.h"
#include "common/child.h"
#include "common/files.h"

using namespace tarvel;
namespace fs = std::filesystem;
namespace tt = tarvel::testing;

namespace {

// The process id in the name keeps test processes that run at the same time off each other's file.
// fs::remove on a missing path just returns false, so a test may delete the file itself before the
// destructor runs.
struct TempFile {
    fs::path path = fs::temp_directory_path() / ("tarvel_settings_" + std::to_string(::getpid()) + ".json");
    ~TempFile() { fs::remove(path); }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file, so a load on the next line sees the whole text.
    void write(const std::string& s) const { std::ofstream(path, std::ios::binary) << s; }
    std::string read() const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

}  // namespace

TEST(Settings, BadFilesReadAsEmptyRecord) {
    TempFile f;
    for (const char* text : {"", "[1, 2]", "{\"a\": ", "null", "\"x\"", "\xff\xfe"}) {
        f.write(text);
        EXPECT_EQ(load_conf(f.path.string()), Conf::object()) << text;
    }
    // With the file gone, a missing path is tried, then a folder in its place. The folder stays
    // empty, so the plain fs::remove below can delete it.
    fs::remove(f.path);
    EXPECT_EQ(load_conf(f.path.string()), Conf::object());
    fs::create_directory(f.path);
    EXPECT_EQ(load_conf(f.path.string()), Conf::object());
    fs::remove(f.path);
}

TEST(Settings, OneLineFormKeepsOrderAndUnknownMembers) {
    TempFile f;
    f.write("{\"zeta\":\"ліс\",\"font_size\":18}");
    Conf conf = load_conf(f.path.string());
    conf["engine"] = "auto";
    conf["font_size"] = 20;
    conf["note"] = "a\"b\\c\n\u0001";
    ASSERT_TRUE(save_conf(conf, f.path.string()));
    EXPECT_EQ(f.read(),
              "{\"zeta\": \"ліс\", \"font_size\": 20, \"engine\": \"auto\", "
              "\"note\": \"a\\\"b\\\\c\\n\\u0001\"}");
    EXPECT_EQ(dump_one_line(Conf::parse("[1, {\"a\": [true, null]}]")), "[1, {\"a\": [true, null]}]");
}

TEST(Settings, FailedWriteDoesNotThrow) {
    // The parent folder does not exist, so no file can be created there; the failure has to come
    // back as a false result.
    EXPECT_FALSE(save_conf(Conf::object(), "/nonexistent-dir/x/.tarvel_ja.json"));
}

TEST(Settings, TypedMembersWithTheirDefaults) {
    Settings none = settings_from(Conf::object());
    EXPECT_EQ(none.font_size, std::nullopt);
    EXPECT_EQ(none.engine, Engine::Auto);
    EXPECT_TRUE(none.translate_examples);
    EXPECT_FALSE(none.show_original);
    EXPECT_EQ(none.max_examples, 0);
    EXPECT_TRUE(none.remember_keys);
    EXPECT_FALSE(none.watch_clipboard);
    EXPECT_EQ(none.base_url, BASE_URL);
    EXPECT_EQ(none.engine_urls.google_free_url, EngineUrls{}.google_free_url);
    EXPECT_EQ(none.site_deadline_s, SITE_LIMITS.deadline_s);
    EXPECT_EQ(none.translate_deadline_s, TRANSLATE_LIMITS.deadline_s);
    EXPECT_EQ(none.max_parallel_requests, DEFAULT_PARALLEL_REQUESTS);
    EXPECT_FALSE(none.has_file_keys());

    // Each value tries a different rule. Numbers in strings are read ("24" gives 24, "2.5" gives
    // 2.5), a negative deadline falls back to the default, 20 parallel requests come down to
    // MAX_PARALLEL_REQUESTS, and a number where an address belongs leaves the default address.
    Settings some = settings_from(Conf::parse(
        R"({"base_url": "http://127.0.0.1:1/?q=", "font_size": "24", "engine": "deepl", "max_examples": 75,)"
        R"( "site_deadline_s": "2.5", "translate_deadline_s": -1, "max_parallel_requests": 20,)"
        R"( "google_key": "G", "google_free_url": 3})"));
    EXPECT_EQ(some.base_url, "http://127.0.0.1:1/?q=");
    EXPECT_EQ(some.font_size, 24);
    EXPECT_EQ(some.engine, Engine::Deepl);
    EXPECT_EQ(some.max_examples, 75);  // as stored: the window bounds it when it writes
    EXPECT_EQ(some.site_deadline_s, 2.5);
    EXPECT_EQ(some.translate_deadline_s, TRANSLATE_LIMITS.deadline_s);
    EXPECT_EQ(some.max_parallel_requests, MAX_PARALLEL_REQUESTS);
    EXPECT_EQ(some.google_key, "G");
    EXPECT_TRUE(some.has_file_keys());
    EXPECT_EQ(some.engine_urls.google_free_url, EngineUrls{}.google_free_url);
}

TEST(Settings, SettersChangeOnlyTheirMembers) {
    Settings s = settings_from(Conf::parse(
        R"({"zeta": [1, "б"], "engine": "babel", "translate_examples": "no", "deepl_key": "D", "font_size": 18})"));
    s.set_font_size(20);
    // The record still holds "babel" and "no", which are not usable values, because a setter
    // writes its own member and leaves the others as they were read.
    EXPECT_EQ(
        dump_one_line(s.record),
        R"({"zeta": [1, "б"], "engine": "babel", "translate_examples": "no", "deepl_key": "D", "font_size": 20})");
    // The 99 is bounded to 50 in the member and in the record. Members already present, such as
    // engine, change in place; new ones are appended.
    s.set_search_choices({Engine::Google, false, true, true, 99, false});
    // Removes deepl_key from the record itself, so the next save no longer writes it; in the text
    // below font_size follows translate_examples directly.
    s.forget_file_keys();
    s.set_watch_clipboard(true);
    EXPECT_EQ(dump_one_line(s.record),
              R"({"zeta": [1, "б"], "engine": "google", "translate_examples": false, "font_size": 20, )"
              R"("show_original": true, "remember_keys": true, "max_examples": 50, "show_ipa": false, )"
              R"("watch_clipboard": true})");
    EXPECT_EQ(s.max_examples, 50);
    EXPECT_TRUE(settings_from(Conf::object()).show_ipa);
    EXPECT_FALSE(settings_from(s.record).show_ipa);
    EXPECT_FALSE(s.has_file_keys());
    EXPECT_EQ(settings_from(s.record).engine, Engine::Google);
}

TEST(Settings, PopupMembers) {
    Settings none = settings_from(Conf::object());
    EXPECT_TRUE(none.clipboard_popup);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(none.popup_size, (PopupSize{460, 340}));
    EXPECT_EQ(none.popup_text_size, 14);

    // A size that is not two whole numbers gives the default.
    for (const char* bad : {R"("500x300")", "[500]", R"([500, "x"])", "[500, 300, 1]", "{}"}) {
        Settings s = settings_from(Conf::parse(std::string(R"({"popup_size": )") + bad + "}"));
        EXPECT_EQ(s.popup_size, (PopupSize{460, 340})) << bad;
    }
    // A number in a string counts as whole here too: [520, "260"] gives 520 by 260.
    Settings some = settings_from(
        Conf::parse(R"({"clipboard_popup": false, "popup_size": [520, "260"], "popup_text_size": 20})"));
    EXPECT_FALSE(some.clipboard_popup);
    EXPECT_EQ(some.popup_size, (PopupSize{520, 260}));
    EXPECT_EQ(some.popup_text_size, 20);

    some.set_popup_size({600, 400});
    some.set_popup_text_size(16);
    some.set_clipboard_popup(true);
    // The setters write plain numbers, so the string "260" does not survive, and the three members
    // keep the order they were read in, not the order of the calls.
    EXPECT_EQ(dump_one_line(some.record),
              R"({"clipboard_popup": true, "popup_size": [600, 400], "popup_text_size": 16})");
    EXPECT_EQ(settings_from(some.record).popup_size, (PopupSize{600, 400}));
}

TEST(Settings, ReaderStress) {
    EXPECT_TRUE(settings_from(Conf::object()).reader_stress);
    Settings s = settings_from(Conf::parse(R"({"reader_stress": false})"));
    EXPECT_FALSE(s.reader_stress);
    s.set_reader_stress(true);
    EXPECT_EQ(dump_one_line(s.record), R"({"reader_stress": true})");
}

TEST(Settings, AnkiMembers) {
    struct SettingsCase {
        const char* json;
        const char* url;
        const char* deck;
        const char* note_type;
        const char* key;
    };
    const SettingsCase cases[] = {
        {"{}", "http://127.0.0.1:8765", "tarvel-ja", "tarvel-ja", ""},
        {R"({"anki_connect_url": "https://anki.example:8443/", "anki_deck": "Укр::слова", "anki_note_type": "Базова",)"
         R"( "anki_connect_key": " k1 "})",
         "https://anki.example:8443/", "Укр::слова", "Базова", "k1"},
        // Of no use: the defaults.
        {R"({"anki_connect_url": "ftp://127.0.0.1:8765", "anki_deck": "  ", "anki_note_type": 7,)"
         R"( "anki_connect_key": 1})",
         "http://127.0.0.1:8765", "tarvel-ja", "tarvel-ja", ""},
        {R"({"anki_connect_url": "127.0.0.1:8765"})", "http://127.0.0.1:8765", "tarvel-ja", "tarvel-ja", ""},
        {R"({"anki_connect_url": "HTTP://LOCALHOST:8765"})", "HTTP://LOCALHOST:8765", "tarvel-ja", "tarvel-ja", ""},
    };
    for (const SettingsCase& c : cases) {
        Settings s = settings_from(Conf::parse(c.json));
        EXPECT_EQ(s.anki_connect_url, c.url) << c.json;
        EXPECT_EQ(s.anki_deck, c.deck) << c.json;
        EXPECT_EQ(s.anki_note_type, c.note_type) << c.json;
        EXPECT_EQ(s.anki_connect_key, c.key) << c.json;
    }

    // Written by the setter, the key never.
    Settings s = settings_from(Conf::parse(R"({"anki_connect_key": "K", "engine": "free"})"));
    // The address is trimmed before it is stored, and the empty note type is replaced by its
    // default, which is then written to the record.
    s.set_anki(" http://127.0.0.1:9000 ", "単語帳", "");
    EXPECT_EQ(dump_one_line(s.record), R"({"anki_connect_key": "K", "engine": "free", )"
                                       R"("anki_connect_url": "http://127.0.0.1:9000", "anki_deck": "単語帳", )"
                                       R"("anki_note_type": "tarvel-ja"})");
    // An address with an unusable scheme puts the default in the member, while the deck given in
    // the same call is still stored.
    s.set_anki("file:///x", "d", "m");
    EXPECT_EQ(s.anki_connect_url, "http://127.0.0.1:8765");
    EXPECT_EQ(settings_from(s.record).anki_deck, "d");
}

namespace {

// lstat looks at the path itself, not at the target of a link. On failure the result is 07777,
// which cannot equal the expected 0600, so a missing file fails the comparison. The mask drops the
// file type and keeps the permission bits.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 07777;
    return st.st_mode & 07777;
}

// nested(2) is "[[]]". The object around it in the tests adds one level, so nested(63) makes 64
// levels and nested(64) makes 65.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

}  // namespace

TEST(SettingsFile, ReplacedWholeAndPrivate) {
    tt::TempDir dir;
    // The umask and the 0644 below are set by hand so that the 0600 expected at the end must come
    // from save_conf and not from the environment. The umask belongs to the whole process and is
    // put back at the end.
    const mode_t old_umask = ::umask(022);
    const std::string path = dir.file(".tarvel_ja.json");
    tt::write_file(path, R"({"font_size": 18})");
    ::chmod(path.c_str(), 0644);

    Conf conf = load_conf(path);
    conf["engine"] = "deepl";
    SaveOutcome saved = save_conf(conf, path);
    EXPECT_TRUE(saved.written) << saved.failure;
    EXPECT_TRUE(saved.log_lines().empty());
    EXPECT_EQ(tt::read_file(path), R"({"font_size": 18, "engine": "deepl"})");
    EXPECT_EQ(mode_of(path), 0600u);
    // One entry in the folder means that no temporary file is left beside the saved one.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
    ::umask(old_umask);
}

TEST(SettingsFile, CrashBetweenWriteAndRenameLeavesTheOldFile) {
    tt::TempDir dir;
    const std::string path = dir.file(".tarvel_ja.json");
    tt::write_file(path, R"({"font_size": 24, "engine": "free"})");

    std::optional<int> status = tt::run_in_child([&] {
        // The hook is set inside the child, so the parent's copy stays untouched. _exit ends the
        // child at once, and status 42 proves that the hook was reached; without it the child
        // would return 0.
        detail::before_replace = [](const std::string&) { ::_exit(42); };
        Conf conf = load_conf(path);
        conf["font_size"] = 30;
        save_conf(conf, path);
        return 0;
    });
    EXPECT_EQ(status, 42);
    EXPECT_EQ(tt::read_file(path), R"({"font_size": 24, "engine": "free"})");
    EXPECT_EQ(load_conf(path)["font_size"], 24);
}

TEST(SettingsFile, UnreadableFilesAreMovedAsideNeverWrittenBack) {
    tt::TempDir dir;
    const std::string path = dir.file(".tarvel_ja.json");
    struct SettingsCase {
        std::string name;
        std::function<void()> make;
        std::string kept;  // what the file moved aside holds
    };
    // The text is captured by value because the parameter is gone by the time the returned
    // function runs; path outlives the table and is captured by reference.
    auto file = [&path](std::string data) { return [&path, data] { tt::write_file(path, data); }; };
    const std::string deep = R"({"a": )" + nested(100000) + "}";
    const SettingsCase cases[] = {
        {"not JSON", file(R"({"font_size": 20, "engine)"), R"({"font_size": 20, "engine)"},
        {"not an object", file("[1, 2]"), "[1, 2]"},
        {"bad UTF-8", file("\xff\xfe"), "\xff\xfe"},
        {"100,000 nested arrays", file(deep), deep},
        {"65 levels", file(R"({"a": )" + nested(64) + "}"), R"({"a": )" + nested(64) + "}"},
        {"a FIFO", [&path] { ::mkfifo(path.c_str(), 0600); }, ""},
        {"a folder", [&path] { fs::create_directory(path); }, ""},
    };
    for (const SettingsCase& c : cases) {
        // Files left by the previous case would spoil the count of one below. remove_all is used
        // since what was moved aside may be a folder.
        for (const std::string& old : moved_aside_files(path)) fs::remove_all(old);
        c.make();
        // In a child: reading a FIFO must not wait for a writer.
        std::optional<int> status = tt::run_in_child([&] {
            Conf conf = load_conf(path);
            // The exit codes tell the failures apart: 1 means that the file did not read as an
            // empty record, 2 that the save failed, moved nothing aside or did not give exactly
            // one log line.
            if (conf != Conf::object()) return 1;
            conf["font_size"] = 18;
            SaveOutcome saved = save_conf(conf, path);
            return saved.written && !saved.moved_aside.empty() && saved.log_lines().size() == 1 ? 0 : 2;
        });
        EXPECT_EQ(status, 0) << c.name;
        EXPECT_EQ(tt::read_file(path), R"({"font_size": 18})") << c.name;
        std::vector<std::string> aside = moved_aside_files(path);
        ASSERT_EQ(aside.size(), 1u) << c.name;
        // An empty kept marks the FIFO and the folder, whose contents cannot be compared as a
        // file's.
        if (!c.kept.empty()) {
            EXPECT_EQ(tt::read_file(aside[0]), c.kept) << c.name;
        }
        // The path must be free for the next case, as mkfifo fails when something is already
        // there.
        fs::remove(path);
    }

    // The deepest nesting allowed is an ordinary file; an empty file holds
    // nothing to keep.
    tt::write_file(path, R"({"a": )" + nested(63) + "}");
    // The size is 1 because the outermost array holds just the next one; an unreadable file would
    // have given no member "a" at all.
    EXPECT_EQ(load_conf(path)["a"].size(), 1u);
    EXPECT_FALSE(conf_file_unreadable(path));
    tt::write_file(path, "");
    EXPECT_FALSE(conf_file_unreadable(path));
    EXPECT_TRUE(save_conf(Conf::object(), path).moved_aside.empty());
}

TEST(SettingsFile, AtMostThreeUnreadableFilesAreKept) {
    tt::TempDir dir;
    const std::string path = dir.file(".tarvel_ja.json");
    for (int i = 0; i < 5; ++i) {
        tt::write_file(path, "damaged " + std::to_string(i));
        // Loading gives an empty record, and the save moves the damaged file aside before writing.
        // The next round then damages the file just saved.
        ASSERT_TRUE(save_conf(load_conf(path), path));
    }
    std::vector<std::string> aside = moved_aside_files(path);
    // Of the five files, numbers 0 and 1 are dropped. The list runs from oldest to newest, so the
    // ends are "damaged 2" and "damaged 4".
    ASSERT_EQ(aside.size(), 3u);
    EXPECT_EQ(tt::read_file(aside[0]), "damaged 2");
    EXPECT_EQ(tt::read_file(aside[2]), "damaged 4");
}

TEST(SettingsFile, FailedWriteIsReported) {
    tt::TempDir dir;
    SaveOutcome missing = save_conf(Conf::object(), dir.file("no/such/folder/.tarvel_ja.json"));
    EXPECT_FALSE(missing.written);
    EXPECT_NE(missing.failure.find("no/such/folder"), std::string::npos) << missing.failure;
    // The status text carries the failure, which names the path; a save that worked gives an empty
    // status.
    EXPECT_EQ(settings_not_saved_status(missing), "エラー: 設定を保存できませんでした: " + missing.failure);
    EXPECT_EQ(settings_not_saved_status(save_conf(Conf::object(), dir.file(".tarvel_ja.json"))), "");
}
