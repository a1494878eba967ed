#include "app/library.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <filesystem>
#include <thread>
#include <unordered_map>

#include "app/error_log.h"
#include "text/files.h"
#include "text/home.h"
#include "text/unicode.h"
#include "text/word.h"

namespace tarvel {

namespace {

using detail::from_us;
using detail::to_us;

// A second process waits this long for the other's transaction.
constexpr int BUSY_TIMEOUT_MS = 5000;

// No page the site may send is larger (net's SITE_LIMITS); a stored size
// beyond it is damage, not a page.
constexpr std::int64_t MAX_PAGE_BYTES = std::int64_t{64} << 20;

// Headwords never hold a line feed: one text keeps the list.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        out.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

std::string compress_text(const std::string& text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                       static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) throw LibraryError("zlib could not compress a page (" + std::to_string(rc) + ")");
    out.resize(size);
    return out;
}

}  // namespace

namespace detail {

std::int64_t to_us(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

Clock::time_point from_us(std::int64_t us) {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(us)));
}

}  // namespace detail

std::string detail::uncompress_page(const void* data, std::size_t size, std::int64_t raw_size) {
    if (raw_size < 0 || raw_size > MAX_PAGE_BYTES) throw LibraryError("a stored page has an impossible size");
    std::string out(static_cast<std::size_t>(raw_size), '\0');
    uLongf out_size = static_cast<uLongf>(raw_size);
    int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &out_size, static_cast<const Bytef*>(data),
                        static_cast<uLong>(size));
    if (rc != Z_OK || out_size != static_cast<uLongf>(raw_size)) {
        throw LibraryError("a stored page is damaged (zlib " + std::to_string(rc) + ")");
    }
    return out;
}

namespace {

using sql::Transaction;

// Primary result codes that say the file, its folder or its log files
// cannot be written (or made), rather than that something is wrong.
bool cannot_write(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM;
}

// Opens `name` (a path, or a URI with SQLITE_OPEN_URI), or gives SQLite's code.
int try_open(const std::string& name, int flags, sqlite3** out) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(db);
        return rc;
    }
    sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
    sqlite3_extended_result_codes(db, 1);
    rc = detail::add_character_tokenizer(db);
    if (rc != SQLITE_OK) {
        sqlite3_close(db);
        return rc;
    }
    *out = db;
    return SQLITE_OK;
}

int user_version(sqlite3* db, int& version) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            version = sqlite3_column_int(s, 0);
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(s);
    return rc;
}

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw LibraryError(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// A file name as an SQLite URI: every byte but the unreserved ones and "/"
// percent-encoded, so that no "?" or "#" in a folder's name is read as the
// URI's query.
std::string file_uri(const std::string& path, std::string_view query) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0xf];
        }
    }
    uri += '?';
    uri += query;
    return uri;
}

}  // namespace

std::string headword_key(std::string_view headword) {
    std::u32string s = text::lookup_key(text::decode(headword));
    std::erase_if(s, text::is_superscript_digit);
    std::u32string_view trimmed = text::strip(s);
    // A homonym's number written as plain digits at the end.
    while (!trimmed.empty() && trimmed.back() >= U'0' && trimmed.back() <= U'9') trimmed.remove_suffix(1);
    return text::encode(text::collapse_ws(text::strip(trimmed)));
}

std::string_view to_string(TextKind kind) {
    switch (kind) {
    case TextKind::Head: return "head";
    case TextKind::Def: return "def";
    case TextKind::Ex: return "ex";
    case TextKind::Sub: return "sub";
    }
    return "def";
}

std::string Library::default_path() { return data_dir() + "/library.sqlite"; }

std::string query_cut_note() {
    return "検索語が長すぎるため、最初の " + std::to_string(FIND_QUERY_CHARACTERS) + " 文字だけで検索しました";
}

