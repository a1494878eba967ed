/*
 * Checks the Japanese status line and the error log that go with a search. SearchStatus values are
 * filled in by hand and turned into text by status_text, or into pieces by status_pieces;
 * exceptions first pass through classify_failure and failed_status, which keep the details out of
 * the line. The log tests write entries to a temporary path and read them back, checking headers,
 * masked keys, permissions and a path that cannot be written. Expected times are built in local
 * time, so the results do not depend on the time zone of the machine.
 */
#include "app/status.h"

#include "app/error_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

#include "common/child.h"
#include "common/files.h"
#include "common/statuses.h"
#include "net/session.h"
#include "text/error.h"
#include "text/files.h"
#include "translate/engines.h"

using namespace tarvel;

namespace {

// A type of its own, because the name of the exception's type is part of the output: the status
// shows （Boom） and the log line starts with "Boom: ".
struct Boom : Error {
    using Error::Error;
};

// tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2. tm_isdst of
// -1 lets mktime work out whether summer time applies. time_t holds whole seconds here, so the
// microseconds are added afterwards.
std::chrono::system_clock::time_point local(int y, int mo, int d, int h, int mi, int s, int micros) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::microseconds(micros);
}

// "--- YYYY-MM-DD hh:mm:ss[.ffffff]  word=WORD"
bool is_header(const std::string& line, const std::string& word) {
    std::string tail = "  word=" + word;
    if (!line.starts_with("--- ") || !line.ends_with(tail)) return false;
    std::string stamp = line.substr(4, line.size() - 4 - tail.size());
    // 19 is the length of "2024-03-05 07:08:09", and a fraction such as ".000123" adds 7, giving
    // 26. The check also keeps the index into shape below within its 26 characters.
    if (stamp.size() != 19 && stamp.size() != 26) return false;
    const std::string shape = "dddd-dd-dd dd:dd:dd.dddddd";
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        // isdigit is undefined for negative values, and char may be signed, so bytes of non-ASCII
        // text need the cast.
        bool ok = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(stamp[i])) != 0 : stamp[i] == shape[i];
        if (!ok) return false;
    }
    return true;
}

}  // namespace

using tarvel::testing::status_of;

TEST(Status, Texts) {
    EXPECT_EQ(status_text(searching_status("Мова")), "「Мова」を検索中…");
    EXPECT_EQ(status_text(translating_status()), "日本語に翻訳中…");
    EXPECT_EQ(status_text(translating_status(3, 5)), "日本語に翻訳中… 3/5");
    EXPECT_EQ(status_text(cancelled_status()), "キャンセルしました");
    // Only a page that holds the site's article block and gave no article
    // is of a shape not expected, worth saving and looking at.
    EXPECT_EQ(status_text(status_of(StatusKind::UnexpectedPage, "Мова")),
              "「Мова」は見つかりませんでした（語形が違う、またはページの形式が想定と違う可能性。"
              "「受信HTMLを保存」で保存したページを確認できます）");
    EXPECT_EQ(status_text(status_of(StatusKind::NotFound, "Мова")),
              "「Мова」は見つかりませんでした（語形が違う可能性）");

    // A command-line tool has no button to point to.
    SearchStatus no_button = status_of(StatusKind::UnexpectedPage, "Мова");
    // The hint decides whether the sentence about the save button is added; the rest of the text
    // for the kind stays the same.
    no_button.hint = NotFoundHint::None;
    EXPECT_EQ(status_text(no_button), "「Мова」は見つかりませんでした（語形が違う、またはページの形式が想定と違う可能性）");
    EXPECT_EQ(status_text(status_of(StatusKind::NoStoredPage, "ліса")), "「ліса」の保存済みのページはありません — オフライン");
    EXPECT_EQ(status_text(status_of(StatusKind::Absent, "абракадабра")), "「абракадабра」は辞書にありません");

    struct StatusCase {
        const char* warning;
        Served last_engine;
        const char* expected;
    };
    // Without a warning the text names the engine that served the translation, or nothing for
    // Served::None. With a warning the whole 完了 part gives way to it, so Served::Free leaves no
    // trace in the sixth row.
    const StatusCase cases[] = {
        {"", Served::Google, "「Мова」完了（Google API）"},
        {"", Served::Deepl, "「Мова」完了（DeepL）"},
        {"", Served::Free, "「Мова」完了（Google翻訳（無料））"},
        {"", Served::Cache, "「Мова」完了（保存済みの訳）"},
        {"", Served::None, "「Мова」完了"},
        {"Google翻訳エラー 500", Served::Free, "⚠ 一部未翻訳: Google翻訳エラー 500"},
        {"Google APIキーが入力されていません。", Served::None, "⚠ 一部未翻訳: Google APIキーが入力されていません。"},
    };
    for (const StatusCase& c : cases) {
        SearchStatus found = status_of(StatusKind::Found, "Мова");
        found.warning = c.warning;
        found.served = c.last_engine;
        EXPECT_EQ(status_text(found), c.expected);
    }
}

