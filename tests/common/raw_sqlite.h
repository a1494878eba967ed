#pragma once
// Raw access to a library file, for what the program itself never does:
// making a file of an older version, looking at tables directly.
#include <sqlite3.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tarvel::testing {

inline void exec_sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + path);
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    std::string why = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error(why);
}

// The first column of the first row, as text ("" for none or NULL).
inline std::string query_text(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        throw std::runtime_error("cannot open " + path);
    }
    sqlite3_stmt* s = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        std::string why = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error(why);
    }
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0)) {
        out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

// A page as the library keeps it, zlib-compressed, as an SQL blob literal.
inline std::string compressed_blob(const std::string& text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
              static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION);
    out.resize(size);
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string literal = "x'";
    for (unsigned char c : out) {
        literal += hex[c >> 4];
        literal += hex[c & 0xf];
    }
    return literal + "'";
}

// The first version's schema, as the program made it before stars, typed
// forms and the full-text index.
inline constexpr const char* FIRST_SCHEMA =
    "CREATE TABLE searches(id INTEGER PRIMARY KEY, word TEXT NOT NULL, time_us INTEGER NOT NULL,"
    " found INTEGER NOT NULL, headwords TEXT NOT NULL);"
    "CREATE INDEX searches_by_word ON searches(word, time_us);"
    "CREATE TABLE words(word TEXT PRIMARY KEY, count INTEGER NOT NULL, first_us INTEGER NOT NULL,"
    " last_us INTEGER NOT NULL, found INTEGER NOT NULL, headwords TEXT NOT NULL);"
    "CREATE INDEX words_by_last ON words(last_us);"
    "CREATE TABLE pages(word TEXT PRIMARY KEY, url TEXT NOT NULL, received_us INTEGER NOT NULL,"
    " viewed_us INTEGER NOT NULL, raw_size INTEGER NOT NULL, body BLOB NOT NULL);"
    "CREATE INDEX pages_by_view ON pages(viewed_us);"
    "PRAGMA journal_mode=WAL;"
    "PRAGMA user_version = 1;";

}  // namespace tarvel::testing
