#pragma once
// The translation cache: source text to translation, in insertion order, with
// a hash index. It grows without bound (100,000 entries are about 40 MB) and
// is read at every start and rewritten after every search with work, so both
// directions are built for speed: the texts live in a few large blocks
// rather than one allocation each, and the index is an open-addressing table
// of entry numbers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/files.h"

namespace tarvel {

namespace detail {

struct CacheLoader;

// Storage for cached texts. Large blocks ask the system for huge pages:
// filling tens of megabytes of fresh memory page by page costs far more
// than reading and parsing the cache file does.
class TextBlock {
public:
    explicit TextBlock(std::size_t size);
    ~TextBlock();
    TextBlock(TextBlock&& other) noexcept;
    TextBlock& operator=(TextBlock&& other) noexcept;
    TextBlock(const TextBlock&) = delete;
    TextBlock& operator=(const TextBlock&) = delete;

    char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void release() noexcept;

    char* data_ = nullptr;
    std::size_t size_ = 0;
    void* map_ = nullptr;  // the mapping behind a huge-page block
    std::size_t map_size_ = 0;
};

}  // namespace detail

class TranslationCache {
public:
    struct Entry {
        std::string_view source;
        std::string_view translation;
    };

    TranslationCache() = default;
    // Entries point into the cache's own blocks, so a copy gets blocks of its own.
    TranslationCache(const TranslationCache& other);
    TranslationCache& operator=(const TranslationCache& other);
    TranslationCache(TranslationCache&& other) noexcept;
    TranslationCache& operator=(TranslationCache&& other) noexcept;

    // The translation of `source`, valid as long as the cache.
    std::optional<std::string_view> find(std::string_view source) const;
    bool contains(std::string_view source) const { return lookup(source, hash(source)) != kNone; }
    // Stores a new entry at the end; an entry that exists is never
    // overwritten (the result says whether it was stored).
    bool insert(std::string_view source, std::string_view translation);

    std::size_t size() const { return entries_.size(); }
    // Whether every text is well-formed UTF-8, as texts read from a file are.
    bool valid_utf8() const { return invalid_utf8_ == 0; }
    bool empty() const { return entries_.empty(); }
    void clear();
    // Room for `n` entries and `bytes` bytes of text without growing.
    void reserve(std::size_t n, std::size_t bytes = 0);

    // Entries in insertion order.
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    friend struct detail::CacheLoader;

    static constexpr std::uint32_t kNone = UINT32_MAX;

    static std::uint64_t hash(std::string_view s) noexcept;
    std::uint32_t lookup(std::string_view source, std::uint64_t h) const;
    void grow_table(std::size_t entries);
    std::string_view store(std::string_view text);
    // Adds an entry whose texts already lie in one of the cache's blocks.
    bool insert_stored(std::string_view source, std::string_view translation);
    void adopt(detail::TextBlock block) { blocks_.push_back(std::move(block)); }

    std::vector<Entry> entries_;
    std::vector<std::uint64_t> hashes_;  // of each entry's source, for rehashing
    std::vector<std::uint32_t> table_;   // entry number + 1, or 0 for a free slot
    // Text storage: a block is never moved or freed before the cache is.
    std::vector<detail::TextBlock> blocks_;
    char* free_ = nullptr;
    std::size_t free_size_ = 0;
    std::size_t invalid_utf8_ = 0;  // entries with a malformed text
};

// What saving must know of the cache file as it was last read or written.
struct CacheFile {
    // Its stamp then; nothing when there was no file.
    std::optional<FileStamp> stamp;
    // It stood there but could not be read whole (not JSON, damaged, too
    // deeply nested, not a regular file): it is moved aside before the
    // next write instead of being overwritten.
    bool damaged = false;
};

// The cache in `path`, and in `file` what a later save_cache needs. A file
// that is missing or empty gives an empty cache. One that cannot be read
// whole gives every complete member before the damage and is marked
// damaged; values nested more than 64 levels deep count as damage. Members
// whose values are not texts are skipped; of repeated names the first wins.
// Never fails.
TranslationCache load_cache(const std::string& path, CacheFile& file);
// The same, for a reader that will not save.
TranslationCache load_cache(const std::string& path);
// load_cache at a program's start: first the file and its lock are made
// the user's alone, and the temporary files of saves killed more than an
// hour ago are removed.
TranslationCache open_cache(const std::string& path, CacheFile& file);

// The file form: one JSON object on one line, members separated by ", ",
// names followed by ": ", non-ASCII characters as themselves, only what JSON
// requires escaped. Malformed UTF-8 is written as U+FFFD.
std::string cache_json(const TranslationCache& cache);

// Writes `cache` as the whole of `path` through a new temporary file renamed
// over it. FileError when it cannot.
FileStamp write_cache_file(const TranslationCache& cache, const std::string& path);

// Saves `cache` to `path`, which other copies of the program may be saving
// to as well: under the lock "{path}.lock", takes into `cache` the entries
// that the file gained since `file` was read or written (when its stamp
// changed), moves a damaged file aside (keeping the newest KEPT_ASIDE), and
// writes the file anew with write_cache_file. Never fails: the outcome says
// what happened, for the error log; the cache in memory stays either way
// and the next save tries again.
SaveOutcome save_cache(TranslationCache& cache, const std::string& path, CacheFile& file);

}  // namespace tarvel
