#pragma once
// The user's library: the history of every search and the pages that gave
// articles, kept for reading again without the network. One SQLite file in
// the program's data folder, shared by the window and the command-line tool;
// SQLite's locking keeps concurrent writers apart, its write-ahead log keeps
// every finished transaction through a crash of the process.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/error.h"

struct sqlite3;

namespace tarvel {

// The database could not be opened, read or written.
class LibraryError : public Error {
public:
    using Error::Error;
};

using Clock = std::chrono::system_clock;

// One finished search.
struct SearchRecord {
    std::string word;
    Clock::time_point time;
    bool found = false;
    std::vector<std::string> headwords;  // the articles' headwords, in page order
};

// One word of the history, all its searches taken together.
struct HistoryEntry {
    std::string word;
    std::int64_t count = 0;
    Clock::time_point first;
    Clock::time_point last;
    bool found = false;  // what the latest search came to
    std::vector<std::string> headwords;  // those of the latest search
    bool operator==(const HistoryEntry&) const = default;
};

enum class HistoryOrder {
    Recent,  // latest search first
    Count,   // most searched first, then latest first
};

// A page kept for the word it was searched for.
struct StoredPage {
    std::string word;
    std::string url;
    std::string html;
    Clock::time_point received;
};

// A note on its way to Anki (app/anki.h), kept until Anki has it.
struct WaitingNote {
    std::int64_t id = 0;  // given by the library
    std::string deck;
    std::string note_type;
    std::string key;      // the note's first field, for saying which note it is
    std::string payload;  // the note, as the Anki code writes it
    bool allow_duplicate = false;
    Clock::time_point queued;
    std::string error;  // Anki's refusal at the last try, or empty
    bool operator==(const WaitingNote&) const = default;
};

// The status note of a library that is open read-only.
inline constexpr std::string_view LIBRARY_READ_ONLY_NOTE =
    "履歴は新しい版のプログラムの形式のため読み取り専用です";

class Library {
public:
    // The schema this program writes, kept in PRAGMA user_version.
    static constexpr int SCHEMA_VERSION = 1;
    static constexpr std::int64_t DEFAULT_PAGE_STORE_MB = 200;

    // "library.sqlite" in the program's data folder (not created).
    static std::string default_path();

    // Opens the database at `path`, creating the file (0600) and its
    // schema when missing; the folder must exist. A database of a newer
    // schema is opened read-only and never changed. Pages beyond
    // `page_store_bytes` of compressed size are evicted, least recently
    // viewed first. LibraryError when it cannot be opened.
    explicit Library(std::string path, std::int64_t page_store_bytes = DEFAULT_PAGE_STORE_MB << 20);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const std::string& path() const { return path_; }
    bool read_only() const { return read_only_; }
    int schema_version() const { return schema_version_; }

    // Adds one search in one transaction, together with the page that gave
    // its articles when there is one (see store_page). Does nothing when
    // read-only.
    void record_search(const SearchRecord& record, const StoredPage* page = nullptr);

    // One entry per word, in `order`; `limit` 0 gives every word.
    std::vector<HistoryEntry> history(HistoryOrder order, std::size_t limit = 0);

    // Removes every search of `word`; removes every search.
    void forget_word(std::string_view word);
    void clear_history();

    // Keeps `page` compressed in place of any older page of the same word,
    // then evicts beyond the bound. Does nothing when read-only.
    void store_page(const StoredPage& page);
    // The page kept for `word`, marked as viewed now (unless read-only).
    std::optional<StoredPage> stored_page(std::string_view word);
    // The compressed size of every kept page together.
    std::int64_t stored_bytes();

    // --- Notes waiting for Anki: a table of their own, made when the
    // library is opened writable. Each call is one transaction.

    // Adds `notes` (their ids are not read). A note of the same
    // deck, note type and key that is waiting already is left in its place
    // instead, unless either allows duplicates. LibraryError when read-only.
    void add_waiting_notes(const std::vector<WaitingNote>& notes);
    // Every waiting note, oldest first; none when read-only.
    std::vector<WaitingNote> waiting_notes();
    std::int64_t waiting_note_count();
    // Removes the notes `delivered` and keeps Anki's refusal beside each of
    // `refused` (id, error), all at once.
    void settle_waiting_notes(const std::vector<std::int64_t>& delivered,
                              const std::vector<std::pair<std::int64_t, std::string>>& refused);

private:
    class Statement;
    void create_waiting_table();
    void exec(const char* sql);
    void put_page(const StoredPage& page, const std::string& body);
    void create_schema();
    void evict();

    std::string path_;
    std::int64_t page_store_bytes_;
    sqlite3* db_ = nullptr;
    bool read_only_ = false;
    int schema_version_ = 0;
    // One connection serves the threads of one process a transaction at a time.
    std::mutex mutex_;
};

}  // namespace tarvel
