#pragma once
// The translation cache: source text to translation, in insertion order, with
// a hash index. It grows without bound (100,000 entries are about 40 MB) and
// is read at every start and rewritten after every search with work, so both
// directions are built for speed.
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tarvel {

class TranslationCache {
public:
    using Entry = std::pair<std::string, std::string>;

    TranslationCache() = default;
    // The index points into the entries, so a copy must build its own.
    TranslationCache(const TranslationCache& other);
    TranslationCache& operator=(const TranslationCache& other);
    TranslationCache(TranslationCache&&) = default;
    TranslationCache& operator=(TranslationCache&&) = default;

    // The translation of `source`, or nullptr.
    const std::string* find(std::string_view source) const;
    bool contains(std::string_view source) const { return find(source) != nullptr; }
    // Stores a new entry at the end; an entry that exists is never
    // overwritten (the result says whether it was stored).
    bool insert(std::string source, std::string translation);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear();
    void reserve(std::size_t n) { index_.reserve(n); }

    // Entries in insertion order.
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    // A deque never moves its elements, so the index can hold views of the keys.
    std::deque<Entry> entries_;
    std::unordered_map<std::string_view, const std::string*> index_;
};

// The cache in `path`. A file that is missing, unreadable, not JSON (a
// truncated one included) or not an object gives an empty cache; members
// whose values are not texts are skipped; of repeated names the first wins.
// Never fails.
TranslationCache load_cache(const std::string& path);

// The file form: one JSON object on one line, members separated by ", ",
// names followed by ": ", non-ASCII characters as themselves, only what JSON
// requires escaped. Malformed UTF-8 is written as U+FFFD.
std::string cache_json(const TranslationCache& cache);

// Writes `path` + ".tmp" and renames it over `path`, so that the file is
// whole at every moment. Failures leave the old file as it was and are not
// reported beyond the result.
bool save_cache(const TranslationCache& cache, const std::string& path);

}  // namespace tarvel
