/*
 * Keeps source and translation texts in append-only blocks and finds them through a hash table of
 * entry numbers. An insert copies both texts into the current block, records views of them with
 * the source's hash, then puts the entry's number into the table. A lookup hashes the source and
 * probes the table from the slot its low bits pick. Entries are views into the blocks, so blocks
 * must live as long as the entries do; copying therefore rebuilds the cache, while moving hands
 * the blocks over.
 */
#include "translate/cache.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <simdjson.h>
#include <stdexcept>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tarvel {

namespace {

// Smallest block that store starts. It is below kHugeBlockFrom, so such a block comes from new[],
// while a large reserve can get a mapping.
constexpr std::size_t kBlockSize = 256 * 1024;

// Copying through memcpy lets the hash read eight bytes at any alignment.
std::uint64_t load64(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

}  // namespace

// ---- TextBlock ----

namespace detail {

namespace {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kHugeBlockFrom = std::size_t(4) << 20;
#endif

}  // namespace

TextBlock::TextBlock(std::size_t size) : size_(size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (size >= kHugeBlockFrom) {
        // Map a little more than asked, so that the block can start on a huge-page boundary.
        std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
        // The extra huge page pays for the alignment below. For 5 MiB asked, rounded is 6 MiB and
        // the mapping 8 MiB; the start moves up by less than 2 MiB, so 6 MiB still fit behind it.
        std::size_t map_size = rounded + kHugePage;
        void* map = ::mmap(nullptr, map_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map != MAP_FAILED) {
            auto start = (reinterpret_cast<std::uintptr_t>(map) + kHugePage - 1) & ~(kHugePage - 1);
            data_ = reinterpret_cast<char*>(start);
            // Only a hint: without huge pages the block works all the same.
            ::madvise(data_, rounded, MADV_HUGEPAGE);
            map_ = map;
            map_size_ = map_size;
            return;
        }
    }
#endif
    // Also reached when the mapping fails; map_ then stays null, which tells release to use
    // delete[].
    data_ = new char[size];
}

TextBlock::~TextBlock() { release(); }

TextBlock::TextBlock(TextBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      map_(std::exchange(other.map_, nullptr)),
      map_size_(std::exchange(other.map_size_, 0)) {}

TextBlock& TextBlock::operator=(TextBlock&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        map_ = std::exchange(other.map_, nullptr);
        map_size_ = std::exchange(other.map_size_, 0);
    }
    return *this;
}

void TextBlock::release() noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // data_ may lie past the start of the mapping, so the address and size given to munmap are the
    // ones mmap was called with.
    if (map_) {
        ::munmap(map_, map_size_);
        map_ = nullptr;
        data_ = nullptr;
        return;
    }
#endif
    delete[] data_;
    data_ = nullptr;
}

}  // namespace detail

// ---- TranslationCache ----

TranslationCache::TranslationCache(const TranslationCache& other) {
    // Summing the sizes first lets one block take the texts without a further allocation.
    std::size_t bytes = 0;
    for (const Entry& e : other) bytes += e.source.size() + e.translation.size();
    reserve(other.size(), bytes);
    for (const Entry& e : other) insert(e.source, e.translation);
}

TranslationCache& TranslationCache::operator=(const TranslationCache& other) {
    // The copy is complete before anything here is replaced, so a failed allocation leaves this
    // cache as it was.
    if (this != &other) *this = TranslationCache(other);
    return *this;
}

TranslationCache::TranslationCache(TranslationCache&& other) noexcept
    : entries_(std::move(other.entries_)),
      hashes_(std::move(other.hashes_)),
      table_(std::move(other.table_)),
      blocks_(std::move(other.blocks_)),
      free_(std::exchange(other.free_, nullptr)),
      free_size_(std::exchange(other.free_size_, 0)),
      invalid_utf8_(std::exchange(other.invalid_utf8_, 0)) {
    // Moved vectors keep their buffers, so the views and free_ stay valid here. Clearing leaves
    // the source an empty cache that can be used again.
    other.clear();
}

TranslationCache& TranslationCache::operator=(TranslationCache&& other) noexcept {
    if (this != &other) {
        entries_ = std::move(other.entries_);
        hashes_ = std::move(other.hashes_);
        table_ = std::move(other.table_);
        blocks_ = std::move(other.blocks_);
        free_ = std::exchange(other.free_, nullptr);
        free_size_ = std::exchange(other.free_size_, 0);
        invalid_utf8_ = std::exchange(other.invalid_utf8_, 0);
        other.clear();
    }
    return *this;
}

