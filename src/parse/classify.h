#pragma once
// Tests that decide what a run of article text is: a usage label, a
// citation, glue between italic pieces, a speaker note, a sense number, a
// cross-reference marker, another headword. All pure.
//
// The pattern matchers work on code points; positions and lengths they
// return count code points of the text they were given.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parse/types.h"

namespace tarvel {

// A dash as the site writes one between parts of an article: em, en or a hyphen.
bool is_dash(char32_t c);
// The position of the first character at or after `from` that is not white space.
std::size_t skip_white_space(std::u32string_view t, std::size_t from);

// A match of a pattern: [begin, end) is the whole match, [group_begin,
// group_end) the captured group where the pattern has one.
struct Match {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t group_begin = 0;
    std::size_t group_end = 0;
};

// Citation in parentheses, at the start (optional whitespace first); one
// level of inner parentheses. Group: the citation with its parentheses.
std::optional<Match> CITE_RE(std::u32string_view t);
// Glue between two italic runs of one example; must cover the whole text.
bool BRACKET_RE(std::u32string_view t);
// A Latin scientific name in parentheses, such as "(Lactuca L.)": ASCII
// letters, spaces, full stops and hyphens, opening with a capital. Never a
// citation. `group` includes its parentheses.
bool is_scientific_name(std::u32string_view group);
// A bracketed remark closing the text, trailing whitespace included.
std::optional<Match> SPEAKER_RE(std::u32string_view t);
// An abbreviated label chain such as "нар.-поет." or "т. ін."; whole text.
bool LABEL_RE(std::u32string_view t);
// "див.", "пор." or "порівн."; whole text. Returns the word without its period.
std::optional<std::u32string> XREF_RE(std::u32string_view t);
// A sense number at the start ("1.", "12)", "а)"), with the whitespace
// around it. Group: the number with its "." or ")"; end: where the text after it begins.
std::optional<Match> NUM_RE(std::u32string_view t);
// One letter (a word character that is neither a decimal digit nor "_").
bool LETTER(char32_t c);

// Label words written without a period, and the words that may stand
// between the abbreviations of a label phrase.
extern const std::vector<std::u32string> NODOT_LABELS;
extern const std::vector<std::u32string> LABEL_STOP;

bool is_label_phrase(std::u32string_view t);
bool is_label_phrase(std::string_view t);
bool is_label_text(std::u32string_view text);
bool is_label_text(std::string_view text);
// Joins pieces with single spaces, none after "(" or "[" and none before
// closing punctuation; blank pieces are skipped.
std::string join_parts(const std::vector<std::string>& parts);
std::u32string join_parts(const std::vector<std::u32string>& parts);

namespace detail {
// Another headword written in capitals.
bool is_head_variant(std::u32string_view t);
bool is_head_variant(std::string_view t);
// Does a citation follow from position j on, past glue-and-italic pairs?
bool has_cite_after(const Tokens& toks, std::size_t j);
}  // namespace detail

}  // namespace tarvel
