#include "text/word.h"

#include <algorithm>
#include <cstdint>

#include "text/unicode.h"

namespace tarvel::text {

namespace {

// A letter of a typed or selected word; the modifier-letter apostrophe is
// a letter to Unicode but only an apostrophe here.
bool is_word_letter(char32_t c) { return is_alpha(c) && !is_apostrophe(c); }

bool has_cyrillic(std::u32string_view text) { return std::any_of(text.begin(), text.end(), is_cyrillic); }

// Whether index `i` lies inside a word of running text.
bool inside_word(std::u32string_view text, std::size_t i) {
    if (i >= text.size()) return false;
    if (is_cyrillic_word_char(text[i])) return true;
    return is_hyphen(text[i]) && i > 0 && i + 1 < text.size() && is_cyrillic_word_char(text[i - 1]) &&
           is_cyrillic_word_char(text[i + 1]);
}

// The word within the run [begin, end) of word characters, its quotes gone.
WordSpan trimmed(std::u32string_view text, std::size_t begin, std::size_t end) {
    while (begin < end && (is_apostrophe(text[begin]) || is_stress_mark(text[begin]))) ++begin;
    while (end > begin && is_apostrophe(text[end - 1])) --end;
    if (!has_cyrillic(text.substr(begin, end - begin))) return {};
    return {begin, end};
}

// Where the word continues after a hyphen that ends its line (spaces
// around the line break allowed), or `at` when it does not.
std::size_t continued_after_line_end(std::u32string_view text, std::size_t at) {
    if (at == 0 || at >= text.size() || !is_hyphen(text[at]) || !is_cyrillic(text[at - 1])) return at;
    std::size_t i = at + 1;
    while (i < text.size() && (text[i] == U' ' || text[i] == U'\t' || text[i] == U'\r')) ++i;
    if (i >= text.size() || text[i] != U'\n') return at;
    ++i;
    while (i < text.size() && (text[i] == U' ' || text[i] == U'\t')) ++i;
    return i < text.size() && is_cyrillic(text[i]) ? i : at;
}

// The UTF-8 length of every character before index i, for each i.
std::vector<std::size_t> byte_offsets(std::u32string_view text) {
    std::vector<std::size_t> at(text.size() + 1, 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        at[i + 1] = at[i] + (c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4);
    }
    return at;
}

}  // namespace

bool is_stress_mark(char32_t c) { return c == U'\u0301' || c == U'\u0300'; }

std::u32string without_stress(std::u32string_view text) {
    std::u32string out(text);
    std::erase_if(out, is_stress_mark);
    return out;
}

std::string without_stress(std::string_view utf8) { return encode(without_stress(decode(utf8))); }

bool is_apostrophe(char32_t c) { return APOSTROPHES_READ.find(c) != std::u32string_view::npos; }

std::u32string with_apostrophe(std::u32string_view text, char32_t to) {
    std::u32string out(text);
    std::replace_if(out.begin(), out.end(), is_apostrophe, to);
    return out;
}

bool is_hyphen(char32_t c) { return c == U'-' || c == U'\u2010' || c == U'\u2011'; }

bool is_cyrillic(char32_t c) {
    return (c >= U'\u0400' && c <= U'\u052F') || (c >= U'\u1C80' && c <= U'\u1C8F') ||
           (c >= U'\u2DE0' && c <= U'\u2DFF') || (c >= U'\uA640' && c <= U'\uA69F');
}

bool is_cyrillic_word_char(char32_t c) { return is_cyrillic(c) || is_stress_mark(c) || is_apostrophe(c); }

WordSpan word_at(std::u32string_view text, std::size_t at) {
    if (!inside_word(text, at)) return {};
    std::size_t begin = at;
    while (begin > 0 && inside_word(text, begin - 1)) --begin;
    std::size_t end = at + 1;
    while (inside_word(text, end)) ++end;
    return trimmed(text, begin, end);
}

std::vector<WordSpan> words_in(std::u32string_view text) {
    std::vector<WordSpan> words;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!inside_word(text, i)) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (inside_word(text, end)) ++end;
        if (WordSpan word = trimmed(text, i, end); !word.empty()) words.push_back(word);
        i = end;
    }
    return words;
}