// Word-at-a-time multiply-and-mix with a murmur-style finish: fast on long
// keys and well spread in the low bits that pick the slot.
std::uint64_t TranslationCache::hash(std::string_view s) noexcept {
    // The length goes into the seed because the tail is padded with zeros: without it "a" and "a"
    // followed by a zero byte would hash alike.
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ (s.size() * 0xC2B2AE3D27D4EB4Full);
    const char* p = s.data();
    std::size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) {
        h = (h ^ load64(p)) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    if (n > 0) {
        std::uint64_t tail = 0;
        std::memcpy(&tail, p, n);
        h = (h ^ tail) * 0xBF58476D1CE4E5B9ull;
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

std::uint32_t TranslationCache::lookup(std::string_view source, std::uint64_t h) const {
    // An empty table would make the mask wrap to all ones and the probe read out of bounds.
    if (table_.empty()) return kNone;
    const std::size_t mask = table_.size() - 1;
    // Ends because grow_table keeps at least half the slots free. Entries are not removed singly,
    // so a free slot proves the source absent.
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        std::uint32_t slot = table_[i];
        if (slot == 0) return kNone;
        std::uint32_t e = slot - 1;
        if (hashes_[e] == h && entries_[e].source == source) return e;
    }
}

std::optional<std::string_view> TranslationCache::find(std::string_view source) const {
    std::uint32_t e = lookup(source, hash(source));
    if (e == kNone) return std::nullopt;
    return entries_[e].translation;
}

// Makes room for `entries` in total, not in addition: 8 entries fit 16 slots, 9 need 32. Capacity
// stays a power of two because probing masks instead of dividing.
void TranslationCache::grow_table(std::size_t entries) {
    // At most half full, so that probe runs stay short.
    std::size_t capacity = 16;
    while (capacity < entries * 2) capacity *= 2;
    if (capacity <= table_.size()) return;
    // A slot depends on the mask, so the old places are void and the entries are placed anew from
    // their kept hashes.
    table_.assign(capacity, 0);
    const std::size_t mask = capacity - 1;
    for (std::size_t e = 0; e < entries_.size(); ++e) {
        std::size_t i = hashes_[e] & mask;
        while (table_[i] != 0) i = (i + 1) & mask;
        table_[i] = static_cast<std::uint32_t>(e + 1);
    }
}

std::string_view TranslationCache::store(std::string_view text) {
    if (text.empty()) return {};
    // The rest of the old block is given up, but the block stays, since entries point into it. A
    // text above kBlockSize gets a block of exactly its size.
    if (text.size() > free_size_) {
        blocks_.emplace_back(std::max(text.size(), kBlockSize));
        free_ = blocks_.back().data();
        free_size_ = blocks_.back().size();
    }
    char* at = free_;
    std::memcpy(at, text.data(), text.size());
    free_ += text.size();
    free_size_ -= text.size();
    return {at, text.size()};
}

bool TranslationCache::insert_stored(std::string_view source, std::string_view translation) {
    const std::uint64_t h = hash(source);
    if (lookup(source, h) != kNone) return false;
    // Keeps entry number + 1 within 32 bits and below kNone, so that no entry number can be
    // mistaken for "not found".
    if (entries_.size() + 1 >= kNone) throw std::length_error("translation cache is full");
    // Must come before the new entry is appended: a rebuild would otherwise place it once, and the
    // code below a second time.
    grow_table(entries_.size() + 1);

    entries_.push_back({source, translation});
    hashes_.push_back(h);
    const std::size_t mask = table_.size() - 1;
    std::size_t i = h & mask;
    while (table_[i] != 0) i = (i + 1) & mask;
    table_[i] = static_cast<std::uint32_t>(entries_.size());
    return true;
}

bool TranslationCache::insert(std::string_view source, std::string_view translation) {
    // Checked before storing, so that a duplicate takes up no block space.
    if (contains(source)) return false;
    std::string_view stored_source = store(source);
    std::string_view stored_translation = store(translation);
    insert_stored(stored_source, stored_translation);
    // Counts the entry once even when both texts are malformed.
    if (!simdjson::validate_utf8(source.data(), source.size()) ||
        !simdjson::validate_utf8(translation.data(), translation.size())) {
        ++invalid_utf8_;
    }
    return true;
}

void TranslationCache::clear() {
    entries_.clear();
    hashes_.clear();
    table_.clear();
    blocks_.clear();
    // The blocks are gone, so the next store must start a new one.
    free_ = nullptr;
    free_size_ = 0;
    invalid_utf8_ = 0;
}

void TranslationCache::reserve(std::size_t n, std::size_t bytes) {
    entries_.reserve(n);
    hashes_.reserve(n);
    grow_table(n);
    // Free space is not added up: with 1,000 bytes left and 5,000 wanted, a new block of 5,000
    // begins. The default of 0 starts none.
    if (bytes > free_size_) {
        blocks_.emplace_back(bytes);
        free_ = blocks_.back().data();
        free_size_ = bytes;
    }
}

}  // namespace tarvel
