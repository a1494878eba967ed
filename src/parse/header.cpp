#include "parse/header.h"

#include <optional>

#include "parse/classify.h"
#include "text/unicode.h"

namespace tarvel {

namespace {

// A plain run this long (in word runs) is a definition, not grammar.
constexpr std::size_t kMaxGramWordRuns = 9;
// Italic runs longer than this are examples or remarks, not labels.
constexpr std::size_t kMaxLabelLength = 40;

bool is_zone_capital(char32_t c) {
    return (c >= U'\u0410' && c <= U'\u042F') || c == U'\u0406' || c == U'\u0407' ||
           c == U'\u0404' || c == U'\u0490' || (c >= U'A' && c <= U'Z');
}

bool is_blank(std::u32string_view t) { return text::strip(t).empty(); }

std::size_t word_runs(std::u32string_view t) {
    std::size_t runs = 0;
    bool in_run = false;
    for (char32_t c : t) {
        bool word = text::is_word_char(c);
        if (word && !in_run) ++runs;
        in_run = word;
    }
    return runs;
}

enum class Outcome { Continue, StopHere };

}  // namespace

namespace detail {

std::optional<std::size_t> ZONE_END_RE(std::u32string_view t) {
    for (std::size_t p = 0; p < t.size(); ++p) {
        // A parenthesised group, such as a Latin name or a dating, is part of
        // the zone whatever capitals it holds.
        if (t[p] == U'(') {
            if (const std::optional<Match> group = CITE_RE(t.substr(p))) {
                p += group->end - 1;
                continue;
            }
        }
        if (p > 0 && !text::is_white_space(t[p - 1])) continue;
        if (is_zone_capital(t[p])) return p;
        std::size_t i = p;
        while (i < t.size() && text::is_decimal_digit(t[i])) ++i;
        if (i > p && i < t.size() && (t[i] == U'.' || t[i] == U')')) return p;
    }
    return std::nullopt;
}

}  // namespace detail

Header take_header(const Tokens& toks) {
    Header h;
    if (toks.empty()) return h;

    Tokens copy = toks;
    h.head = copy[0].text;

    auto add = [&h](GramKind kind, std::string text) {
        h.gram += text;
        h.parts.push_back(GramPart{kind, std::move(text)});
    };

    auto look_at = [&](std::size_t pos) -> Outcome {
        Token& tok = copy[pos];
        std::u32string t = text::decode(tok.text);

        switch (tok.kind) {
        case TokenKind::Plain: {
            if (is_blank(t)) {
                add(GramKind::Gram, tok.text);
                return Outcome::Continue;
            }
            std::optional<std::size_t> end = detail::ZONE_END_RE(t);
            if (!end) {
                if (word_runs(t) > kMaxGramWordRuns) return Outcome::StopHere;
                add(GramKind::Gram, tok.text);
                return Outcome::Continue;
            }
            std::u32string_view before = std::u32string_view(t).substr(0, *end);
            if (!is_blank(before)) add(GramKind::Gram, text::encode(before));
            tok.text = text::encode(std::u32string_view(t).substr(*end));
            return Outcome::StopHere;
        }
        case TokenKind::Italic: {
            // An italic run that a citation follows is an example, and the
            // item parser takes it.
            std::u32string_view y = text::strip(t);
            if (!y.empty() && text::is_lowercase(y[0]) && y.size() <= kMaxLabelLength &&
                !detail::has_cite_after(copy, pos + 1)) {
                // A comma or semicolon set inside the italic separates the
                // label from what follows; it stays in the zone as grammar.
                const char32_t last = y.back();
                if (last == U',' || last == U';') {
                    add(GramKind::Label, text::encode(text::strip(y.substr(0, y.size() - 1))));
                    add(GramKind::Gram, text::encode(y.substr(y.size() - 1)));
                } else {
                    add(GramKind::Label, text::encode(y));
                }
                return Outcome::Continue;
            }
            return Outcome::StopHere;
        }
        case TokenKind::Bold:
            if (detail::is_head_variant(t)) {
                add(GramKind::Head, tok.text);
                return Outcome::Continue;
            }
            return Outcome::StopHere;
        }
        return Outcome::StopHere;
    };

    std::size_t pos = 1;
    while (pos < copy.size() && look_at(pos) == Outcome::Continue) ++pos;

    h.rest.assign(copy.begin() + static_cast<std::ptrdiff_t>(pos), copy.end());
    return h;
}

}  // namespace tarvel
