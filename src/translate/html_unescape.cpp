/*
 * Replaces HTML character references in a text by the characters they stand for, in one pass from
 * left to right. html_unescape copies up to the next "&" and hands the rest to take_numeric or
 * take_named, which append the replacement and return where the reference ends. On npos they have
 * appended nothing, and the "&" stays literal.
 */
#include "translate/html_unescape.h"

#include <algorithm>

#include "text/unicode.h"
#include "translate/html_entities.h"

namespace tarvel {

namespace {

// The longest name in the table, semicolon included.
constexpr std::size_t kMaxNameLength = 32;

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

enum class Base { Decimal, Hex };

// Returns -1 for a character that is no digit in `base`, which ends the number.
int digit_value(char c, Base base) {
    if (c >= '0' && c <= '9') return c - '0';
    if (base == Base::Decimal) return -1;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The binary search depends on the table being sorted in byte order, the order string_view
// compares by.
const detail::NamedRef* find_named(std::string_view name) {
    auto refs = detail::named_refs();
    auto it = std::lower_bound(refs.begin(), refs.end(), name,
                               [](const detail::NamedRef& r, std::string_view n) { return r.name < n; });
    if (it != refs.end() && it->name == name) return &*it;
    return nullptr;
}

char32_t numeric_replacement(char32_t code) {
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return text::kReplacement;
    auto fixes = detail::numeric_fixes();
    auto it = std::lower_bound(fixes.begin(), fixes.end(), code,
                               [](const detail::NumericFix& f, char32_t c) { return f.code < c; });
    if (it != fixes.end() && it->code == code) return it->replacement;
    return code;
}

// A numeric reference starting after "&#": the end of the reference, or
// npos when no digits follow (then the text stays literal).
std::size_t take_numeric(std::string_view s, std::size_t pos, std::string& out) {
    Base base = Base::Decimal;
    if (pos < s.size() && (s[pos] == 'x' || s[pos] == 'X')) {
        base = Base::Hex;
        ++pos;
    }
    std::size_t start = pos;
    // Digits past the limit are still consumed but no longer added. The largest value reached is
    // 0x10FFFF * 16 + 15, which fits 32 bits.
    char32_t code = 0;
    for (; pos < s.size(); ++pos) {
        int d = digit_value(s[pos], base);
        if (d < 0) break;
        // Saturate: any value past U+10FFFF ends up as U+FFFD anyway.
        if (code <= 0x10FFFF) code = code * (base == Base::Hex ? 16 : 10) + static_cast<char32_t>(d);
    }
    if (pos == start) return std::string_view::npos;
    // The semicolon is optional: "&#65;" and "&#65" both give "A".
    if (pos < s.size() && s[pos] == ';') ++pos;
    text::append_utf8(out, numeric_replacement(code));
    return pos;
}

// A named reference starting after "&": the end of the longest name in the
// table that the text continues with, or npos.
std::size_t take_named(std::string_view s, std::size_t pos, std::string& out) {
    if (pos >= s.size() || !is_ascii_alnum(s[pos])) return std::string_view::npos;
    // Longest first, so that a short name does not win over a longer one: "&notin;" is one sign,
    // while "&notit;" matches only "not" and leaves "it;".
    std::size_t longest = std::min(kMaxNameLength, s.size() - pos);
    for (std::size_t len = longest; len >= 2; --len) {
        if (const detail::NamedRef* ref = find_named(s.substr(pos, len))) {
            out += ref->value;
            return pos + len;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::string html_unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // Replacements are not scanned again: "&amp;lt;" becomes "&lt;", not "<".
        std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        i = amp + 1;

        std::size_t end = (i < text.size() && text[i] == '#') ? take_numeric(text, i + 1, out)
                                                              : take_named(text, i, out);
        if (end == std::string_view::npos) {
            // `i` is already past the "&", so the text after it is copied as it stands in the next
            // round.
            out += '&';
        } else {
            i = end;
        }
    }
    return out;
}

}  // namespace tarvel