TEST(Status, ErrorStatusIsShortJapaneseByKind) {
    // Addresses and curl's words stay in the log, whatever the failure said.
    const std::string detail = "Couldn't connect to server (http://127.0.0.1:1/index.php?swrd=рука)";
    // An address, a searched word and curl's wording in one string: if the message leaked into the
    // status, the comparison would fail.
    struct StatusCase {
        std::function<void()> fail;
        const char* expected;
        bool network;
    };
    // The expected text follows from the exception's type and, for TransportError, its NetFailure.
    // Single facts do get through: the HTTP code 503, the first argument of TranslationError and
    // the type name Boom. The last two rows are the ones that do not count as network failures.
    const StatusCase cases[] = {
        {[&] { throw TransportError(detail); }, "エラー: サイトに接続できませんでした（詳細は tarvel_ja_error.log）", true},
        // The message never decides: the reason does.
        {[&] { throw TransportError("時間切れ " + detail, NetFailure::Unreachable); },
         "エラー: サイトに接続できませんでした（詳細は tarvel_ja_error.log）", true},
        {[&] { throw TransportError(detail, NetFailure::Deadline); },
         "エラー: サイトが時間内に応答しませんでした（時間切れ）（詳細は tarvel_ja_error.log）", true},
        {[&] { throw TransportError(detail, NetFailure::Oversize); },
         "エラー: サイトの応答が大きすぎます（詳細は tarvel_ja_error.log）", true},
        {[&] { throw HttpStatusError(503, "503 Service Unavailable " + detail); },
         "エラー: サイトがエラーを返しました（HTTP 503）（詳細は tarvel_ja_error.log）", true},
        {[&] { throw UrlError("NUL character in the host of the address " + detail); },
         "エラー: 転送先のアドレスが安全ではありません（詳細は tarvel_ja_error.log）", true},
        {[&] { throw TranslationError("DeepL に接続できません", detail); },
         "エラー: DeepL に接続できません（詳細は tarvel_ja_error.log）", true},
        {[&] { throw FileError("open", "/x/y", ENOENT); },
         "エラー: ファイルを読み書きできませんでした（詳細は tarvel_ja_error.log）", false},
        {[&] { throw Boom("сайт недоступний " + detail); },
         "エラー: 予期しないエラーが起きました（Boom）（詳細は tarvel_ja_error.log）", false},
    };
    for (const StatusCase& c : cases) {
        try {
            c.fail();
        } catch (const std::exception& e) {
            // Caught by reference to the base class, so the object keeps its real type, which the
            // classification depends on.
            const Failure failure = classify_failure(e);
            EXPECT_EQ(status_text(failed_status("рука", failure)), c.expected);
            EXPECT_EQ(is_network_failure(failure), c.network) << c.expected;
        }
    }
}

