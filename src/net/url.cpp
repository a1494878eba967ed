// Making redirect targets ASCII-safe: header bytes re-read as UTF-8, host
// names through IDNA 2003, paths and queries percent-encoded.
#include <idna.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/session.h"
#include "net/url.h"
#include "text/unicode.h"

namespace tarvel {

namespace detail {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Compares explicit ranges instead of calling isalnum, so the locale has no say and bytes from
// 0x80 up are refused.
bool is_ascii_alnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_ascii(std::string_view s) {
    for (unsigned char c : s) {
        if (c >= 0x80) return false;
    }
    return true;
}

// The unsigned parameter keeps both table indexes within 0 to 15: byte 0xE9 gives 14 and 9,
// written "%E9".
void append_escape(std::string& out, unsigned char c) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
}

// Only bytes outside ASCII are escaped; used for the parts of a network
// location around the host name, which have no encoding rule of their own.
std::string escape_non_ascii(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x80) append_escape(out, c);
        else out += static_cast<char>(c);
    }
    return out;
}

// IDNA 2003 counts the ideographic, fullwidth and halfwidth full stops as dots between labels;
// idna_host writes each of them back as ".".
bool is_label_separator(char32_t c) {
    return c == U'.' || c == U'\u3002' || c == U'\uFF0E' || c == U'\uFF61';
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A scheme starts with a letter; digits, "+", "-" and "." may only follow it. Empty text is
// refused before s[0] is read.
bool is_scheme(std::string_view s) {
    if (s.empty()) return false;
    auto first = static_cast<unsigned char>(s[0]);
    if (!is_ascii_alnum(first) || (first >= '0' && first <= '9')) return false;
    for (unsigned char c : s) {
        if (!is_ascii_alnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// Square brackets enclose an IP literal; they must come in one matched pair.
bool brackets_balanced(std::string_view netloc) {
    bool open = false;
    for (char c : netloc) {
        if (c == '[') {
            if (open) return false;
            open = true;
        } else if (c == ']') {
            if (!open) return false;
            open = false;
        }
    }
    return !open;
}

// Only the scheme is a copy, because it is lower-cased. The other parts are views into the text
// given to split_url and must not outlive it.
struct SplitUrl {
    std::string scheme;
    bool has_netloc = false;
    std::string_view netloc;
    std::string_view path;
    std::string_view query;
};

// The generic syntax: scheme ":" "//" netloc path "?" query "#" fragment.
// A would-be scheme that is not made of scheme characters leaves the text
// a relative reference.
SplitUrl split_url(std::string_view url) {
    SplitUrl parts;
    std::string_view rest = url;

    // The first delimiter decides: in "a/b:c" the slash comes before the colon, so the text has no
    // scheme and stays a path.
    auto colon = rest.find_first_of(":/?#");
    if (colon != std::string_view::npos && rest[colon] == ':' && is_scheme(rest.substr(0, colon))) {
        parts.scheme = ascii_lower(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
    }

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto end = rest.find_first_of("/?#");
        if (end == std::string_view::npos) end = rest.size();
        parts.has_netloc = true;
        parts.netloc = rest.substr(0, end);
        rest.remove_prefix(end);
    }

    // The fragment goes before the query is looked for; in "p#a?b" the question mark belongs to
    // the fragment, and the path is "p" with no query.
    auto fragment = rest.find('#');
    if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);

    auto question = rest.find('?');
    if (question != std::string_view::npos) {
        parts.path = rest.substr(0, question);
        parts.query = rest.substr(question + 1);
    } else {
        parts.path = rest;
    }
    return parts;
}

[[noreturn]] void fail_host(std::string_view host, const std::string& why) {
    throw UrlError("cannot convert the host name \"" + text::to_valid_utf8(host) +
                   "\" to ASCII: " + why);
}

// User information and port are kept (non-ASCII bytes escaped); only the
// host name goes through IDNA.
std::string safe_netloc(std::string_view netloc) {
    std::string out;
    std::string_view hostport = netloc;
    // The last "@" ends the user information, so an earlier one stays part of it.
    auto at = netloc.rfind('@');
    if (at != std::string_view::npos) {
        out += escape_non_ascii(netloc.substr(0, at + 1));
        hostport = netloc.substr(at + 1);
    }

    std::string_view host = hostport;
    std::string_view port;
    if (hostport.starts_with('[')) {
        // A closing bracket is certain to be found, since safe_url has checked the brackets before
        // calling. The literal bypasses idna_host, which refuses brackets and colons.
        auto close = hostport.find(']');
        host = hostport.substr(0, close + 1);
        port = hostport.substr(close + 1);
        if (!is_ascii(host)) {
            throw UrlError("invalid IP literal in the address \"" + text::to_valid_utf8(netloc) + "\"");
        }
        out += host;
    } else {
        auto colon = hostport.rfind(':');
        if (colon != std::string_view::npos) {
            host = hostport.substr(0, colon);
            // The port keeps its colon, so it can be appended as it is, and stays empty when there
            // is none.
            port = hostport.substr(colon);
        }
        out += idna_host(host);
    }
    out += escape_non_ascii(port);
    return out;
}

}  // namespace

std::string percent_encode(std::string_view bytes, std::string_view safe) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        // NUL is escaped whatever `safe` holds. A caller that lists "%" in `safe` keeps escapes
        // already present; one that does not gets "%20" turned into "%2520".
        if (is_ascii_alnum(c) || (c != 0 && safe.find(static_cast<char>(c)) != std::string_view::npos)) {
            out += static_cast<char>(c);
        } else {
            append_escape(out, c);
        }
    }
    return out;
}

