#pragma once
// The user's library: the history of every search and the pages that gave
// articles, kept for reading again without the network, the words the user
// starred, and an index of everything read. One SQLite file in the
// program's data folder, shared by the window and the command-line tool;
// SQLite's locking keeps concurrent writers apart, its write-ahead log keeps
// every finished transaction through a crash of the process.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/reader_forms.h"
#include "app/sqlite.h"

struct sqlite3;

namespace tarvel {

using Clock = std::chrono::system_clock;

namespace detail {
// Times are kept in the file as microseconds since the epoch.
std::int64_t to_us(Clock::time_point t);
Clock::time_point from_us(std::int64_t us);
}  // namespace detail

// The history's key of a headword or a typed word: lower case, without
// stress marks and without a homonym's number, so that КОСА¹ and КОСА² are
// both "коса".
std::string headword_key(std::string_view headword);

// One finished search.
struct SearchRecord {
    // The history's word: the dictionary form whose articles were found
    // (headword_key of the first headword), else the word as typed.
    std::string word;
    Clock::time_point time;
    bool found = false;
    std::vector<std::string> headwords;  // the articles' headwords, in page order
    // The word as typed (normalised); empty when it is `word` itself.
    std::string typed = {};
};

// A spelling a word was typed in, and how many of its searches used it.
struct TypedForm {
    std::string form;
    std::int64_t count = 0;
    bool operator==(const TypedForm&) const = default;
};

// One word of the history, all its searches taken together.
struct HistoryEntry {
    std::string word;
    std::int64_t count = 0;  // 0 for a starred word never looked up (no times then)
    Clock::time_point first;
    Clock::time_point last;
    bool found = false;                  // what the latest search came to
    std::vector<std::string> headwords;  // those of the latest search
    bool starred = false;
    std::vector<TypedForm> forms;  // the spellings typed, most used first
    bool operator==(const HistoryEntry&) const = default;
};

enum class HistoryOrder {
    Recent,  // latest search first
    Count,   // most searched first, then latest first
};

enum class HistoryFilter {
    All,      // every word looked up
    Starred,  // the starred words, looked up or not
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

// What a text of an article is.
enum class TextKind { Head, Def, Ex, Sub };
std::string_view to_string(TextKind kind);  // "head", "def", "ex", "sub"

// One text of a kept page's articles, as the full-text index holds it.
struct IndexText {
    int article = 0;       // the article's place on its page
    std::string headword;  // the article's headword as shown
    std::string sense;     // the number of the sense it belongs to, "" before the first
    TextKind kind = TextKind::Def;
    std::string uk;  // the Ukrainian text, stress marks removed and apostrophes made one
    std::string mt;  // the text as sent for translation; empty when it never is
    std::string ja;  // its translation; empty while none is known
    bool operator==(const IndexText&) const = default;
};

// A piece of a found text: the match, or text around it.
struct SnippetPiece {
    std::string text;
    bool matched = false;
    bool operator==(const SnippetPiece&) const = default;
};

// One result of a search in what was read: an article, with its text that
// matched best.
struct FindHit {
    std::string word;      // the word its page is kept under: look it up to read it again
    std::string headword;  // the article's headword as shown
    int article = 0;       // the article's place on its page
    std::string sense;     // the number of the sense that matched, "" when none
    TextKind kind = TextKind::Def;
    std::vector<SnippetPiece> snippet;
    bool starred = false;  // the headword is starred
};

// The characters of a query that are searched, after cleaning: a longer
// query costs the index far more than it can narrow what is found.
inline constexpr std::size_t FIND_QUERY_CHARACTERS = 200;

// What a search in what was read found, and whether only the start of the
// query was searched (it was longer than FIND_QUERY_CHARACTERS).
struct FindResult {
    std::vector<FindHit> hits;
    bool query_cut = false;
};
// What the user is told when only the start of the query was searched.
std::string query_cut_note();

// A kept page waiting to be indexed, and what to index of it.
struct PageToIndex {
    StoredPage page;
    std::int64_t version = 0;  // which copy of the page it is
    std::vector<IndexText> texts;
};

// The status notes of a library that is open read-only: one of a newer
// program, one that cannot be written.
inline constexpr std::string_view LIBRARY_READ_ONLY_NOTE =
    "履歴は新しい版のプログラムの形式のため読み取り専用です";
inline constexpr std::string_view LIBRARY_UNWRITABLE_NOTE =
    "ライブラリに書き込めないため読み取り専用で開きました。新しい検索は記録されません";

namespace detail {
// Gives the connection the full-text tokenizer that makes each character
// a token (for one- and two-character Japanese queries). An SQLite code.
int add_character_tokenizer(sqlite3* db);
// A kept page's HTML from its compressed body; LibraryError when damaged.
std::string uncompress_page(const void* data, std::size_t size, std::int64_t raw_size);
}  // namespace detail

class Library {
public:
    // The schema this program writes, kept in PRAGMA user_version.
    static constexpr int SCHEMA_VERSION = 4;
    static constexpr std::int64_t DEFAULT_PAGE_STORE_MB = 200;

