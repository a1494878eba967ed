// Reading and writing the cache file. The reader parses the file in place:
// the file is read into one block that the cache then keeps, strings are
// unescaped where they lie, and entries point at them, so a large cache
// costs one read and one pass.
#include <cstring>
#include <optional>
#include <simdjson.h>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/unicode.h"
#include "translate/cache.h"

namespace tarvel {

namespace {

bool is_special(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The first byte in [p, end) that is '"', '\\' or a control character: the
// bytes that end a run of plain string content, both ways. Sixteen bytes a
// step where SSE2 is there, eight bytes a step otherwise.
const char* find_special(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i max_control = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                   _mm_cmpeq_epi8(_mm_min_epu8(v, max_control), v));
        if (int mask = _mm_movemask_epi8(hit)) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#else
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    auto has_zero = [](std::uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        bool control = ((w - ones * 0x20) & ~w & highs) != 0;
        if (control || has_zero(w ^ (ones * '"')) || has_zero(w ^ (ones * '\\'))) break;
        p += 8;
    }
#endif
    while (p != end && !is_special(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// ---- Reading ----

// How deep values may nest, the top object counting as the first level:
// deeper input is damage, not something to carry along.
constexpr std::size_t kMaxDepth = 64;

// The length of the longest prefix of [p, p + n) that is well-formed UTF-8.
std::size_t valid_utf8_prefix(const char* p, std::size_t n) {
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return i;
        }
        if (n - i < len) return i;
        if (s[i + 1] < lo || s[i + 1] > hi) return i;
        for (std::size_t k = 2; k < len; ++k) {
            if (s[i + k] < 0x80 || s[i + k] > 0xBF) return i;
        }
        i += len;
    }
    return n;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A strict JSON reader over a buffer that it may overwrite. UTF-8 is
// checked beforehand for the whole buffer.
class Reader {
public:
    Reader(char* begin, char* end) : p_(begin), end_(end) {}

    bool at_end() {
        skip_ws();
        return p_ == end_;
    }
    bool take(char c) {
        skip_ws();
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }
    bool peek(char c) {
        skip_ws();
        return p_ != end_ && *p_ == c;
    }

    // A string at the current position, unescaped in place.
    bool string(std::string_view& out) {
        if (!take('"')) return false;
        char* start = p_;
        char* w = p_;  // where unescaped content goes; never ahead of p_
        for (;;) {
            char* run = p_;
            p_ += find_special(p_, end_) - p_;
            if (w != run) std::memmove(w, run, static_cast<std::size_t>(p_ - run));
            w += p_ - run;
            if (p_ == end_) return false;

            char c = *p_++;
            if (c == '"') break;
            if (c != '\\') return false;  // a raw control character
            if (!escape(w)) return false;
        }
        out = std::string_view(start, static_cast<std::size_t>(w - start));
        return true;
    }

    // Any value, checked and passed over; nesting is followed with a stack
    // of our own, so depth costs no call stack. `depth` is the level the
    // value stands at; nesting beyond kMaxDepth fails.
    bool skip_value(std::size_t depth) {
        std::vector<char> open;
        for (;;) {
            skip_ws();
            if (p_ == end_) return false;
            char c = *p_;
            if (c == '{' || c == '[') {
                ++p_;
                char close = c == '{' ? '}' : ']';
                if (depth + open.size() > kMaxDepth) return false;
                if (!take(close)) {
                    open.push_back(close);
                    if (close == '}' && !member_name()) return false;
                    continue;
                }
            } else if (c == '"') {
                std::string_view ignored;
                if (!string(ignored)) return false;
            } else if (c == 't') {
                if (!word("true")) return false;
            } else if (c == 'f') {
                if (!word("false")) return false;
            } else if (c == 'n') {
                if (!word("null")) return false;
            } else if (!number()) {
                return false;
            }

            // After a value: close containers or move on to the next element.
            for (;;) {
                if (open.empty()) return true;
                if (take(',')) {
                    if (open.back() == '}' && !member_name()) return false;
                    break;
                }
                if (!take(open.back())) return false;
                open.pop_back();
            }
        }
    }

private:
    void skip_ws() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool member_name() {
        std::string_view ignored;
        return string(ignored) && take(':');
    }

    bool word(std::string_view w) {
        if (static_cast<std::size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) return false;
        p_ += w.size();
        return true;
    }

    bool digits() {
        char* start = p_;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        return p_ != start;
    }

    bool number() {
        if (p_ != end_ && *p_ == '-') ++p_;
        if (p_ == end_) return false;
        if (*p_ == '0') {
            ++p_;
        } else if (!digits()) {
            return false;
        }
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (!digits()) return false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!digits()) return false;
        }
        return true;
    }

    bool hex4(char32_t& out) {
        if (end_ - p_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            int d = hex_value(p_[i]);
            if (d < 0) return false;
            out = out * 16 + static_cast<char32_t>(d);
        }
        p_ += 4;
        return true;
    }

    // The escape after a backslash, written at `w`. Its UTF-8 form is never
    // longer than the escape, so `w` stays behind the read position.
    bool escape(char*& w) {
        if (p_ == end_) return false;
        char c = *p_++;
        switch (c) {
            case '"': *w++ = '"'; return true;
            case '\\': *w++ = '\\'; return true;
            case '/': *w++ = '/'; return true;
            case 'b': *w++ = '\b'; return true;
            case 'f': *w++ = '\f'; return true;
            case 'n': *w++ = '\n'; return true;
            case 'r': *w++ = '\r'; return true;
            case 't': *w++ = '\t'; return true;
            case 'u': break;
            default: return false;
        }
        char32_t code;
        if (!hex4(code)) return false;
        if (code >= 0xD800 && code <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
            char* save = p_;
            p_ += 2;
            char32_t low;
            if (hex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else {
                p_ = save;
            }
        }
        // A lone surrogate has no UTF-8 form: it becomes U+FFFD.
        if (code >= 0xD800 && code <= 0xDFFF) code = text::kReplacement;
        std::string utf8;
        text::append_utf8(utf8, code);
        std::memcpy(w, utf8.data(), utf8.size());
        w += utf8.size();
        return true;
    }

    char* p_;
    char* end_;
};

}  // namespace

namespace detail {

struct CacheLoader {
    // Reads the members of the file in [begin, begin + size) into `cache`,
    // up to the first damage; true when the whole file is one good object.
    static bool parse(TranslationCache& cache, char* begin, std::size_t size) {
        bool whole = true;
        if (!simdjson::validate_utf8(begin, size)) {
            // Everything before the first malformed byte is still worth having.
            size = valid_utf8_prefix(begin, size);
            whole = false;
        }
        Reader in(begin, begin + size);
        if (!in.take('{')) return false;
        if (in.take('}')) return whole && in.at_end();
        do {
            std::string_view source;
            if (!in.string(source) || !in.take(':')) return false;
            if (in.peek('"')) {
                std::string_view translation;
                if (!in.string(translation)) return false;
                cache.insert_stored(source, translation);
            } else if (!in.skip_value(2)) {
                return false;
            }
        } while (in.take(','));
        return in.take('}') && in.at_end() && whole;
    }

