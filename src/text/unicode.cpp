/*
 * Converts between UTF-8 and code points, and classifies, normalizes, lowercases and trims text,
 * with ICU supplying the Unicode data. Most UTF-8 overloads decode, call the code point overload
 * and encode the result, so ill-formed bytes reach them as U+FFFD; the byte version of clean_ws
 * copies such bytes unchanged instead. Several functions answer ASCII before turning to ICU. The
 * code point strip functions return views into the caller's text, which must outlive them.
 */
#include "text/unicode.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <unicode/ustring.h>

#include <stdexcept>

namespace tarvel::text {

std::u32string decode(std::string_view utf8) {
    std::u32string out;
    // One code point takes at least one byte, so the byte count is enough room.
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto n = static_cast<int32_t>(utf8.size());
    int32_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            out.push_back(s[i++]);
            continue;
        }
        UChar32 c;
        // Advances i past the whole sequence, or past the ill-formed part, for which c becomes
        // U+FFFD; the loop therefore always moves on and never fails.
        U8_NEXT_OR_FFFD(s, i, n, c);
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        return;
    }
    // Surrogates and values above U+10FFFF have no UTF-8 form. They are replaced before the length
    // is chosen, so that the output stays valid.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
    // The lead byte holds the top bits and each following byte six more. U+0456 gives 0xC0 | 0x11
    // and 0x80 | 0x16, that is D1 96.
    if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode(std::u32string_view text) {
    std::string out;
    // Only a first guess at the size; the string grows when the text needs more.
    out.reserve(text.size() * 2);
    for (char32_t c : text) append_utf8(out, c);
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto n = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        // Unlike the macro in decode, this one reports an ill-formed sequence as a negative value,
        // so a U+FFFD really present in the text still counts as valid.
        U8_NEXT(s, i, n, c);
        if (c < 0) return false;
    }
    return true;
}

// Valid input comes back byte for byte. Otherwise the text may grow, since U+FFFD takes three
// bytes: "a", FF, "b" goes from three bytes to five.
std::string to_valid_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    return encode(decode(bytes));
}

// Counts the bytes that are not continuation bytes (10xxxxxx), which is the number of code points
// in valid UTF-8: "їж" has four bytes and length 2. For ill-formed input the result can differ
// from the size of decode().
std::size_t length(std::string_view utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }
bool is_lowercase(char32_t c) { return u_isULowercase(static_cast<UChar32>(c)); }
bool is_uppercase(char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); }
bool is_titlecase(char32_t c) { return u_istitle(static_cast<UChar32>(c)); }

bool is_alpha(char32_t c) {
    // Setting bit 0x20 folds upper case onto lower, so one range covers both. The neighbours stay
    // out: "@" becomes 0x60, just below "a", and "[" becomes 0x7B, just above "z".
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
        return true;
    default:
        return false;
    }
}

bool is_decimal_digit(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

// Wider than is_decimal_digit: fractions such as ½ and Roman numeral characters have a numeric
// value too.
bool has_numeric_value(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return u_getNumericValue(static_cast<UChar32>(c)) != U_NO_NUMERIC_VALUE;
}

bool is_superscript_digit(char32_t c) {
    // Superscript 1, 2 and 3 sit in Latin-1, apart from the others. U+2071 is a superscript
    // letter, hence the gap after U+2070.
    return c == 0x2070 || c == 0xB9 || c == 0xB2 || c == 0xB3 || (c >= 0x2074 && c <= 0x2079);
}

bool is_word_char(char32_t c) { return c == U'_' || is_alpha(c) || has_numeric_value(c); }

// What is left of the word characters without "_" and decimal digits. Numbers that are not decimal
// digits, such as ½, therefore pass as well.
bool is_letter(char32_t c) { return c != U'_' && !is_decimal_digit(c) && is_word_char(c); }

bool has_letter(std::u32string_view text) {
    for (char32_t c : text)
        if (is_letter(c)) return true;
    return false;
}

bool has_letter(std::string_view utf8) { return has_letter(decode(utf8)); }

namespace {

// ICU owns the returned instance, so callers must not delete it. Failure to load it throws, which
// nfc passes on to its caller, though only for text that is not pure ASCII.
const icu::Normalizer2& nfc_instance() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || n == nullptr) throw std::runtime_error("ICU NFC unavailable");
    return *n;
}

icu::UnicodeString to_icu(std::u32string_view text) {
    return icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()),
                                         static_cast<int32_t>(text.size()));
}

std::u32string from_icu(const icu::UnicodeString& s) {
    // ICU stores UTF-16, where a character above U+FFFF takes two units. Counting code points
    // gives the exact size; counting units would leave NULs at the end. The buffer has no room for
    // a terminator, which ICU reports as a warning and not as an error.
    std::u32string out(static_cast<std::size_t>(s.countChar32()), U'\0');
    UErrorCode status = U_ZERO_ERROR;
    s.toUTF32(reinterpret_cast<UChar32*>(out.data()), static_cast<int32_t>(out.size()), status);
    return out;
}