    // "library.sqlite" in the program's data folder (not created).
    static std::string default_path();

    // Opens the database at `path`, creating the file (0600) and its
    // schema when missing; the folder must exist. The folder loses its
    // group and other permissions, and so do the library's files in it.
    // An older schema is brought up to date in one transaction. A database
    // of a newer schema is opened read-only and never changed; so is one
    // that cannot be written (SQLite's read-only mode, or its immutable
    // mode when not even the shared-memory file can be made). Pages beyond
    // `page_store_bytes` of compressed size are evicted, least recently
    // viewed first. LibraryError when it cannot be opened.
    explicit Library(std::string path, std::int64_t page_store_bytes = DEFAULT_PAGE_STORE_MB << 20);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const std::string& path() const { return path_; }
    bool read_only() const { return read_only_; }
    int schema_version() const { return schema_version_; }
    // Why the library is read-only (empty when it is not).
    std::string_view read_only_note() const;
    // What made it read-only, for the error log: the file's mode, SQLite's
    // error, or a newer schema (empty when it is not).
    const std::string& read_only_cause() const { return read_only_cause_; }
    // The same note, the first time it is asked for only.
    std::optional<std::string> take_read_only_note();

    // Adds one search in one transaction, together with the page that gave
    // its articles when there is one (see store_page). A star put on the
    // typed word before it was ever looked up moves to the word it was
    // recorded under. Does nothing when read-only.
    // `known`, when given, is what the page's articles tell the reader, read
    // by a caller that has them parsed; without it the page is read here.
    void record_search(const SearchRecord& record, const StoredPage* page = nullptr,
                       const std::vector<IndexText>* texts = nullptr, const PageKnowledge* known = nullptr);

    // One entry per word, in `order`; `limit` 0 gives every word.
    std::vector<HistoryEntry> history(HistoryOrder order, std::size_t limit = 0,
                                      HistoryFilter filter = HistoryFilter::All);

    // Removes every search of `word`; removes every search. Stars stay:
    // they are a list of their own.
    void forget_word(std::string_view word);
    void clear_history();

    // Stars `word` (as headword_key gives it). A spelling only ever typed
    // for another word stars that word. Returns the word starred.
    // LibraryError when read-only.
    std::string star(std::string_view word);
    // Removes the star of `word` (or of the word it was typed for).
    // Returns the word unstarred, or nothing when it had no star.
    std::optional<std::string> unstar(std::string_view word);
    bool starred(std::string_view word);

