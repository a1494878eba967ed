#include "app/selection.h"

#include "site/client.h"
#include "text/unicode.h"

namespace tarvel {

namespace {

bool is_apostrophe(char32_t c) { return c == U'\'' || c == U'\u2019' || c == U'\u02BC'; }
bool is_hyphen(char32_t c) { return c == U'-' || c == U'\u2010' || c == U'\u2011'; }
bool is_stress_mark(char32_t c) { return c == U'\u0301' || c == U'\u0300'; }
// A letter of a word; the modifier-letter apostrophe counts only as an apostrophe.
bool is_word_letter(char32_t c) { return text::is_alpha(c) && !is_apostrophe(c); }
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
// The marks, embeddings, overrides and isolates that reorder text as shown.
bool is_bidi_control(char32_t c) {
    return c == U'\u061C' || c == U'\u200E' || c == U'\u200F' || (c >= U'\u202A' && c <= U'\u202E') ||
           (c >= U'\u2066' && c <= U'\u2069');
}
bool is_cyrillic(char32_t c) { return (c >= U'\u0400' && c <= U'\u052F') || (c >= U'\u1C80' && c <= U'\u1C8F'); }

struct Found {
    std::u32string word;
    std::u32string rest;
};

std::optional<Found> first_word(std::string_view selection) {
    const std::u32string all = text::nfc(text::decode(selection));
    const std::u32string_view text = text::strip(all);
    if (text.size() > MAX_SELECTION_LENGTH) return std::nullopt;

    std::size_t i = 0;
    while (i < text.size() && !is_word_letter(text[i])) ++i;
    Found found;
    for (; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (is_word_letter(c) || (is_stress_mark(c) && !found.word.empty())) {
            found.word += c;
            continue;
        }
        // An apostrophe or a hyphen joins two letters, or ends the word.
        const bool joins = (is_apostrophe(c) || is_hyphen(c)) && !found.word.empty() && i + 1 < text.size() &&
                           is_word_letter(text[i + 1]);
        if (!joins) break;
        found.word += c;
    }
    found.rest = std::u32string(text.substr(i));

    bool cyrillic = false;
    for (char32_t c : found.word) cyrillic = cyrillic || is_cyrillic(c);
    if (!cyrillic) return std::nullopt;
    return found;
}

}  // namespace

std::optional<std::string> word_from_selection(std::string_view text) {
    std::optional<Found> found = first_word(text);
    if (!found) return std::nullopt;
    return normalize_word(text::encode(found->word));
}

std::optional<std::string> single_word_from_selection(std::string_view text) {
    std::optional<Found> found = first_word(text);
    if (!found || text::has_letter(std::u32string_view(found->rest))) return std::nullopt;
    return normalize_word(text::encode(found->word));
}

std::string_view fault_text(HandedTextFault fault) {
    switch (fault) {
    case HandedTextFault::None: return "accepted";
    case HandedTextFault::NotUtf8: return "not UTF-8";
    case HandedTextFault::ControlCharacter: return "a control character";
    case HandedTextFault::BidiControl: return "a bidirectional formatting character";
    case HandedTextFault::TooLong: return "longer than 100 characters";
    case HandedTextFault::NotOneWord: return "not one Cyrillic word";
    }
    return "unknown";
}

HandedWord handed_word(std::string_view bytes) {
    if (!text::is_valid_utf8(bytes)) return {{}, HandedTextFault::NotUtf8};
    const std::u32string text = text::decode(bytes);
    for (char32_t c : text) {
        if (is_control(c)) return {{}, HandedTextFault::ControlCharacter};
        if (is_bidi_control(c)) return {{}, HandedTextFault::BidiControl};
    }
    if (text::strip(std::u32string_view(text)).size() > MAX_SELECTION_LENGTH) return {{}, HandedTextFault::TooLong};
    std::optional<std::string> word = single_word_from_selection(bytes);
    if (!word) return {{}, HandedTextFault::NotOneWord};
    return {std::move(*word), HandedTextFault::None};
}

}  // namespace tarvel