bool all_ascii(std::u32string_view text) {
    for (char32_t c : text)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

// Composes what can be composed: и followed by U+0306 becomes the single й. ASCII is already in
// this form, and when ICU reports an error the text comes back unchanged.
std::u32string nfc(std::u32string_view text) {
    if (all_ascii(text)) return std::u32string(text);
    const auto& n = nfc_instance();
    icu::UnicodeString src = to_icu(text);
    UErrorCode status = U_ZERO_ERROR;
    if (n.isNormalized(src, status) && U_SUCCESS(status)) return std::u32string(text);
    // ICU functions do nothing when handed a status that already holds a failure, so one left by
    // the check above must be cleared.
    status = U_ZERO_ERROR;
    icu::UnicodeString out = n.normalize(src, status);
    if (U_FAILURE(status)) return std::u32string(text);
    return from_icu(out);
}

std::string nfc(std::string_view utf8) { return encode(nfc(decode(utf8))); }

std::u32string to_lower(std::u32string_view text) {
    if (all_ascii(text)) {
        std::u32string out(text);
        for (auto& c : out)
            if (c >= U'A' && c <= U'Z') c += 32;
        return out;
    }
    icu::UnicodeString s = to_icu(text);
    // The root locale keeps the result independent of the user's settings; under Turkish rules "I"
    // would become a dotless ı. The length may change: İ becomes i and a combining dot.
    s.toLower(icu::Locale::getRoot());
    return from_icu(s);
}

std::string to_lower(std::string_view utf8) { return encode(to_lower(decode(utf8))); }

std::u32string_view lstrip(std::u32string_view text) {
    std::size_t b = 0;
    while (b < text.size() && is_white_space(text[b])) ++b;
    return text.substr(b);
}

std::u32string_view rstrip(std::u32string_view text) {
    std::size_t e = text.size();
    while (e > 0 && is_white_space(text[e - 1])) --e;
    return text.substr(0, e);
}

std::u32string_view strip(std::u32string_view text) { return rstrip(lstrip(text)); }

// The views point into the decoded temporary, which lives until the end of this statement; encode
// has copied the characters by then.
std::string strip(std::string_view utf8) { return encode(strip(decode(utf8))); }

// Each run of white space becomes one space, and a lone tab or line break does too. Runs at the
// ends are reduced but not removed, so callers who want none there must strip as well.
std::u32string collapse_ws(std::u32string_view text) {
    std::u32string out;
    out.reserve(text.size());
    bool in_ws = false;
    for (char32_t c : text) {
        if (is_white_space(c)) {
            if (!in_ws) out.push_back(U' ');
            in_ws = true;
        } else {
            out.push_back(c);
            in_ws = false;
        }
    }
    return out;
}

bool starts_with(std::u32string_view text, std::u32string_view prefix) {
    // substr shortens itself to what the text has, so a text shorter than the prefix simply
    // compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::u32string_view text, std::u32string_view suffix) {
    // The size is checked first because the subtraction would wrap round for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace tarvel::text

namespace tarvel {

// Narrower than is_white_space: the ideographic space U+3000, for one, is left alone. The byte
// version of clean_ws spells out the same set, so a change here must be made there too.
bool is_collapsible_ws(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n' || c == 0xA0 || c == 0x2009 ||
           c == 0x202F;
}

std::u32string clean_ws(std::u32string_view s) {
    std::u32string out;
    out.reserve(s.size());
    bool in_ws = false;
    for (char32_t c : s) {
        if (is_collapsible_ws(c)) {
            if (!in_ws) out.push_back(U' ');
            in_ws = true;
        } else {
            out.push_back(c);
            in_ws = false;
        }
    }
    return out;
}

std::string clean_ws(std::string_view s) {
    // Works on bytes: the collapsible characters are ASCII or fixed UTF-8
    // sequences (C2 A0, E2 80 89, E2 80 AF), so no decoding is needed.
    std::string out;
    out.reserve(s.size());
    bool in_ws = false;
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Stays 0 unless a collapsible character starts at i; otherwise it is the number of bytes
        // to skip. The bounds are tested before the later bytes are read, so a sequence cut off at
        // the end is copied as it is.
        std::size_t len = 0;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            len = 1;
        } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xA0) {
            len = 2;
        } else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(s[i + 2]) == 0x89 ||
                    static_cast<unsigned char>(s[i + 2]) == 0xAF)) {
            len = 3;
        }
        if (len) {
            // Only the first of a run writes a space: for "a", C2 A0, " ", "b" the no-break space
            // writes it, the plain space is skipped, and "a b" comes out.
            if (!in_ws) out.push_back(' ');
            in_ws = true;
            i += len;
        } else {
            out.push_back(s[i]);
            in_ws = false;
            ++i;
        }
    }
    return out;
}

}  // namespace tarvel
