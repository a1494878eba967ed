/*
 * Wraps one prepared SQLite statement and one transaction in owning objects whose failures leave
 * as a LibraryError with SQLite's own message. A caller prepares, binds, then steps until false,
 * reading columns after each true; reset makes the same statement ready for other values. The
 * connection is only borrowed and must outlive both objects.
 */
#include "app/sqlite.h"

#include <sqlite3.h>

namespace tarvel::sql {

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
    // When this throws, the destructor does not run, but nothing leaks: sqlite3_prepare_v2 leaves
    // stmt_ null on an error.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail("prepare");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int i, std::string_view text) {
    // SQLITE_TRANSIENT has SQLite take its own copy, so the caller's text may be gone before step.
    // Parameters count from 1, while the columns read below count from 0.
    check(sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(int i, std::int64_t n) {
    check(sqlite3_bind_int64(stmt_, i, n));
    return *this;
}

Statement& Statement::bind_null(int i) {
    check(sqlite3_bind_null(stmt_, i));
    return *this;
}

Statement& Statement::bind_blob(int i, const std::string& bytes) {
    check(sqlite3_bind_blob(stmt_, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
    return *this;
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail("step");
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    // sqlite3_reset keeps the old bindings; clearing them makes a value not bound again NULL
    // instead of the previous run's.
    sqlite3_clear_bindings(stmt_);
}

std::int64_t Statement::integer(int col) const { return sqlite3_column_int64(stmt_, col); }

std::string Statement::text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    // The text must be fetched before its size, since fetching may convert the value. NULL gives
    // an empty string, which only is_null tells from stored empty text.
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
}

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

// The memory belongs to SQLite and is good only until the next step, reset or destruction.
const void* Statement::blob(int col) const { return sqlite3_column_blob(stmt_, col); }

std::size_t Statement::blob_size(int col) const {
    return static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col));
}

void Statement::check(int rc) {
    if (rc != SQLITE_OK) fail("bind");
}

void Statement::fail(const char* what) {
    throw LibraryError(std::string("SQLite ") + what + ": " + sqlite3_errmsg(db_));
}

Transaction::Transaction(sqlite3* db, const char* begin) : db_(db) {
    if (sqlite3_exec(db_, begin, nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw LibraryError(std::string("SQLite begin: ") + sqlite3_errmsg(db_));
    }
}

Transaction::~Transaction() {
    // The result is ignored because a destructor must not throw.
    if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw LibraryError(std::string("SQLite commit: ") + sqlite3_errmsg(db_));
    }
    // Set only after COMMIT succeeded, so a failed commit is still rolled back by the destructor.
    done_ = true;
}

void exec(sqlite3* db, const char* sql) {
    Statement s(db, sql);
    s.run();
}

std::int64_t changes(sqlite3* db) { return sqlite3_changes64(db); }

}  // namespace tarvel::sql