TEST(Status, DictionaryFormsSuggestionsAndNotes) {
    // The same status is read twice. First it ends in 完了 with its source; then a warning is set
    // and takes the place of that ending, while the dictionary form stays in front.
    SearchStatus form = status_of(StatusKind::Found, "пролітає");
    form.dictionary_form = "пролітати";
    form.served = Served::Cache;
    EXPECT_EQ(status_text(form), "「пролітає」→ 辞書形「пролітати」完了（保存済みの訳）");
    form.warning = "Google翻訳エラー 500";
    form.served = Served::Free;
    EXPECT_EQ(status_text(form), "「пролітає」→ 辞書形「пролітати」 ⚠ 一部未翻訳: Google翻訳エラー 500");

    // A form of several words names each form shown.
    SearchStatus two = status_of(StatusKind::Found, "косою");
    two.dictionary_form = "коса";
    // Further forms are put in brackets of their own after the first, with one arrow for them
    // together.
    two.more_forms = {"косий"};
    two.served = Served::Free;
    EXPECT_EQ(status_text(two), "「косою」→ 辞書形「коса」「косий」完了（Google翻訳（無料））");

    SearchStatus offline = status_of(StatusKind::Offline, "рукою");
    offline.dictionary_form = "рука";
    // The status gives the time to the minute, so the 9 seconds do not appear: 07:08:09 becomes
    // 07:08.
    offline.received = local(2024, 3, 5, 7, 8, 9, 0);
    EXPECT_EQ(status_text(offline), "「рукою」→ 辞書形「рука」保存済みのページ（2024-03-05 07:08）— オフライン");

    // Suggestions are pieces of their own, for the window's links; notes come last.
    SearchStatus typo = status_of(StatusKind::NotFound, "пролітаті");
    typo.hint = NotFoundHint::None;
    typo.suggestions = {"пролітати", "пролізати"};
    typo.notes = {"辞書形は使えません（Hunspell の辞書がありません）", ""};
    const std::string lead = "「пролітаті」は見つかりませんでした（語形が違う可能性）";
    // The flag marks the pieces that become links, here the two suggestions. The lead-in, the
    // comma and the note are separate plain pieces, and joined in order they give the text that
    // status_text returns below.
    EXPECT_EQ(status_pieces(typo), (std::vector<StatusPiece>{{lead, false},
                                                               {" もしかして: ", false},
                                                               {"пролітати", true},
                                                               {", ", false},
                                                               {"пролізати", true},
                                                               {" — 辞書形は使えません（Hunspell の辞書がありません）", false}}));
    EXPECT_EQ(status_text(typo), lead + " もしかして: пролітати, пролізати — 辞書形は使えません（Hunspell の辞書がありません）");
}

// The texts of the statuses the search tests compare as values.
TEST(Status, TextsASearchEndsWith) {
    SearchStatus absent = status_of(StatusKind::Absent, "пролітатя");
    absent.suggestions = {"пролітати"};
    SearchStatus form = status_of(StatusKind::Found, "Пролітає");
    form.dictionary_form = "пролітати";
    form.served = Served::Free;
    SearchStatus offline = status_of(StatusKind::Offline, "ліса");
    // An offline status gives the time the page was received instead of the source, so this value
    // does not show in the expected text.
    offline.served = Served::Cache;
    offline.received = local(2024, 3, 5, 7, 8, 9, 0);
    SearchStatus unrecorded = status_of(StatusKind::Found, "ліса");
    unrecorded.served = Served::Free;
    unrecorded.notes = {std::string(LIBRARY_WRITE_FAILED_NOTE), ""};
    // Copied from unrecorded, so the two rows differ in their note alone.
    SearchStatus unopened = unrecorded;
    unopened.notes = {std::string(LIBRARY_OPEN_FAILED_NOTE)};
    SearchStatus spelled = status_of(StatusKind::Absent, "ґуґлити");
    spelled.spelled_right = true;
    spelled.suggestions = {"ґуля"};
    SearchStatus first_word = status_of(StatusKind::Found, "ліса");
    first_word.served = Served::Free;
    // Notes about the search come before the general ones: the first-word note precedes the one
    // about the history, whatever order they are set in.
    first_word.search_notes = {StatusNote::FirstWordOnly};
    first_word.notes = {std::string(LIBRARY_WRITE_FAILED_NOTE)};

    struct StatusCase {
        SearchStatus status;
        const char* expected;
    };
    const StatusCase cases[] = {
        {absent, "「пролітатя」は辞書にありません もしかして: пролітати"},
        {form, "「Пролітає」→ 辞書形「пролітати」完了（Google翻訳（無料））"},
        {offline, "「ліса」保存済みのページ（2024-03-05 07:08）— オフライン"},
        {unrecorded, "「ліса」完了（Google翻訳（無料）） — 履歴を保存できませんでした（詳細は tarvel_ja_error.log）"},
        {unopened, "「ліса」完了（Google翻訳（無料）） — 履歴を開けませんでした（詳細は tarvel_ja_error.log）"},
        {spelled, "「ґуґлити」は辞書にありません（綴りは正しい語です） もしかして: ґуля"},
        {first_word, "「ліса」完了（Google翻訳（無料）） — 最初の語だけを検索しました — "
                     "履歴を保存できませんでした（詳細は tarvel_ja_error.log）"},
    };
    for (const StatusCase& c : cases) EXPECT_EQ(status_text(c.status), c.expected);
}

TEST(Status, LogTime) {
    // The fraction is padded to six digits, so 123 microseconds become .000123. When it is zero it
    // is left out, as in the third line, which is why is_header accepts two lengths.
    EXPECT_EQ(log_time(local(2024, 3, 5, 7, 8, 9, 123)), "2024-03-05 07:08:09.000123");
    EXPECT_EQ(log_time(local(2024, 12, 31, 23, 59, 58, 999999)), "2024-12-31 23:59:58.999999");
    EXPECT_EQ(log_time(local(2024, 3, 5, 17, 0, 0, 0)), "2024-03-05 17:00:00");
}