    static TranslationCache load(const std::string& path, CacheFile& file) {
        file = CacheFile{};
        TranslationCache cache;
        std::optional<detail::TextBlock> block;
        try {
            std::optional<FileStamp> stamp = read_regular_file(path, [&block](std::size_t size) {
                block.emplace(size == 0 ? 1 : size);
                return block->data();
            });
            if (!stamp) return cache;
            file.stamp = stamp;
            // An empty file holds nothing to lose.
            if (stamp->size == 0) return cache;
            file.damaged = !parse(cache, block->data(), stamp->size);
            cache.adopt(std::move(*block));
            return cache;
        } catch (...) {
            // Not a regular file, unreadable, or out of memory for a huge
            // one: keep it out of harm's way rather than write over it.
            file.damaged = true;
            return {};
        }
    }
};

}  // namespace detail

TranslationCache load_cache(const std::string& path, CacheFile& file) { return detail::CacheLoader::load(path, file); }

TranslationCache open_cache(const std::string& path, CacheFile& file) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    keep_to_owner(slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash), {name, name + ".lock"});
    remove_stale_temp_files(path);
    return load_cache(path, file);
}

TranslationCache load_cache(const std::string& path) {
    CacheFile ignored;
    return load_cache(path, ignored);
}

// ---- Writing ----