Library::Library(std::string path, std::int64_t page_store_bytes)
    : path_(std::move(path)), page_store_bytes_(page_store_bytes) {
    // Whatever an earlier version or the umask left, the history is the
    // user's alone. SQLite's log files take the database file's mode.
    // The folder only when it is the program's own: a library kept
    // elsewhere leaves its folder as the user set it.
    const std::filesystem::path file = std::filesystem::path(path_).lexically_normal();
    const std::string name = file.filename().string();
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    std::vector<std::string> names{name, name + "-wal", name + "-shm", name + "-journal"};
    if (folder == std::filesystem::path(data_dir()).lexically_normal()) names.insert(names.begin(), ".");
    keep_to_owner(folder.string(), names);
    // SQLite would create the file with the umask's mode.
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != EEXIST) {
        throw FileError("create", path_, errno);
    }

    try {
        if (!open_writable()) open_read_only();
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

Library::~Library() {
    // What waits to be indexed is indexed now, for readers that cannot.
    try {
        index_waiting_texts();
    } catch (const LibraryError& e) {
        // It waits on in the file: the next search that can write indexes it.
        append_log_line(std::string("library: texts left to index at the next search: ") + e.what());
    }
    sqlite3_close(db_);
}

namespace {

// Runs `step` again while the file is busy, for as long as the busy
// timeout. Some steps of a first open (the switch to write-ahead logging,
// which wants the file to itself, and a read while another copy of the
// program makes the log) are answered "busy" at once rather than through
// the busy handler: a first start beside another one's retries them.
template <class Step>
int while_busy(Step step) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BUSY_TIMEOUT_MS);
    for (;;) {
        const int rc = step();
        if ((rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED) return rc;
        if (std::chrono::steady_clock::now() >= deadline) return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int switch_to_wal(sqlite3* db) {
    return while_busy([db] { return sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr); });
}

}  // namespace

bool Library::open_writable() {
    // try_open sets the busy timeout before any statement runs.
    int rc = try_open(path_, SQLITE_OPEN_READWRITE, &db_);
    if (rc != SQLITE_OK) {
        if (cannot_write(rc)) return unwritable(sqlite3_errstr(rc));
        throw LibraryError("cannot open " + path_ + ": " + sqlite3_errstr(rc));
    }
    // SQLite opens a file it may not write read-only without a word.
    if (sqlite3_db_readonly(db_, "main") == 1) return unwritable("the file cannot be written");
    rc = while_busy([this] { return user_version(db_, schema_version_); });
    if (cannot_write(rc)) return unwritable(sqlite3_errmsg(db_));
    if (rc != SQLITE_OK) fail(db_, "cannot read " + path_);
    // A later program's file: read what can be read, change nothing.
    if (schema_version_ > SCHEMA_VERSION) {
        read_only_cause_ = "its schema " + std::to_string(schema_version_) + " is newer than this program's " +
                           std::to_string(SCHEMA_VERSION);
        return false;
    }

    // Both need the log files, which a folder that cannot be written may
    // not let SQLite make; the write transaction shows whether anything
    // could be recorded at all.
    rc = switch_to_wal(db_);
    if (cannot_write(rc)) return unwritable(sqlite3_errmsg(db_));
    if (rc != SQLITE_OK) fail(db_, "cannot open " + path_);
    // In WAL mode a commit is in the log before the call returns: a
    // killed process keeps it; only a power cut may lose the last ones.
    exec("PRAGMA synchronous=NORMAL");
    // The schema in one transaction that waits for the file's write lock:
    // a copy of the program started at the same moment either made all of
    // it already or makes it after this one.
    rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (cannot_write(rc)) return unwritable(sqlite3_errmsg(db_));
    if (rc != SQLITE_OK) fail(db_, "cannot open " + path_);
    Transaction t(db_, Transaction::Begun{});
    create_schema();
    create_waiting_table();
    t.commit();
    return true;
}

bool Library::unwritable(const std::string& why) {
    // The modes say it plainly where they are the cause; SQLite's words
    // otherwise.
    const std::filesystem::path file(path_);
    const std::string folder = file.has_parent_path() ? file.parent_path().string() : ".";
    std::string modes;
    if (::access(path_.c_str(), W_OK) != 0) modes += "the file's mode does not let this user write it; ";
    if (::access(folder.c_str(), W_OK) != 0) modes += "its folder's mode does not let this user write in it; ";
    read_only_cause_ = path_ + " cannot be written (" + modes + "SQLite: " + why + ")";
    return false;
}

void Library::open_read_only() {
    sqlite3_close(db_);
    db_ = nullptr;
    read_only_ = true;
    // Read-only, SQLite still wants the shared-memory file of a logged
    // database; where even that cannot be made, the file is read as it
    // stands (what only the log holds is then not seen).
    int rc = SQLITE_OK;
    for (std::string_view mode : {"mode=ro", "immutable=1"}) {
        rc = try_open(file_uri(path_, mode), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, &db_);
        if (rc == SQLITE_OK) rc = user_version(db_, schema_version_);
        if (rc == SQLITE_OK) return;
        sqlite3_close(db_);
        db_ = nullptr;
        if (!cannot_write(rc)) break;
    }
    throw LibraryError("cannot open " + path_ + " read-only: " + sqlite3_errstr(rc));
}

std::string_view Library::read_only_note() const {
    if (!read_only_) return {};
    return schema_version_ > SCHEMA_VERSION ? LIBRARY_READ_ONLY_NOTE : LIBRARY_UNWRITABLE_NOTE;
}

std::optional<std::string> Library::take_read_only_note() {
    if (!read_only_ || note_taken_.exchange(true)) return std::nullopt;
    return std::string(read_only_note());
}

void Library::exec(const char* sql) { sql::exec(db_, sql); }

void Library::create_schema() {
    // Inside open_writable's transaction: another copy of the program may
    // have made it while this one waited.
    {
        Statement version(db_, "PRAGMA user_version");
        version.step();
        schema_version_ = static_cast<int>(version.integer(0));
    }
    if (schema_version_ >= SCHEMA_VERSION) return;
    if (schema_version_ < 1) {
        exec("CREATE TABLE IF NOT EXISTS searches("
             " id INTEGER PRIMARY KEY,"
             " word TEXT NOT NULL,"
             " time_us INTEGER NOT NULL,"
             " found INTEGER NOT NULL,"
             " headwords TEXT NOT NULL)");
        exec("CREATE INDEX IF NOT EXISTS searches_by_word ON searches(word, time_us)");
        // One row per word, kept with every search, so that listing the
        // history reads each word once instead of grouping every search.
        exec("CREATE TABLE IF NOT EXISTS words("
             " word TEXT PRIMARY KEY,"
             " count INTEGER NOT NULL,"
             " first_us INTEGER NOT NULL,"
             " last_us INTEGER NOT NULL,"
             " found INTEGER NOT NULL,"
             " headwords TEXT NOT NULL)");
        exec("CREATE INDEX IF NOT EXISTS words_by_last ON words(last_us)");
        exec("CREATE TABLE IF NOT EXISTS pages("
             " word TEXT PRIMARY KEY,"
             " url TEXT NOT NULL,"
             " received_us INTEGER NOT NULL,"
             " viewed_us INTEGER NOT NULL,"
             " raw_size INTEGER NOT NULL,"
             " body BLOB NOT NULL)");
        exec("CREATE INDEX IF NOT EXISTS pages_by_view ON pages(viewed_us)");
    }
    // A new file goes the same way as an old one: one path to version 4.
    if (schema_version_ < 2) upgrade_to_2();
    if (schema_version_ < 3) upgrade_to_3();
    upgrade_to_4();
    exec("PRAGMA user_version = 4");
    static_assert(SCHEMA_VERSION == 4, "the schema made here is version 4");
    schema_version_ = SCHEMA_VERSION;
}

void Library::record_search(const SearchRecord& record, const StoredPage* page, const std::vector<IndexText>* texts,
                            const PageKnowledge* known) {
    if (read_only_) return;
    const std::string body = page ? compress_text(page->html) : std::string();
    const PageKnowledge knowledge = !page ? PageKnowledge{} : known ? *known : page_knowledge(page->html, page->word);
    const std::string& typed = record.typed.empty() ? record.word : record.typed;
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    Statement insert(db_,
                     "INSERT INTO searches(word, typed, time_us, found, headwords) VALUES (?1, ?2, ?3, ?4, ?5)");
    insert.bind(1, record.word)
        .bind(2, typed)
        .bind(3, to_us(record.time))
        .bind(4, std::int64_t{record.found ? 1 : 0})
        .bind(5, join_lines(record.headwords))
        .run();
    // The latest search gives the word its outcome and headwords, whatever
    // order searches arrive in.
    Statement summary(db_,
                      "INSERT INTO words(word, count, first_us, last_us, found, headwords)"
                      " VALUES (?1, 1, ?2, ?2, ?3, ?4)"
                      " ON CONFLICT(word) DO UPDATE SET count = count + 1,"
                      " first_us = MIN(first_us, excluded.first_us),"
                      " found = CASE WHEN excluded.last_us >= last_us THEN excluded.found ELSE found END,"
                      " headwords = CASE WHEN excluded.last_us >= last_us THEN excluded.headwords ELSE headwords END,"
                      " last_us = MAX(last_us, excluded.last_us)");
    summary.bind(1, record.word)
        .bind(2, to_us(record.time))
        .bind(3, std::int64_t{record.found ? 1 : 0})
        .bind(4, join_lines(record.headwords))
        .run();
    Statement form(db_,
                   "INSERT INTO forms(word, form, count, first_us, last_us) VALUES (?1, ?2, 1, ?3, ?3)"
                   " ON CONFLICT(word, form) DO UPDATE SET count = count + 1,"
                   " first_us = MIN(first_us, excluded.first_us), last_us = MAX(last_us, excluded.last_us)");
    form.bind(1, record.word).bind(2, typed).bind(3, to_us(record.time)).run();
    if (typed != record.word) {
        // A star put on the typed word before it was looked up belongs to
        // the word it turned out to be.
        Statement(db_,
                  "INSERT OR IGNORE INTO stars(word, time_us) SELECT ?1, time_us FROM stars WHERE word = ?2")
            .bind(1, record.word)
            .bind(2, typed)
            .run();
        Statement(db_, "DELETE FROM stars WHERE word = ?1").bind(1, typed).run();
    }
    const std::optional<std::int64_t> kept = page ? std::optional(put_page(*page, body, texts, knowledge)) : std::nullopt;
    t.commit();
    if (kept) kept_bytes_ = kept;
}

namespace {

// The columns every history query gives, in this order.
HistoryEntry entry_of(const sql::Statement& q) {
    HistoryEntry e;
    e.word = q.text(0);
    e.count = q.integer(1);
    if (e.count > 0) {
        e.first = from_us(q.integer(2));
        e.last = from_us(q.integer(3));
    }
    e.found = q.integer(4) != 0;
    e.headwords = split_lines(q.text(5));
    e.starred = q.integer(6) != 0;
    return e;
}

}  // namespace

std::vector<HistoryEntry> Library::history(HistoryOrder order, std::size_t limit, HistoryFilter filter) {
    std::lock_guard lock(mutex_);
    // A library of the first version, open read-only, has no stars and
    // knows each word only as it was typed.
    const bool first_version = schema_version_ < 2;
    if (first_version && filter == HistoryFilter::Starred) return {};
    static constexpr const char* by_recent =
        "SELECT word, count, first_us, last_us, found, headwords,"
        " EXISTS(SELECT 1 FROM stars s WHERE s.word = w.word) FROM words w"
        " ORDER BY last_us DESC, word LIMIT ?1";
    static constexpr const char* by_count =
        "SELECT word, count, first_us, last_us, found, headwords,"
        " EXISTS(SELECT 1 FROM stars s WHERE s.word = w.word) FROM words w"
        " ORDER BY count DESC, last_us DESC, word LIMIT ?1";
    static constexpr const char* first_by_recent =
        "SELECT word, count, first_us, last_us, found, headwords, 0 FROM words"
        " ORDER BY last_us DESC, word LIMIT ?1";
    static constexpr const char* first_by_count =
        "SELECT word, count, first_us, last_us, found, headwords, 0 FROM words"
        " ORDER BY count DESC, last_us DESC, word LIMIT ?1";
    // A word starred before it was ever looked up counts as starred then.
    static constexpr const char* starred_by_recent =
        "SELECT s.word, COALESCE(w.count, 0), w.first_us, w.last_us, COALESCE(w.found, 0),"
        " COALESCE(w.headwords, ''), 1 FROM stars s LEFT JOIN words w ON w.word = s.word"
        " ORDER BY COALESCE(w.last_us, s.time_us) DESC, s.word LIMIT ?1";
    static constexpr const char* starred_by_count =
        "SELECT s.word, COALESCE(w.count, 0), w.first_us, w.last_us, COALESCE(w.found, 0),"
        " COALESCE(w.headwords, ''), 1 FROM stars s LEFT JOIN words w ON w.word = s.word"
        " ORDER BY COALESCE(w.count, 0) DESC, COALESCE(w.last_us, s.time_us) DESC, s.word LIMIT ?1";
    const bool by_count_order = order == HistoryOrder::Count;
    const char* sql = filter == HistoryFilter::Starred ? (by_count_order ? starred_by_count : starred_by_recent)
                      : first_version                  ? (by_count_order ? first_by_count : first_by_recent)
                                                       : (by_count_order ? by_count : by_recent);
    Transaction t(db_, "BEGIN");
    std::vector<HistoryEntry> out;
    {
        Statement q(db_, sql);
        q.bind(1, limit == 0 ? std::int64_t{-1} : static_cast<std::int64_t>(limit));
        while (q.step()) out.push_back(entry_of(q));
    }
    if (first_version) {
        for (HistoryEntry& e : out) e.forms = {{e.word, e.count}};
    } else if (!out.empty()) {
        std::unordered_map<std::string, std::size_t> at;
        at.reserve(out.size());
        for (std::size_t i = 0; i < out.size(); ++i) at.emplace(out[i].word, i);
        Statement forms(db_, "SELECT word, form, count FROM forms ORDER BY word, count DESC, last_us DESC, form");
        while (forms.step()) {
            auto it = at.find(forms.text(0));
            if (it != at.end()) out[it->second].forms.push_back({forms.text(1), forms.integer(2)});
        }
    }
    t.commit();
    return out;
}

void Library::forget_word(std::string_view word) {
    std::lock_guard lock(mutex_);
    if (read_only_) throw LibraryError(std::string(read_only_note()));
    Transaction t(db_);
    Statement(db_, "DELETE FROM searches WHERE word = ?1").bind(1, word).run();
    Statement(db_, "DELETE FROM words WHERE word = ?1").bind(1, word).run();
    Statement(db_, "DELETE FROM forms WHERE word = ?1").bind(1, word).run();
    t.commit();
}

void Library::clear_history() {
    std::lock_guard lock(mutex_);
    if (read_only_) throw LibraryError(std::string(read_only_note()));
    Transaction t(db_);
    exec("DELETE FROM searches");
    exec("DELETE FROM words");
    exec("DELETE FROM forms");
    t.commit();
}

namespace {

// The history's word that `key` names: itself when it has a history of its
// own or a star, else the word it was typed for most often, else itself.
std::string starred_word(sqlite3* db, const std::string& key) {
    sql::Statement own(
        db, "SELECT EXISTS(SELECT 1 FROM words WHERE word = ?1) OR EXISTS(SELECT 1 FROM stars WHERE word = ?1)");
    own.bind(1, key);
    if (own.step() && own.integer(0) != 0) return key;
    sql::Statement typed(db, "SELECT word FROM forms WHERE form = ?1 ORDER BY count DESC, last_us DESC LIMIT 1");
    typed.bind(1, key);
    return typed.step() ? typed.text(0) : key;
}

}  // namespace

std::string Library::star(std::string_view word) {
    const std::string key = headword_key(word);
    if (key.empty()) throw LibraryError("an empty word cannot be starred");
    std::lock_guard lock(mutex_);
    if (read_only_) throw LibraryError(std::string(read_only_note()));
    Transaction t(db_);
    const std::string target = starred_word(db_, key);
    Statement(db_, "INSERT OR IGNORE INTO stars(word, time_us) VALUES (?1, ?2)")
        .bind(1, target)
        .bind(2, to_us(Clock::now()))
        .run();
    t.commit();
    return target;
}

std::optional<std::string> Library::unstar(std::string_view word) {
    const std::string key = headword_key(word);
    std::lock_guard lock(mutex_);
    if (read_only_) throw LibraryError(std::string(read_only_note()));
    Transaction t(db_);
    const std::string target = starred_word(db_, key);
    Statement(db_, "DELETE FROM stars WHERE word = ?1").bind(1, target).run();
    const bool removed = sql::changes(db_) > 0;
    t.commit();
    if (!removed) return std::nullopt;
    return target;
}

bool Library::starred(std::string_view word) {
    std::lock_guard lock(mutex_);
    if (schema_version_ < 2) return false;
    Statement q(db_, "SELECT EXISTS(SELECT 1 FROM stars WHERE word = ?1)");
    q.bind(1, headword_key(word));
    return q.step() && q.integer(0) != 0;
}

void Library::store_page(const StoredPage& page, const std::vector<IndexText>* texts, const PageKnowledge* known) {
    if (read_only_) return;
    const std::string body = compress_text(page.html);
    const PageKnowledge knowledge = known ? *known : page_knowledge(page.html, page.word);
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    const std::int64_t kept = put_page(page, body, texts, knowledge);
    t.commit();
    kept_bytes_ = kept;
}

std::int64_t Library::kept_bytes() {
    std::int64_t version = 0;
    {
        Statement q(db_, "PRAGMA data_version");
        if (q.step()) version = q.integer(0);
    }
    // The version moves only when another connection wrote: what this one
    // wrote is counted as it is written.
    if (!kept_bytes_ || version != kept_bytes_version_) {
        Statement sum(db_, "SELECT COALESCE(SUM(LENGTH(body)), 0) FROM pages");
        sum.step();
        kept_bytes_ = sum.integer(0);
        kept_bytes_version_ = version;
    }
    return *kept_bytes_;
}

std::int64_t Library::put_page(const StoredPage& page, const std::string& body, const std::vector<IndexText>* texts,
                               const PageKnowledge& knowledge) {
    std::int64_t kept = kept_bytes();
    {
        Statement old(db_, "SELECT LENGTH(body) FROM pages WHERE word = ?1");
        old.bind(1, page.word);
        if (old.step()) kept -= old.integer(0);
    }
    kept += static_cast<std::int64_t>(body.size());
    Statement put(db_,
                  "INSERT OR REPLACE INTO pages(word, url, received_us, viewed_us, raw_size, body, indexed)"
                  " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    put.bind(1, page.word)
        .bind(2, page.url)
        .bind(3, to_us(page.received))
        .bind(4, to_us(Clock::now()))
        .bind(5, static_cast<std::int64_t>(page.html.size()))
        .bind_blob(6, body)
        .bind(7, std::int64_t{texts ? 1 : 0})
        .run();
    // The texts of the page it replaces go with it.
    Statement(db_, "DELETE FROM page_texts WHERE page = ?1").bind(1, page.word).run();
    if (texts) put_texts(page.word, *texts);
    put_knowledge(page.word, knowledge);
    return evict(kept);
}

std::int64_t Library::evict(std::int64_t total) {
    if (total <= page_store_bytes_) return total;
    std::vector<std::string> doomed;
    {
        Statement oldest(db_, "SELECT word, LENGTH(body) FROM pages ORDER BY viewed_us, rowid");
        while (total > page_store_bytes_ && oldest.step()) {
            doomed.push_back(oldest.text(0));
            total -= oldest.integer(1);
        }
    }
    // What is no longer kept can no longer be read again: its texts leave the index.
    Statement drop(db_, "DELETE FROM pages WHERE word = ?1");
    Statement drop_texts(db_, "DELETE FROM page_texts WHERE page = ?1");
    for (const std::string& word : doomed) {
        drop.bind(1, word).run();
        drop.reset();
        drop_texts.bind(1, word).run();
        drop_texts.reset();
        put_knowledge(word, {});
    }
    return total;
}

std::optional<StoredPage> Library::stored_page(std::string_view word) {
    std::lock_guard lock(mutex_);
    Transaction t(db_, read_only_ ? "BEGIN" : "BEGIN IMMEDIATE");
    std::optional<StoredPage> page;
    {
        Statement q(db_, "SELECT url, received_us, raw_size, body FROM pages WHERE word = ?1");
        q.bind(1, word);
        if (!q.step()) return std::nullopt;
        std::string html = detail::uncompress_page(q.blob(3), q.blob_size(3), q.integer(2));
        page = StoredPage{std::string(word), q.text(0), std::move(html), from_us(q.integer(1))};
    }
    if (!read_only_) {
        Statement(db_, "UPDATE pages SET viewed_us = ?1 WHERE word = ?2")
            .bind(1, to_us(Clock::now()))
            .bind(2, word)
            .run();
    }
    t.commit();
    return page;
}

std::int64_t Library::stored_bytes() {
    std::lock_guard lock(mutex_);
    return kept_bytes();
}

// --- Notes waiting for Anki.

void Library::create_waiting_table() {
    // Beside the schema, not part of its version: an older program leaves
    // the table alone, and this one makes it whenever it is missing.
    // claimed_us: until when a sender has the note to itself.
    exec("CREATE TABLE IF NOT EXISTS anki_waiting("
         " id INTEGER PRIMARY KEY,"
         " deck TEXT NOT NULL,"
         " note_type TEXT NOT NULL,"
         " key TEXT NOT NULL,"
         " payload TEXT NOT NULL,"
         " allow_duplicate INTEGER NOT NULL,"
         " queued_us INTEGER NOT NULL,"
         " error TEXT NOT NULL DEFAULT '',"
         " claimed_us INTEGER NOT NULL DEFAULT 0)");
    // A table made before claims were.
    bool claims = false;
    {
        Statement columns(db_, "SELECT 1 FROM pragma_table_info('anki_waiting') WHERE name = 'claimed_us'");
        claims = columns.step();
    }
    if (!claims) exec("ALTER TABLE anki_waiting ADD COLUMN claimed_us INTEGER NOT NULL DEFAULT 0");
}

void Library::add_waiting_notes(const std::vector<WaitingNote>& notes) {
    std::lock_guard lock(mutex_);
    if (read_only_) throw LibraryError(std::string(read_only_note()) + ": " + read_only_cause_);
    Transaction t(db_);
    Statement same(db_,
                   "SELECT 1 FROM anki_waiting WHERE deck = ?1 AND note_type = ?2 AND key = ?3"
                   " AND allow_duplicate = 0");
    Statement add(db_,
                  "INSERT INTO anki_waiting(deck, note_type, key, payload, allow_duplicate, queued_us, error)"
                  " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    for (const WaitingNote& note : notes) {
        if (!note.allow_duplicate) {
            same.bind(1, note.deck).bind(2, note.note_type).bind(3, note.key);
            const bool waiting = same.step();
            same.reset();
            if (waiting) continue;
        }
        add.bind(1, note.deck)
            .bind(2, note.note_type)
            .bind(3, note.key)
            .bind(4, note.payload)
            .bind(5, std::int64_t{note.allow_duplicate ? 1 : 0})
            .bind(6, to_us(note.queued))
            .bind(7, note.error)
            .run();
        add.reset();
    }
    t.commit();
}

namespace {

constexpr const char* WAITING_COLUMNS =
    "SELECT id, deck, note_type, key, payload, allow_duplicate, queued_us, error FROM anki_waiting";

WaitingNote waiting_note_of(const sql::Statement& q) {
    WaitingNote note;
    note.id = q.integer(0);
    note.deck = q.text(1);
    note.note_type = q.text(2);
    note.key = q.text(3);
    note.payload = q.text(4);
    note.allow_duplicate = q.integer(5) != 0;
    note.queued = from_us(q.integer(6));
    note.error = q.text(7);
    return note;
}

}  // namespace

std::vector<WaitingNote> Library::waiting_notes() {
    std::lock_guard lock(mutex_);
    std::vector<WaitingNote> out;
    if (read_only_) return out;
    Statement q(db_, (std::string(WAITING_COLUMNS) + " ORDER BY queued_us, id").c_str());
    while (q.step()) out.push_back(waiting_note_of(q));
    return out;
}

std::vector<WaitingNote> Library::claim_waiting_notes(std::chrono::microseconds hold) {
    std::lock_guard lock(mutex_);
    std::vector<WaitingNote> out;
    if (read_only_) return out;
    const std::int64_t now = to_us(Clock::now());
    Transaction t(db_);
    {
        Statement q(db_, (std::string(WAITING_COLUMNS) + " WHERE claimed_us <= ?1 ORDER BY queued_us, id").c_str());
        q.bind(1, now);
        while (q.step()) out.push_back(waiting_note_of(q));
    }
    Statement claim(db_, "UPDATE anki_waiting SET claimed_us = ?2 WHERE id = ?1");
    for (const WaitingNote& note : out) {
        claim.bind(1, note.id).bind(2, now + hold.count()).run();
        claim.reset();
    }
    t.commit();
    return out;
}

std::int64_t Library::waiting_note_count() {
    std::lock_guard lock(mutex_);
    if (read_only_) return 0;
    Statement q(db_, "SELECT COUNT(*) FROM anki_waiting");
    q.step();
    return q.integer(0);
}

void Library::settle_waiting_notes(const std::vector<std::int64_t>& delivered,
                                   const std::vector<std::pair<std::int64_t, std::string>>& refused,
                                   const std::vector<std::int64_t>& released) {
    std::lock_guard lock(mutex_);
    if (read_only_) throw LibraryError(std::string(read_only_note()) + ": " + read_only_cause_);
    Transaction t(db_);
    Statement drop(db_, "DELETE FROM anki_waiting WHERE id = ?1");
    for (std::int64_t id : delivered) {
        drop.bind(1, id).run();
        drop.reset();
    }
    Statement keep(db_, "UPDATE anki_waiting SET error = ?2, claimed_us = 0 WHERE id = ?1");
    for (const auto& [id, error] : refused) {
        keep.bind(1, id).bind(2, error).run();
        keep.reset();
    }
    Statement release(db_, "UPDATE anki_waiting SET claimed_us = 0 WHERE id = ?1");
    for (std::int64_t id : released) {
        release.bind(1, id).run();
        release.reset();
    }
    t.commit();
}

std::vector<PageToIndex> Library::next_pages_to_index(std::size_t count) {
    std::lock_guard lock(mutex_);
    std::vector<PageToIndex> out;
    if (read_only_ || schema_version_ < 2 || count == 0) return out;
    Transaction t(db_);
    std::vector<std::string> damaged;
    {
        Statement q(db_, "SELECT word, url, received_us, raw_size, body FROM pages WHERE indexed = 0 LIMIT ?1");
        q.bind(1, static_cast<std::int64_t>(count));
        while (q.step()) {
            try {
                out.push_back({{q.text(0), q.text(1), detail::uncompress_page(q.blob(4), q.blob_size(4), q.integer(3)),
                                from_us(q.integer(2))},
                               q.integer(2),
                               {}});
            } catch (const LibraryError&) {
                // A damaged page has nothing to index; reading it still
                // says it is damaged.
                damaged.push_back(q.text(0));
            }
        }
    }
    for (const std::string& word : damaged) {
        Statement(db_, "UPDATE pages SET indexed = 1 WHERE word = ?1").bind(1, word).run();
    }
    t.commit();
    return out;
}

}  // namespace tarvel
