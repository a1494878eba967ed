#include "translate/cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <simdjson.h>

#include "text/unicode.h"

namespace tarvel {

TranslationCache::TranslationCache(const TranslationCache& other) {
    reserve(other.size());
    for (const Entry& e : other.entries_) insert(e.first, e.second);
}

TranslationCache& TranslationCache::operator=(const TranslationCache& other) {
    if (this != &other) {
        TranslationCache copy(other);
        *this = std::move(copy);
    }
    return *this;
}

const std::string* TranslationCache::find(std::string_view source) const {
    auto it = index_.find(source);
    return it == index_.end() ? nullptr : it->second;
}

bool TranslationCache::insert(std::string source, std::string translation) {
    // Store first so that the index can point at the stored key; a repeat
    // is taken back out again.
    entries_.emplace_back(std::move(source), std::move(translation));
    Entry& e = entries_.back();
    if (!index_.try_emplace(std::string_view(e.first), &e.second).second) {
        entries_.pop_back();
        return false;
    }
    return true;
}

void TranslationCache::clear() {
    index_.clear();
    entries_.clear();
}

namespace {

// The whole file, with the padding the parser wants; false when it cannot
// be read as a regular file.
bool read_file(const std::string& path, simdjson::padded_string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        auto size = static_cast<std::size_t>(st.st_size);
        simdjson::padded_string data(size);
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = ::read(fd, data.data() + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // A file that shrank while we read it is not the file we sized.
        ok = done == size;
        if (ok) out = std::move(data);
    }
    ::close(fd);
    return ok;
}

// JSON string contents: the characters JSON requires escaped get escapes,
// everything else (non-ASCII included) is copied as it is.
void append_escaped(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
        }
    }
    out.append(s.data() + run, s.size() - run);
}

void append_string(std::string& out, std::string_view s) {
    out += '"';
    if (simdjson::validate_utf8(s.data(), s.size())) {
        append_escaped(out, s);
    } else {
        append_escaped(out, text::to_valid_utf8(s));
    }
    out += '"';
}

bool write_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

TranslationCache load_cache(const std::string& path) {
    try {
        simdjson::padded_string json;
        if (!read_file(path, json)) return {};

        simdjson::dom::parser parser;
        simdjson::dom::object object;
        if (parser.parse(json).get_object().get(object) != simdjson::SUCCESS) return {};

        TranslationCache cache;
        cache.reserve(object.size());
        for (simdjson::dom::key_value_pair field : object) {
            std::string_view value;
            if (field.value.get_string().get(value) != simdjson::SUCCESS) continue;
            cache.insert(std::string(field.key), std::string(value));
        }
        return cache;
    } catch (...) {
        // Out of memory for a huge file, say: start without a cache.
        return {};
    }
}

std::string cache_json(const TranslationCache& cache) {
    std::size_t size = 2;
    for (const auto& [source, translation] : cache) size += source.size() + translation.size() + 8;
    std::string out;
    out.reserve(size + size / 16);

    out += '{';
    bool first = true;
    for (const auto& [source, translation] : cache) {
        if (!first) out += ", ";
        first = false;
        append_string(out, source);
        out += ": ";
        append_string(out, translation);
    }
    out += '}';
    return out;
}

bool save_cache(const TranslationCache& cache, const std::string& path) {
    try {
        std::string data = cache_json(cache);
        std::string tmp = path + ".tmp";

        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return false;
        bool written = write_all(fd, data);
        if (::close(fd) != 0) written = false;
        if (!written) {
            ::unlink(tmp.c_str());
            return false;
        }
        return std::rename(tmp.c_str(), path.c_str()) == 0;
    } catch (...) {
        // Writing the cache never reports a failure; the next call tries again.
        return false;
    }
}

}  // namespace tarvel