TEST(Status, ErrorLogAppends) {
    auto path = std::filesystem::temp_directory_path() / ("tarvel_error_log_" + std::to_string(::getpid()));
    // Entries are appended, so a file left by an earlier run with the same process id would add
    // entries and upset the split below.
    std::filesystem::remove(path);
    append_error_log("мова", Boom("перша"), path.string());
    append_error_log("слово", std::runtime_error("друга"), path.string());

    std::ifstream in(path, std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(in)), {});
    // The text is already in memory. Removing the file before the checks means that a failed
    // ASSERT, which leaves the test at once, does not leave it behind.
    std::filesystem::remove(path);

    // Two entries: header line, call chain, failure line, empty line.
    std::size_t second = log.find("\n\n--- ");
    ASSERT_NE(second, std::string::npos) << log;
    // The +2 leaves both line ends with the first entry, so that entry ends in its empty line and
    // the second starts at "--- ". The call chain between header and failure line is not compared.
    std::string first_entry = log.substr(0, second + 2), second_entry = log.substr(second + 2);
    EXPECT_TRUE(is_header(first_entry.substr(0, first_entry.find('\n')), "мова")) << first_entry;
    EXPECT_TRUE(first_entry.ends_with("\nBoom: перша\n\n")) << first_entry;
    EXPECT_TRUE(is_header(second_entry.substr(0, second_entry.find('\n')), "слово")) << second_entry;
    EXPECT_TRUE(second_entry.ends_with("\nruntime_error: друга\n\n")) << second_entry;

    // The search's keys never reach the log or the status, also form-encoded.
    std::filesystem::remove(path);
    const std::vector<std::string> keys{"AIza+secret", ""};
    // The key appears in both spellings, since "+" is written as %2B when form-encoded. Searching
    // the log for "secret" catches either one.
    append_error_log("x", Boom("GET https://h/?key=AIza%2Bsecret failed; AIza+secret"), path.string(), keys);
    std::ifstream again(path, std::ios::binary);
    std::string masked((std::istreambuf_iterator<char>(again)), {});
    std::filesystem::remove(path);
    EXPECT_EQ(masked.find("secret"), std::string::npos) << masked;
    EXPECT_EQ(status_text(failed_status("x", classify_failure(Boom("AIza+secret"), keys))).find("secret"),
              std::string::npos);

    // An unwritable log is ignored.
    EXPECT_NO_THROW(append_error_log("x", Boom("y"), "/nonexistent-dir/tarvel_ja_error.log"));
}

TEST(Status, ErrorLogIsPrivateAndTakesOneLineNotes) {
    tarvel::testing::TempDir dir;
    // Under this umask a file created with ordinary permissions would be 0644, so the 0600 below
    // must come from the log functions. The one-line note is written first and creates the file.
    const mode_t old_umask = ::umask(022);
    const std::string path = dir.file("tarvel_ja_error.log");

    append_log_line("読めないファイル a を a.bad-1 に退避しました", path);
    append_error_log("мова", Boom("перша"), path);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const std::string log = tarvel::testing::read_file(path);
    const std::string first = log.substr(0, log.find('\n'));
    const std::string note = "  読めないファイル a を a.bad-1 に退避しました";
    ASSERT_TRUE(first.ends_with(note)) << log;
    // A note line has the header's stamp but no word. Cutting off the note and adding "  word="
    // lets is_header check the stamp with an empty word.
    EXPECT_TRUE(is_header(first.substr(0, first.size() - note.size()) + "  word=", "")) << first;
    // Takes the second line: it starts after the first line's end, and its length is the position
    // of the next line end minus that start. The entry follows the note with no empty line between
    // them.
    EXPECT_TRUE(is_header(log.substr(first.size() + 1, log.find('\n', first.size() + 1) - first.size() - 1), "мова"))
        << log;
    ::umask(old_umask);

    // Something other than a file in the log's place: nothing is written
    // and nothing waits for a reader.
    ASSERT_EQ(::mkfifo(dir.file("fifo.log").c_str(), 0600), 0);
    // Opening a FIFO for writing normally blocks until a reader opens it. The calls run in a
    // child, and its status 0 shows that both returned.
    EXPECT_EQ(tarvel::testing::run_in_child([&] {
                  append_log_line("x", dir.file("fifo.log"));
                  append_error_log("x", Boom("y"), dir.file("fifo.log"));
                  return 0;
              }),
              0);
}