namespace {

// Output collected in a buffer of its own and handed to `flush` in large
// pieces, so that writing a big cache touches little fresh memory.
template <typename Flush>
class Out {
public:
    explicit Out(Flush flush) : flush_(std::move(flush)) { buf_.reserve(kCapacity); }

    void put(std::string_view s) {
        if (buf_.size() + s.size() > kCapacity) drain();
        if (s.size() > kCapacity) {
            flush_(s);
        } else {
            buf_.append(s);
        }
    }
    void put(char c) {
        if (buf_.size() == kCapacity) drain();
        buf_ += c;
    }
    void drain() {
        if (!buf_.empty()) flush_(std::string_view(buf_));
        buf_.clear();
    }

private:
    static constexpr std::size_t kCapacity = 1 << 20;
    Flush flush_;
    std::string buf_;
};

// String content with only what JSON requires escaped.
template <typename O>
void put_escaped(O& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    const char* p = s.data();
    const char* end = p + s.size();
    for (;;) {
        const char* special = find_special(p, end);
        out.put(std::string_view(p, static_cast<std::size_t>(special - p)));
        if (special == end) return;
        auto c = static_cast<unsigned char>(*special);
        switch (c) {
            case '"': out.put("\\\""); break;
            case '\\': out.put("\\\\"); break;
            case '\b': out.put("\\b"); break;
            case '\f': out.put("\\f"); break;
            case '\n': out.put("\\n"); break;
            case '\r': out.put("\\r"); break;
            case '\t': out.put("\\t"); break;
            default: {
                const char u[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                out.put(std::string_view(u, sizeof u));
            }
        }
        p = special + 1;
    }
}

// Whether the texts are known to be well-formed UTF-8 (read from a file) or
// must be checked as they are written.
enum class Utf8 { Known, Unchecked };

template <typename O>
void put_string(O& out, std::string_view s, Utf8 utf8) {
    out.put('"');
    if (utf8 == Utf8::Known || simdjson::validate_utf8(s.data(), s.size())) {
        put_escaped(out, s);
    } else {
        put_escaped(out, text::to_valid_utf8(s));
    }
    out.put('"');
}

template <typename O>
void put_cache(O& out, const TranslationCache& cache) {
    const Utf8 valid = cache.valid_utf8() ? Utf8::Known : Utf8::Unchecked;
    out.put('{');
    bool first = true;
    for (const TranslationCache::Entry& e : cache) {
        if (!first) out.put(", ");
        first = false;
        put_string(out, e.source, valid);
        out.put(": ");
        put_string(out, e.translation, valid);
    }
    out.put('}');
    out.drain();
}

}  // namespace

std::string cache_json(const TranslationCache& cache) {
    std::string json;
    Out out([&json](std::string_view piece) { json.append(piece); });
    put_cache(out, cache);
    return json;
}

FileStamp write_cache_file(const TranslationCache& cache, const std::string& path) {
    FileReplacement file(path);
    Out out([&file](std::string_view piece) { file.write(piece); });
    put_cache(out, cache);
    return file.commit();
}

SaveOutcome save_cache(TranslationCache& cache, const std::string& path, CacheFile& file) {
    SaveOutcome outcome;
    outcome.path = path;
    try {
        FileLock lock(path + ".lock");
        if (file_stamp(path) != file.stamp) {
            // Another copy of the program saved since: keep what it added.
            CacheFile current;
            TranslationCache theirs = load_cache(path, current);
            for (const TranslationCache::Entry& e : theirs) cache.insert(e.source, e.translation);
            file = current;
        }
        if (file.damaged) {
            outcome.moved_aside = move_aside(path);
            file = CacheFile{};
        }
        file.stamp = write_cache_file(cache, path);
        outcome.written = true;
    } catch (const std::exception& e) {
        // The search goes on without the file; the outcome tells why.
        outcome.failure = e.what();
    }
    return outcome;
}

}  // namespace tarvel
