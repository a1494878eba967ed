#include "ocr/clean.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "text/unicode.h"
#include "text/word.h"

namespace tarvel::ocr {

namespace {

// Words longer than this in г and ґ are left as read: their variants are many.
constexpr int MAX_G_LETTERS = 4;
// A soft hyphen and the negation sign also mark a word cut at a line's end.
constexpr char32_t SOFT_HYPHEN = U'\u00AD';
constexpr char32_t NOT_SIGN = U'\u00AC';

bool cut_mark(char32_t c) {
    return text::is_hyphen(c) || c == SOFT_HYPHEN || c == NOT_SIGN;
}

// What Tesseract reads for an apostrophe that the site never writes.
bool apostrophe_look_alike(char32_t c) {
    return (text::is_apostrophe(c) && text::SITE_APOSTROPHES.find(c) == std::u32string_view::npos) ||
           c == U'\u2032' || c == U'\u00B4' || c == U'\u02B9' || c == U'\u201D' || c == U'"';
}

// The site's own apostrophe for each look-alike between two Cyrillic letters.
void fix_apostrophes(std::u32string& s) {
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        if (apostrophe_look_alike(s[i]) && text::is_cyrillic(s[i - 1]) && text::is_letter(s[i - 1]) &&
            text::is_cyrillic(s[i + 1]) && text::is_letter(s[i + 1])) {
            s[i] = text::SITE_APOSTROPHES[0];
        }
    }
}

// What Tesseract reads for a dash or the word "і" standing alone in Ukrainian
// text: two hyphens for "—", a bar for "і" between Cyrillic words.
void fix_lone_marks(std::u32string& s) {
    for (std::size_t at = 0; (at = s.find(U" -- ", at)) != std::u32string::npos;) s.replace(at, 4, U" — ");
    if (s.starts_with(U"-- ")) s.replace(0, 3, U"— ");
    for (std::size_t at = 1; (at = s.find(U" | ", at)) != std::u32string::npos; ++at) {
        if (at + 3 < s.size() && text::is_cyrillic(s[at - 1]) && text::is_cyrillic(s[at + 3])) s[at + 1] = U'і';
    }
}

char32_t other_g(char32_t c) {
    switch (c) {
        case U'г': return U'ґ';
        case U'ґ': return U'г';
        case U'Г': return U'Ґ';
        case U'Ґ': return U'Г';
        default: return 0;
    }
}

bool known_u32(const KnownWord& known, std::u32string_view word) {
    return known(text::encode(word));
}

// The letters of `s` at its end before position `end`, and from `begin` on.
std::u32string_view letters_before(std::u32string_view s, std::size_t end) {
    std::size_t begin = end;
    while (begin > 0 && text::is_cyrillic_word_char(s[begin - 1])) --begin;
    return s.substr(begin, end - begin);
}
std::u32string_view letters_from(std::u32string_view s) {
    std::size_t end = 0;
    while (end < s.size() && text::is_cyrillic_word_char(s[end])) ++end;
    return s.substr(0, end);
}

// `line` ends in a letter and a hyphen and `next` goes on with a letter:
// one word across the line break.
bool hyphen_across(std::u32string_view line, std::u32string_view next) {
    return line.size() >= 2 && cut_mark(line.back()) && text::is_word_char(line[line.size() - 2]) &&
           !next.empty() && text::is_letter(next.front());
}

// A compound that the word list knows with its hyphen, and not without.
bool keeps_hyphen(std::u32string_view line, std::u32string_view next, const KnownWord& known) {
    if (!known) return false;
    const std::u32string head(letters_before(line, line.size() - 1));
    const std::u32string tail(letters_from(next));
    return !known_u32(known, head + tail) && known_u32(known, head + U"-" + tail);
}

void join_line(std::u32string& paragraph, std::u32string_view next, const KnownWord& known) {
    if (paragraph.empty()) {
        paragraph = next;
    } else if (hyphen_across(paragraph, next)) {
        // A capital goes on a compound of names ("Івано-Франківськ"), letters
        // on a number ("1990-ті"); a small letter on a letter is a word cut in
        // two, unless the word list knows the compound.
        const char32_t before = paragraph[paragraph.size() - 2];
        if (text::is_uppercase(next.front()) || !text::is_letter(before) || keeps_hyphen(paragraph, next, known)) {
            paragraph.back() = U'-';
        } else {
            paragraph.pop_back();
        }
        paragraph += next;
    } else {
        paragraph += U' ';
        paragraph += next;
    }
}

std::vector<std::u32string> paragraphs(std::u32string_view read, const KnownWord& known) {
    std::vector<std::u32string> out(1);
    std::size_t start = 0;
    while (start <= read.size()) {
        std::size_t end = std::min(read.find(U'\n', start), read.size());
        const std::u32string_view line = text::strip(read.substr(start, end - start));
        if (line.empty()) {
            if (!out.back().empty()) out.emplace_back();
        } else {
            join_line(out.back(), text::collapse_ws(line), known);
        }
        start = end + 1;
    }
    if (out.back().empty()) out.pop_back();
    return out;
}

void fix_words(std::u32string& s, const KnownWord& known) {
    fix_apostrophes(s);
    fix_lone_marks(s);
    if (!known) return;
    for (const text::WordSpan& span : text::words_in(s)) {
        const std::u32string_view word = std::u32string_view(s).substr(span.begin, span.end - span.begin);
        const std::u32string fixed = with_known_g(word, known);
        std::copy(fixed.begin(), fixed.end(), s.begin() + static_cast<std::ptrdiff_t>(span.begin));
    }
}

}  // namespace

std::u32string with_known_g(std::u32string_view word, const KnownWord& known) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (other_g(word[i])) at.push_back(i);
    }
    if (at.empty() || at.size() > MAX_G_LETTERS || known_u32(known, word)) return std::u32string(word);
    std::vector<unsigned> changes;
    for (unsigned mask = 1; mask < (1u << at.size()); ++mask) changes.push_back(mask);
    std::stable_sort(changes.begin(), changes.end(),
                     [](unsigned a, unsigned b) { return std::popcount(a) < std::popcount(b); });
    for (unsigned mask : changes) {
        std::u32string variant(word);
        for (std::size_t k = 0; k < at.size(); ++k) {
            if (mask & (1u << k)) variant[at[k]] = other_g(variant[at[k]]);
        }
        if (known_u32(known, variant)) return variant;
    }
    return std::u32string(word);
}

std::string cleaned_word(std::string_view word, const KnownWord& known) {
    std::u32string s = text::decode(word);
    fix_words(s, known);
    return text::encode(s);
}

std::string cleaned_text(std::string_view read, const KnownWord& known) {
    std::u32string all = text::decode(read);
    std::erase(all, U'\r');
    std::u32string out;
    for (std::u32string& paragraph : paragraphs(all, known)) {
        fix_words(paragraph, known);
        if (!out.empty()) out += U"\n\n";
        out += paragraph;
    }
    return text::encode(out);
}

}  // namespace tarvel::ocr
