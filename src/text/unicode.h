#pragma once
// UTF-8 and Unicode character properties. Text is UTF-8 std::string at
// interfaces; algorithms that count or index characters work on code points
// (std::u32string). Malformed UTF-8 never fails: it decodes to U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>

namespace tarvel::text {

inline constexpr char32_t kReplacement = U'\uFFFD';

// UTF-8 to code points; each maximal ill-formed subsequence becomes U+FFFD.
std::u32string decode(std::string_view utf8);
// Code points to UTF-8; surrogates and values above U+10FFFF become U+FFFD.
std::string encode(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);
// Valid UTF-8 with every malformed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// Number of code points.
std::size_t length(std::string_view utf8);

// Unicode properties.
bool is_white_space(char32_t c);    // White_Space
bool is_lowercase(char32_t c);      // Lowercase
bool is_uppercase(char32_t c);      // Uppercase
bool is_titlecase(char32_t c);      // general category Lt
bool is_alpha(char32_t c);          // Lu, Ll, Lt, Lm, Lo
bool is_decimal_digit(char32_t c);  // Nd
bool has_numeric_value(char32_t c); // any Numeric_Type
// Superscript digits ⁰¹²³⁴⁵⁶⁷⁸⁹.
bool is_superscript_digit(char32_t c);
// A letter, a character with a numeric value, or the underscore.
bool is_word_char(char32_t c);
// A word character that is neither a decimal digit nor the underscore.
bool is_letter(char32_t c);
bool has_letter(std::u32string_view text);
bool has_letter(std::string_view utf8);

// Unicode NFC.
std::string nfc(std::string_view utf8);
std::u32string nfc(std::u32string_view text);
// Full lower-case mapping (root locale).
std::string to_lower(std::string_view utf8);
std::u32string to_lower(std::u32string_view text);

// Remove Unicode whitespace from both ends (or one end).
std::u32string_view strip(std::u32string_view text);
std::u32string_view lstrip(std::u32string_view text);
std::u32string_view rstrip(std::u32string_view text);
std::string strip(std::string_view utf8);

// Replace every run of Unicode whitespace by one space.
std::u32string collapse_ws(std::u32string_view text);

bool starts_with(std::u32string_view text, std::u32string_view prefix);
bool ends_with(std::u32string_view text, std::u32string_view suffix);

}  // namespace tarvel::text

namespace tarvel {

// Collapse every run of space, tab, CR, LF, U+00A0, U+2009 and U+202F into
// one space. Nothing is trimmed, and other whitespace stays as it is.
std::string clean_ws(std::string_view s);
std::u32string clean_ws(std::u32string_view s);
// True for the characters that clean_ws collapses.
bool is_collapsible_ws(char32_t c);

}  // namespace tarvel
