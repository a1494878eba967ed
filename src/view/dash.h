#pragma once
// A dash standing between whitespace ("на руку — вигідно") separates a phrase
// from its explanation, in references and in word-form table summaries.
#include <cstddef>
#include <optional>
#include <string_view>

namespace tarvel::detail {

struct SpacedDash {
    std::size_t start;  // first whitespace character before the dash
    std::size_t rest;   // first character after the whitespace that follows the dash
};

bool is_dash(char32_t c);

// The first whitespace run, dash, whitespace run in `s` that starts at or after `min_start`.
std::optional<SpacedDash> find_spaced_dash(std::u32string_view s, std::size_t min_start = 0);

}  // namespace tarvel::detail
