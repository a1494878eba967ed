#pragma once
// The text Tesseract read, made into the text that was on the screen: words
// cut at a line's end joined, a paragraph's lines one line, apostrophes as
// the dictionary site writes them, a dash or "і" read as "--" or "|" put
// back, and ґ read as г (or the other way) put right where the caller's word
// list says so.
#include <functional>
#include <string>
#include <string_view>

namespace tarvel::ocr {

// Whether a word (as read, in any case) is one the program knows.
using KnownWord = std::function<bool(std::string_view word)>;

// `read`: lines ending in line breaks, paragraphs parted by an empty line.
// Paragraphs come out parted by an empty line, each on one line, trimmed.
// Without `known`, nothing depends on it: cut words are joined without their
// hyphen and no г/ґ is changed.
std::string cleaned_text(std::string_view read, const KnownWord& known = {});

// One word's apostrophes and its г/ґ, as cleaned_text makes them.
std::string cleaned_word(std::string_view word, const KnownWord& known = {});

// `word` if known, else its first г↔ґ variant (fewest letters changed first)
// that is known, else `word`. Upper case stays upper.
std::u32string with_known_g(std::u32string_view word, const KnownWord& known);

}  // namespace tarvel::ocr
