#pragma once
// Splitting an article's headword and grammar zone off its first paragraph.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parse/types.h"

namespace tarvel {

struct Header {
    std::string head;              // the first token's text, unchanged
    std::string gram;              // the grammar parts' texts concatenated
    std::vector<GramPart> parts;   // the grammar zone in pieces
    Tokens rest;                   // the tokens from where the scan stopped
};

// `toks` normally opens with the bold headword; an empty list gives an
// empty header. The caller's list is not changed.
Header take_header(const Tokens& toks);

namespace detail {
// Where the first sense starts inside a plain run: a sense number ("1.",
// "2)") or a capital letter, at the start or right after whitespace.
std::optional<std::size_t> ZONE_END_RE(std::u32string_view t);
}  // namespace detail

}  // namespace tarvel
