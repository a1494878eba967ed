#pragma once
// Text selected or copied in another program, made into a word to search.
#include <optional>
#include <string>
#include <string_view>

namespace tarvel {

// The status when a selection gives no word to search.
inline constexpr std::string_view NO_WORD_IN_SELECTION_STATUS = "選択範囲に単語がありません";
// Longer text is a passage, not a word to look up.
inline constexpr std::size_t MAX_SELECTION_LENGTH = 100;

// The first word of `text` as text::clean_word finds it (letters and their
// stress marks, apostrophes and hyphens only between letters; the quotes and
// punctuation around it dropped), normalised like a typed word.
// Nothing when the text is longer than MAX_SELECTION_LENGTH characters or
// the word holds no Cyrillic letter.
std::optional<std::string> word_from_selection(std::string_view text);

// The same, but only when the word is all the text holds besides
// punctuation and spaces: one word copied, not a phrase.
std::optional<std::string> single_word_from_selection(std::string_view text);

// Why text handed over by another program was turned away.
enum class HandedTextFault { None, NotUtf8, ControlCharacter, BidiControl, TooLong, NotOneWord };
// A short English phrase for the error log.
std::string_view fault_text(HandedTextFault fault);

// What another program hands over is taken only as --selection would take
// it: valid UTF-8 without control or bidirectional formatting characters,
// at most MAX_SELECTION_LENGTH characters, one Cyrillic word once cleaned.
struct HandedWord {
    std::string word;  // cleaned; empty when turned away
    HandedTextFault fault = HandedTextFault::None;
};
HandedWord handed_word(std::string_view bytes);

}  // namespace tarvel