std::vector<TextWord> split_text(std::string_view utf8) {
    const std::u32string text = decode(utf8);
    const std::vector<std::size_t> bytes = byte_offsets(text);
    std::vector<TextWord> words;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!inside_word(text, i)) {
            ++i;
            continue;
        }
        // Runs of word characters, joined across a hyphen at a line's end.
        std::vector<WordSpan> runs{{i, i}};
        for (;;) {
            while (inside_word(text, runs.back().end)) ++runs.back().end;
            const std::size_t next = continued_after_line_end(text, runs.back().end);
            if (next == runs.back().end) break;
            runs.push_back({next, next});
        }
        i = runs.back().end;
        // Quotes at the edges go, as words_in drops them.
        while (runs.front().begin < runs.front().end && !is_cyrillic(text[runs.front().begin])) ++runs.front().begin;
        while (runs.back().end > runs.back().begin && is_apostrophe(text[runs.back().end - 1])) --runs.back().end;
        std::u32string joined;
        for (WordSpan run : runs) joined.append(text, run.begin, run.end - run.begin);
        if (!has_cyrillic(joined)) continue;
        const std::size_t begin = runs.front().begin;
        const std::size_t end = runs.back().end;
        words.push_back({begin, end, bytes[begin], bytes[end], encode(joined)});
    }
    return words;
}

CleanedWord clean_word(std::string_view typed) {
    const std::u32string all = nfc(decode(typed));
    const std::u32string_view text = strip(all);

    std::size_t i = 0;
    while (i < text.size() && !is_word_letter(text[i])) ++i;
    std::u32string word;
    for (; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (is_word_letter(c) || (is_stress_mark(c) && !word.empty())) {
            word += c;
            continue;
        }
        // An apostrophe or a hyphen joins two letters, or ends the word.
        const bool joins =
            (is_apostrophe(c) || is_hyphen(c)) && !word.empty() && i + 1 < text.size() && is_word_letter(text[i + 1]);
        if (!joins) break;
        word += c;
    }
    CleanedWord cleaned;
    cleaned.more_words = has_letter(text.substr(i));
    if (has_cyrillic(word)) cleaned.word = encode(word);
    return cleaned;
}

std::u32string lookup_key(std::u32string_view word) {
    // Stress marks go before composing: a grave after е or и would compose into one letter with it.
    std::u32string s = to_lower(std::u32string_view(nfc(without_stress(word))));
    return collapse_ws(strip(std::u32string_view(with_apostrophe(s, KEY_APOSTROPHE))));
}

std::string lookup_key(std::string_view word) { return encode(lookup_key(decode(word))); }

namespace {

// A character's place: the alphabet's letters first, in their order.
std::uint32_t alphabet_place(char32_t c) {
    static constexpr std::u32string_view LOWER = U"абвгґдеєжзиіїйклмнопрстуфхцчшщьюя";
    static constexpr std::u32string_view UPPER = U"АБВГҐДЕЄЖЗИІЇЙКЛМНОПРСТУФХЦЧШЩЬЮЯ";
    for (std::u32string_view letters : {LOWER, UPPER}) {
        const std::size_t at = letters.find(c);
        if (at != std::u32string_view::npos) return static_cast<std::uint32_t>(at);
    }
    return static_cast<std::uint32_t>(LOWER.size()) + static_cast<std::uint32_t>(c);
}

}  // namespace

bool alphabet_before(std::string_view a, std::string_view b) {
    const std::u32string x = decode(a), y = decode(b);
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                        [](char32_t l, char32_t r) { return alphabet_place(l) < alphabet_place(r); });
}

}  // namespace tarvel::text
