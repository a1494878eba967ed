#include "app/library.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>

#include "text/files.h"
#include "text/home.h"

namespace tarvel {

namespace {

std::int64_t to_us(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

Clock::time_point from_us(std::int64_t us) {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(us)));
}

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

std::string uncompress_text(const void* data, std::size_t size, std::int64_t raw_size) {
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

}  // namespace

// A prepared statement; values are only ever bound, never spliced into the text.
class Library::Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail("prepare");
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int i, std::string_view text) {
        check(sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(int i, std::int64_t n) {
        check(sqlite3_bind_int64(stmt_, i, n));
        return *this;
    }
    Statement& bind_blob(int i, const std::string& bytes) {
        check(sqlite3_bind_blob(stmt_, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
        return *this;
    }

    // True while a row is there to read.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail("step");
    }
    void run() {
        while (step()) {
        }
    }
    // Ready to run again with new values.
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

    std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::string text(int col) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
    }
    const void* blob(int col) const { return sqlite3_column_blob(stmt_, col); }
    std::size_t blob_size(int col) const { return static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)); }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) fail("bind");
    }
    [[noreturn]] void fail(const char* what) {
        throw LibraryError(std::string("SQLite ") + what + ": " + sqlite3_errmsg(db_));
    }

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

namespace {

// Rolls back a transaction that did not reach its commit.
class Transaction {
public:
    Transaction(sqlite3* db, const char* begin = "BEGIN IMMEDIATE") : db_(db) {
        if (sqlite3_exec(db_, begin, nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw LibraryError(std::string("SQLite begin: ") + sqlite3_errmsg(db_));
        }
    }
    ~Transaction() {
        if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw LibraryError(std::string("SQLite commit: ") + sqlite3_errmsg(db_));
        }
        done_ = true;
    }

private:
    sqlite3* db_;
    bool done_ = false;
};

sqlite3* open_db(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw LibraryError("cannot open " + path + ": " + why);
    }
    sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
    sqlite3_extended_result_codes(db, 1);
    return db;
}

}  // namespace

std::string Library::default_path() { return data_dir() + "/library.sqlite"; }

