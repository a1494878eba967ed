/*
 * Turns text taken from another program into one normalised word, or tells why it gives none. The
 * two selection functions share first_word, which bounds the length before cleaning, and differ
 * only in whether further words are allowed. handed_word is the stricter way in: it checks the
 * encoding, then the characters, then the length, and only then calls single_word_from_selection,
 * so the first check that fails names the fault.
 */
#include "app/selection.h"

#include "site/client.h"
#include "text/unicode.h"
#include "text/word.h"

namespace tarvel {

namespace {

// Tab and line breaks lie below 0x20, so handed_word turns away a word that arrives with a
// trailing newline; a plain space passes.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
// The marks, embeddings, overrides and isolates that reorder text as shown.
bool is_bidi_control(char32_t c) {
    return c == U'\u061C' || c == U'\u200E' || c == U'\u200F' || (c >= U'\u202A' && c <= U'\u202E') ||
           (c >= U'\u2066' && c <= U'\u2069');
}

// The first word of a selection not too long to be one.
std::optional<text::CleanedWord> first_word(std::string_view selection) {
    // Counted in code points after composing and without the blanks around the text, so и followed
    // by a combining breve counts as one character.
    if (text::strip(text::nfc(text::decode(selection))).size() > MAX_SELECTION_LENGTH) return std::nullopt;
    text::CleanedWord cleaned = text::clean_word(selection);
    if (cleaned.word.empty()) return std::nullopt;
    return cleaned;
}

}  // namespace

std::optional<std::string> word_from_selection(std::string_view text) {
    std::optional<text::CleanedWord> found = first_word(text);
    if (!found) return std::nullopt;
    return normalize_word(found->word);
}

std::optional<std::string> single_word_from_selection(std::string_view text) {
    std::optional<text::CleanedWord> found = first_word(text);
    if (!found || found->more_words) return std::nullopt;
    return normalize_word(found->word);
}

std::string_view fault_text(HandedTextFault fault) {
    switch (fault) {
    case HandedTextFault::None: return "accepted";
    case HandedTextFault::NotUtf8: return "not UTF-8";
    case HandedTextFault::ControlCharacter: return "a control character";
    case HandedTextFault::BidiControl: return "a bidirectional formatting character";
    // The number repeats MAX_SELECTION_LENGTH and has to change together with it.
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
