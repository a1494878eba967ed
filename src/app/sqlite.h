#pragma once
// The library's few SQLite helpers: prepared statements whose values are
// only ever bound, never spliced into the text, and a transaction that rolls
// back unless it reached its commit. Every failure is a LibraryError.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tarvel {

// The database could not be opened, read or written.
class LibraryError : public Error {
public:
    using Error::Error;
};

namespace sql {

class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int i, std::string_view text);
    Statement& bind(int i, std::int64_t n);
    Statement& bind_null(int i);
    Statement& bind_blob(int i, const std::string& bytes);

    // True while a row is there to read.
    bool step();
    void run();
    // Ready to run again with new values.
    void reset();

    std::int64_t integer(int col) const;
    std::string text(int col) const;
    bool is_null(int col) const;
    const void* blob(int col) const;
    std::size_t blob_size(int col) const;

private:
    void check(int rc);
    [[noreturn]] void fail(const char* what);

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Rolls back a transaction that did not reach its commit.
class Transaction {
public:
    explicit Transaction(sqlite3* db, const char* begin = "BEGIN IMMEDIATE");
    // Takes over a transaction the caller has begun itself.
    struct Begun {};
    Transaction(sqlite3* db, Begun) : db_(db) {}
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    sqlite3* db_;
    bool done_ = false;
};

// Runs one statement that gives no rows, or whose rows are not wanted.
void exec(sqlite3* db, const char* sql);

// Rows changed by the last statement that changed any.
std::int64_t changes(sqlite3* db);

}  // namespace sql

}  // namespace tarvel