    // Keeps `page` compressed in place of any older page of the same word,
    // with its articles' `texts` in the full-text index (without them, the
    // page waits for index_kept_pages), then evicts beyond the bound.
    // Does nothing when read-only.
    void store_page(const StoredPage& page, const std::vector<IndexText>* texts = nullptr,
                    const PageKnowledge* known = nullptr);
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
    // The waiting notes no sender has claimed, oldest first, claimed for
    // `hold`: a sender in another process or thread that claims meanwhile
    // gets none of them. A claim ends when the note is settled, or after
    // `hold`, so that a sender killed half-way loses nothing.
    std::vector<WaitingNote> claim_waiting_notes(std::chrono::microseconds hold = std::chrono::minutes(1));
    std::int64_t waiting_note_count();
    // Removes the notes `delivered`, keeps Anki's refusal beside each of
    // `refused` (id, error), and ends the claims of those and of
    // `released`, all at once.
    void settle_waiting_notes(const std::vector<std::int64_t>& delivered,
                              const std::vector<std::pair<std::int64_t, std::string>>& refused,
                              const std::vector<std::int64_t>& released = {});

    // The full-text index (fulltext.cpp).
    // Gives the indexed texts sent for translation as `known` their
    // translations. Does nothing when read-only.
    void index_translations(const std::unordered_map<std::string, std::string>& known);
    // The articles whose texts match `query`, best first, at most `limit`
    // (0 for all): a query with Japanese characters searches the
    // translations, any other the Ukrainian text. Only the first
    // FIND_QUERY_CHARACTERS of the cleaned query are searched; the result
    // says when the query was cut.
    FindResult find_texts(std::string_view query, std::size_t limit = 20);
    // The same, its hits only.
    std::vector<FindHit> find(std::string_view query, std::size_t limit = 20);
    // The kept pages whose articles are not indexed yet.
    std::size_t pages_to_index();
    // The next `count` of them (fewer when fewer wait), without texts.
    std::vector<PageToIndex> next_pages_to_index(std::size_t count);
    // Indexes the texts of each page, in one transaction; a page replaced,
    // evicted or indexed meanwhile is left out. Returns the pages indexed.
    std::size_t index_pages(const std::vector<PageToIndex>& pages);
    // The texts indexed for the page kept under `word`, in page order.
    std::vector<IndexText> indexed_texts(std::string_view word);
    // Brings the indexes up to the texts kept since they were last brought
    // up to date: keeping a page only keeps its texts, which wait to be
    // indexed together at the next search, at index_kept_pages, when the
    // library is closed, or when this is called (from a thread of its own,
    // at a pause). Does nothing when read-only.
    void index_waiting_texts();

private:
    using Statement = sql::Statement;
    void create_waiting_table();
    void exec(const char* sql);
    // Keeps the page and evicts the oldest beyond the store's size; returns what the pages then take.
    std::int64_t put_page(const StoredPage& page, const std::string& body, const std::vector<IndexText>* texts,
                          const PageKnowledge& knowledge);
    // What the kept pages' bodies take, summed again only when another connection wrote.
    std::int64_t kept_bytes();
    // What the reader of whole texts needs of the page kept under `word`, in place of what it had.
    void put_knowledge(const std::string& word, const PageKnowledge& knowledge);
    void put_texts(const std::string& word, const std::vector<IndexText>& texts);
    // False when the file can be read but not written.
    bool open_writable();
    // Notes why the file cannot be written; false.
    bool unwritable(const std::string& why);
    void open_read_only();
    void create_schema();
    void upgrade_to_2();
    void upgrade_to_3();
    void upgrade_to_4();
    // Indexes the waiting texts when at least `at_least` wait.
    void index_waiting(std::int64_t at_least);
    // Evicts the oldest pages while the pages take more than the store's size; returns what they then take.
    std::int64_t evict(std::int64_t total);

    std::string path_;
    std::int64_t page_store_bytes_;
    sqlite3* db_ = nullptr;
    bool read_only_ = false;
    int schema_version_ = 0;
    std::string read_only_cause_;
    // What the kept pages took at the last commit of this connection, and the file's data version then.
    std::optional<std::int64_t> kept_bytes_;
    std::int64_t kept_bytes_version_ = -1;
    std::atomic<bool> note_taken_{false};
    // One connection serves the threads of one process a transaction at a time.
    std::mutex mutex_;
    // The reader of whole texts keeps its tables in the same file, through the same connection.
    friend class ReaderLibrary;
};

}  // namespace tarvel