std::string form_encode(const Fields& fields) {
    std::string out;
    auto encode_one = [&out](std::string_view s) {
        for (unsigned char c : s) {
            if (c == ' ') out += '+';
            else if (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
            else append_escape(out, c);
        }
    };
    for (const auto& [name, value] : fields) {
        // Every pair adds at least its "=", so `out` is empty only before the first pair, even
        // when a name and value are both empty.
        if (!out.empty()) out += '&';
        encode_one(name);
        out += '=';
        encode_one(value);
    }
    return out;
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) text::append_utf8(out, c);
    return out;
}

std::string idna_host(std::string_view host) {
    std::u32string name = text::decode(host);

    // Starts with one empty label so that back() is valid from the first character on.
    std::vector<std::u32string> labels(1);
    for (char32_t c : name) {
        if (is_label_separator(c)) labels.emplace_back();
        else labels.back() += c;
    }
    // "example.com." splits into "example", "com" and an empty label. That last one stands for the
    // root and is taken off, because ToASCII rejects empty labels; its dot is put back after the
    // loop. An empty host has just one label and is left to fail.
    bool trailing_stop = labels.size() > 1 && labels.back().empty();
    if (trailing_stop) labels.pop_back();

    std::string out;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const std::u32string& label = labels[i];
        // The converter reads NUL as the end of the label.
        if (label.find(U'\0') != std::u32string::npos) fail_host(host, "NUL character");
        // A converted label has at most 63 characters; the last byte is for the terminating NUL.
        char buf[64] = {};
        static_assert(sizeof(char32_t) == sizeof(uint32_t));
        // The flag lets through code points that Unicode 3.2, on which IDNA 2003 rests, had not
        // assigned. The stricter host name rules for ASCII characters are not asked for, so the
        // loop at the end has to look for delimiters itself.
        int rc = idna_to_ascii_4i(reinterpret_cast<const uint32_t*>(label.data()), label.size(), buf,
                                  IDNA_ALLOW_UNASSIGNED);
        if (rc != IDNA_SUCCESS) fail_host(host, idna_strerror(static_cast<Idna_rc>(rc)));
        if (i > 0) out += '.';
        out += buf;
    }
    if (trailing_stop) out += '.';

    // Nameprep maps compatibility forms such as U+FF0F onto ASCII delimiters;
    // such a host would change where the address points.
    for (unsigned char c : out) {
        // Delimiters already in the host fail here too: safe_netloc splits "bücher:80:90" at the
        // last colon, and the "bücher:80" left as host is refused.
        if (c <= 0x20 || c == 0x7F ||
            std::string_view("/?#@:[]\\%").find(static_cast<char>(c)) != std::string_view::npos) {
            fail_host(host, "character not allowed in a host name");
        }
    }
    return out;
}

}  // namespace detail

// Turns each code point back into the byte it was read from and keeps the result only if it is
// valid UTF-8. "Ã©" gives bytes C3 A9 and becomes "é"; a lone "é" gives E9, which is not valid,
// and is returned unchanged. Inside, `text::` still means the namespace, as lookup before "::"
// ignores the parameter.
std::string fix_header_text(std::string_view text) {
    if (!text::is_valid_utf8(text)) return std::string(text);
    std::string bytes;
    bytes.reserve(text.size());
    for (char32_t c : text::decode(text)) {
        // Latin-1 ends at 0xFF, so a higher code point shows that the text was not read that way.
        if (c > 0xFF) return std::string(text);
        bytes += static_cast<char>(static_cast<unsigned char>(c));
    }
    if (!text::is_valid_utf8(bytes)) return std::string(text);
    return bytes;
}

// Splits the address, makes each part ASCII by its own rule and joins them again without the
// fragment. Relative references pass through as well, without gaining a scheme or host.
std::string safe_url(std::string_view url) {
    detail::SplitUrl parts = detail::split_url(url);

    std::string netloc;
    if (parts.has_netloc) {
        if (!detail::brackets_balanced(parts.netloc)) {
            throw UrlError("unbalanced square bracket in the address \"" + text::to_valid_utf8(url) + "\"");
        }
        // NUL counts as ASCII, so an otherwise ASCII netloc would never reach the NUL check in
        // idna_host.
        if (parts.netloc.find('\0') != std::string_view::npos) {
            throw UrlError("NUL character in the host of the address \"" + text::to_valid_utf8(url) + "\"");
        }
        netloc = detail::is_ascii(parts.netloc) ? std::string(parts.netloc) : detail::safe_netloc(parts.netloc);
    }
    // "%" is kept in both parts, so "/a%20b" is not escaped a second time. "?" is kept only in the
    // query, which starts after the first one.
    std::string path = detail::percent_encode(parts.path, "/%:@!$&'()*+,;=-._~");
    std::string query = detail::percent_encode(parts.query, "=&%/:?@!$'()*+,;-._~");

    std::string out;
    if (!parts.scheme.empty()) out += parts.scheme + ':';
    if (parts.has_netloc) {
        out += "//" + netloc;
        if (!path.empty() && path.front() != '/') out += '/';
    }
    out += path;
    // An empty query loses its question mark: "/a?" becomes "/a".
    if (!query.empty()) out += '?' + query;
    return out;
}

}  // namespace tarvel
