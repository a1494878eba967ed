#pragma once
// Ukrainian words as the program reads them, wherever they come from (a
// page, the view, a selection, a typed word): what a stress mark and an
// apostrophe are, which characters make a word, how a word is found in
// running text or cleaned out of a selection, and the key it is looked up by.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel::text {

// The combining acute U+0301 the site puts after a stressed vowel, and the
// combining grave U+0300 some texts use for it; wherever one goes, both go.
bool is_stress_mark(char32_t c);
// The mark the program writes after a stressed vowel, in UTF-8.
inline constexpr std::string_view STRESS_MARK = "\u0301";
std::u32string without_stress(std::u32string_view text);
std::string without_stress(std::string_view utf8);

// Every character read as an apostrophe inside a word. The first three are
// those the site writes, in the order a search tries them; the last two are
// what a user types for one (U+2018 and the backtick).
inline constexpr std::u32string_view APOSTROPHES_READ = U"'\u2019\u02BC\u2018`";
inline constexpr std::u32string_view SITE_APOSTROPHES = APOSTROPHES_READ.substr(0, 3);
// The one apostrophe that keys are written with.
inline constexpr char32_t KEY_APOSTROPHE = U'\'';
bool is_apostrophe(char32_t c);
// Every apostrophe of `text` made `to`.
std::u32string with_apostrophe(std::u32string_view text, char32_t to);

// Hyphen-minus, U+2010 and U+2011: they join two words into one ("будь-який").
bool is_hyphen(char32_t c);
// A character of the Cyrillic blocks (letters and their combining marks).
bool is_cyrillic(char32_t c);
// What a Ukrainian word in running text is made of: a Cyrillic character, a
// stress mark or an apostrophe.
bool is_cyrillic_word_char(char32_t c);

// A word of running text, as indexes into it: [begin, end).
struct WordSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool empty() const { return begin == end; }
    bool operator==(const WordSpan&) const = default;
};

// The Ukrainian word that covers index `at`, or an empty span when none
// does. A hyphen between word characters belongs to the word; apostrophes
// at its edges are quotation marks and a stress mark cannot begin it; a
// word holds at least one Cyrillic character.
WordSpan word_at(std::u32string_view text, std::size_t at);
// Every Ukrainian word of `text`, in order, by the same rule.
std::vector<WordSpan> words_in(std::u32string_view text);

// A word of a whole text, where it stands and as it reads.
struct TextWord {
    std::size_t begin = 0;  // [begin, end) in characters (code points) of the text
    std::size_t end = 0;
    std::size_t byte_begin = 0;  // the same span in bytes of the UTF-8 text
    std::size_t byte_end = 0;
    // The word as written, stress marks kept; a word cut by a hyphen at a
    // line's end is joined without the hyphen and the line break.
    std::string text;
    bool operator==(const TextWord&) const = default;
};
// Every Ukrainian word of a text (valid UTF-8), in order, by the rule of
// words_in; Latin words, numbers and punctuation are text between words.
std::vector<TextWord> split_text(std::string_view utf8);

// The word a typed or selected text stands for.
struct CleanedWord {
    // The first word: letters and their stress marks, with apostrophes and
    // hyphens only between letters; in NFC, case and stress as written.
    // Empty when the text has no word or its first word is not Cyrillic.
    std::string word;
    // Letters follow that word: the text held more than one word.
    bool more_words = false;
    bool operator==(const CleanedWord&) const = default;
};
// Quotes, punctuation and spaces around the word go.
CleanedWord clean_word(std::string_view text);

// The key a word is looked up by: without stress marks, in NFC, in lower
// case, with every apostrophe the key apostrophe, trimmed and with each run
// of whitespace one space.
std::string lookup_key(std::string_view word);
std::u32string lookup_key(std::u32string_view word);

// Whether `a` comes before `b` in the order of the Ukrainian alphabet
// (а б в г ґ д е є ж з и і ї й …), letter by letter, a capital in its
// small letter's place; any other character after the letters, by its code.
bool alphabet_before(std::string_view a, std::string_view b);

}  // namespace tarvel::text