Library::Library(std::string path, std::int64_t page_store_bytes)
    : path_(std::move(path)), page_store_bytes_(page_store_bytes) {
    // SQLite would create the file with the umask's mode; the history is
    // the user's alone. Its log files take the database file's mode.
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != EEXIST) {
        throw FileError("create", path_, errno);
    }

    db_ = open_db(path_, SQLITE_OPEN_READWRITE);
    try {
        {
            Statement version(db_, "PRAGMA user_version");
            version.step();
            schema_version_ = static_cast<int>(version.integer(0));
        }
        if (schema_version_ > SCHEMA_VERSION) {
            // A later program's file: read what can be read, change nothing.
            sqlite3_close(db_);
            db_ = nullptr;
            db_ = open_db(path_, SQLITE_OPEN_READONLY);
            read_only_ = true;
            return;
        }
        exec("PRAGMA journal_mode=WAL");
        // In WAL mode a commit is in the log before the call returns: a
        // killed process keeps it; only a power cut may lose the last ones.
        exec("PRAGMA synchronous=NORMAL");
        if (schema_version_ < SCHEMA_VERSION) create_schema();
        create_waiting_table();
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

Library::~Library() { sqlite3_close(db_); }

void Library::exec(const char* sql) {
    Statement s(db_, sql);
    s.run();
}

void Library::create_schema() {
    Transaction t(db_);
    // Another copy of the program may have made it while this one waited.
    Statement version(db_, "PRAGMA user_version");
    version.step();
    if (version.integer(0) >= SCHEMA_VERSION) {
        schema_version_ = static_cast<int>(version.integer(0));
        return;
    }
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
    exec("PRAGMA user_version = 1");
    static_assert(SCHEMA_VERSION == 1, "the schema made here is version 1");
    t.commit();
    schema_version_ = SCHEMA_VERSION;
}

void Library::record_search(const SearchRecord& record, const StoredPage* page) {
    if (read_only_) return;
    const std::string body = page ? compress_text(page->html) : std::string();
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    Statement insert(db_, "INSERT INTO searches(word, time_us, found, headwords) VALUES (?1, ?2, ?3, ?4)");
    insert.bind(1, record.word)
        .bind(2, to_us(record.time))
        .bind(3, std::int64_t{record.found ? 1 : 0})
        .bind(4, join_lines(record.headwords))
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
    if (page) put_page(*page, body);
    t.commit();
}

std::vector<HistoryEntry> Library::history(HistoryOrder order, std::size_t limit) {
    std::lock_guard lock(mutex_);
    static constexpr const char* by_recent =
        "SELECT word, count, first_us, last_us, found, headwords FROM words"
        " ORDER BY last_us DESC, word LIMIT ?1";
    static constexpr const char* by_count =
        "SELECT word, count, first_us, last_us, found, headwords FROM words"
        " ORDER BY count DESC, last_us DESC, word LIMIT ?1";
    Transaction t(db_, "BEGIN");
    Statement q(db_, order == HistoryOrder::Count ? by_count : by_recent);
    q.bind(1, limit == 0 ? std::int64_t{-1} : static_cast<std::int64_t>(limit));
    std::vector<HistoryEntry> out;
    while (q.step()) {
        HistoryEntry e;
        e.word = q.text(0);
        e.count = q.integer(1);
        e.first = from_us(q.integer(2));
        e.last = from_us(q.integer(3));
        e.found = q.integer(4) != 0;
        e.headwords = split_lines(q.text(5));
        out.push_back(std::move(e));
    }
    t.commit();
    return out;
}

void Library::forget_word(std::string_view word) {
    std::lock_guard lock(mutex_);
    if (read_only_) throw LibraryError(std::string(LIBRARY_READ_ONLY_NOTE));
    Transaction t(db_);
    Statement(db_, "DELETE FROM searches WHERE word = ?1").bind(1, word).run();
    Statement(db_, "DELETE FROM words WHERE word = ?1").bind(1, word).run();
    t.commit();
}

void Library::clear_history() {
    std::lock_guard lock(mutex_);
    if (read_only_) throw LibraryError(std::string(LIBRARY_READ_ONLY_NOTE));
    Transaction t(db_);
    exec("DELETE FROM searches");
    exec("DELETE FROM words");
    t.commit();
}

void Library::store_page(const StoredPage& page) {
    if (read_only_) return;
    const std::string body = compress_text(page.html);
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    put_page(page, body);
    t.commit();
}

void Library::put_page(const StoredPage& page, const std::string& body) {
    Statement put(db_,
                  "INSERT OR REPLACE INTO pages(word, url, received_us, viewed_us, raw_size, body)"
                  " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    put.bind(1, page.word)
        .bind(2, page.url)
        .bind(3, to_us(page.received))
        .bind(4, to_us(Clock::now()))
        .bind(5, static_cast<std::int64_t>(page.html.size()))
        .bind_blob(6, body)
        .run();
    evict();
}

void Library::evict() {
    std::int64_t total = 0;
    {
        Statement sum(db_, "SELECT COALESCE(SUM(LENGTH(body)), 0) FROM pages");
        sum.step();
        total = sum.integer(0);
    }
    if (total <= page_store_bytes_) return;
    std::vector<std::string> doomed;
    {
        Statement oldest(db_, "SELECT word, LENGTH(body) FROM pages ORDER BY viewed_us, rowid");
        while (total > page_store_bytes_ && oldest.step()) {
            doomed.push_back(oldest.text(0));
            total -= oldest.integer(1);
        }
    }
    Statement drop(db_, "DELETE FROM pages WHERE word = ?1");
    for (const std::string& word : doomed) {
        drop.bind(1, word).run();
        drop.reset();
    }
}

std::optional<StoredPage> Library::stored_page(std::string_view word) {
    std::lock_guard lock(mutex_);
    Transaction t(db_, read_only_ ? "BEGIN" : "BEGIN IMMEDIATE");
    std::optional<StoredPage> page;
    {
        Statement q(db_, "SELECT url, received_us, raw_size, body FROM pages WHERE word = ?1");
        q.bind(1, word);
        if (!q.step()) return std::nullopt;
        page = StoredPage{std::string(word), q.text(0), uncompress_text(q.blob(3), q.blob_size(3), q.integer(2)),
                          from_us(q.integer(1))};
    }
    if (!read_only_) {
        Statement(db_, "UPDATE pages SET viewed_us = ?1 WHERE word = ?2").bind(1, to_us(Clock::now())).bind(2, word).run();
    }
    t.commit();
    return page;
}

std::int64_t Library::stored_bytes() {
    std::lock_guard lock(mutex_);
    Statement sum(db_, "SELECT COALESCE(SUM(LENGTH(body)), 0) FROM pages");
    sum.step();
    return sum.integer(0);
}

// --- Notes waiting for Anki.

void Library::create_waiting_table() {
    // Beside the schema, not part of its version: an older program leaves
    // the table alone, and this one makes it whenever it is missing.
    exec("CREATE TABLE IF NOT EXISTS anki_waiting("
         " id INTEGER PRIMARY KEY,"
         " deck TEXT NOT NULL,"
         " note_type TEXT NOT NULL,"
         " key TEXT NOT NULL,"
         " payload TEXT NOT NULL,"
         " allow_duplicate INTEGER NOT NULL,"
         " queued_us INTEGER NOT NULL,"
         " error TEXT NOT NULL DEFAULT '')");
}

void Library::add_waiting_notes(const std::vector<WaitingNote>& notes) {
    std::lock_guard lock(mutex_);
    if (read_only_) throw LibraryError(std::string(LIBRARY_READ_ONLY_NOTE));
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

std::vector<WaitingNote> Library::waiting_notes() {
    std::lock_guard lock(mutex_);
    std::vector<WaitingNote> out;
    if (read_only_) return out;
    Statement q(db_,
                "SELECT id, deck, note_type, key, payload, allow_duplicate, queued_us, error FROM anki_waiting"
                " ORDER BY queued_us, id");
    while (q.step()) {
        WaitingNote note;
        note.id = q.integer(0);
        note.deck = q.text(1);
        note.note_type = q.text(2);
        note.key = q.text(3);
        note.payload = q.text(4);
        note.allow_duplicate = q.integer(5) != 0;
        note.queued = from_us(q.integer(6));
        note.error = q.text(7);
        out.push_back(std::move(note));
    }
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
                                   const std::vector<std::pair<std::int64_t, std::string>>& refused) {
    std::lock_guard lock(mutex_);
    if (read_only_) throw LibraryError(std::string(LIBRARY_READ_ONLY_NOTE));
    Transaction t(db_);
    Statement drop(db_, "DELETE FROM anki_waiting WHERE id = ?1");
    for (std::int64_t id : delivered) {
        drop.bind(1, id).run();
        drop.reset();
    }
    Statement keep(db_, "UPDATE anki_waiting SET error = ?2 WHERE id = ?1");
    for (const auto& [id, error] : refused) {
        keep.bind(1, id).bind(2, error).run();
        keep.reset();
    }
    t.commit();
}

}  // namespace tarvel
