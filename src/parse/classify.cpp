#include "parse/classify.h"

#include <algorithm>

#include "text/unicode.h"

namespace tarvel {

namespace {

using text::is_white_space;

// The characters that may make up a short glue run between italic pieces.
bool is_glue_char(char32_t c) {
    switch (c) {
    case U'\u2014': case U'\u2013': case U'-':
    case U'\u00AB': case U'\u00BB': case U'"':
    case U'\u201C': case U'\u201D': case U'\u201E':
    case U',': case U';': case U':':
        return true;
    default:
        return false;
    }
}

// Opening quotation marks that may follow a dash: a closing one may not.
bool is_opening_quote(char32_t c) {
    return c == U'\u00AB' || c == U'"' || c == U'\u201C' || c == U'\u201E';
}

bool is_ukrainian_lower(char32_t c) {
    return (c >= U'\u0430' && c <= U'\u044F') || c == U'\u0456' || c == U'\u0457' ||
           c == U'\u0454' || c == U'\u0491';
}

bool contains(const std::vector<std::u32string>& words, std::u32string_view w) {
    return std::find(words.begin(), words.end(), w) != words.end();
}

// "[...]" followed by whitespace and at most one comma, or by an ellipsis
// written as two or three full stops or as "…" (the text is stripped).
bool bracket_insertion(std::u32string_view s) {
    if (s.empty() || s[0] != U'[') return false;
    std::size_t close = s.find(U']', 1);
    if (close == std::u32string_view::npos) return false;
    std::u32string_view tail = text::lstrip(s.substr(close + 1));
    return tail.empty() || tail == U"," || tail == U".." || tail == U"..." || tail == U"\u2026";
}

bool glue_run(std::u32string_view s) {
    return !s.empty() && s.size() <= 4 && std::all_of(s.begin(), s.end(), is_glue_char);
}

// The site also glues with ellipses and spaced punctuation (" .. ",
// " : - ", " .., "): up to eight glue characters, full stops, "…" and
// spaces, where a full stop never stands alone, so a sentence end is no glue.
bool loose_glue_run(std::u32string_view s) {
    if (s.empty() || s.size() > 8) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char32_t c = s[i];
        if (c == U'.') {
            const bool paired = (i > 0 && s[i - 1] == U'.') || (i + 1 < s.size() && s[i + 1] == U'.');
            if (!paired) return false;
        } else if (!is_glue_char(c) && c != U'\u2026' && c != U' ') {
            return false;
        }
    }
    return true;
}

// A dash, then an opening quotation mark and up to three letters: the start
// of a quoted reply that continues in the next italic piece.
bool dash_opening(std::u32string_view s) {
    if (s.empty() || !is_dash(s[0])) return false;
    std::size_t i = skip_white_space(s, 1);
    if (i < s.size() && is_opening_quote(s[i])) ++i;
    std::size_t letters = s.size() - i;
    return letters <= 3 && std::all_of(s.begin() + static_cast<std::ptrdiff_t>(i), s.end(), LETTER);
}

}  // namespace

bool is_dash(char32_t c) { return c == U'\u2014' || c == U'\u2013' || c == U'-'; }

std::size_t skip_white_space(std::u32string_view t, std::size_t from) {
    while (from < t.size() && is_white_space(t[from])) ++from;
    return from;
}

const std::vector<std::u32string> NODOT_LABELS = {
    U"рідко", U"часто", U"іноді", U"зрідка", U"звичайно", U"переважно",
};

const std::vector<std::u32string> LABEL_STOP = {
    U"в",     U"з",      U"у",     U"і",      U"до",     U"на",       U"та",
    U"що",    U"із",     U"або",   U"без",    U"при",    U"про",      U"перев",
    U"рідко", U"часто",  U"іноді", U"зрідка", U"тільки", U"звичайно", U"переважно",
};

bool LETTER(char32_t c) { return text::is_letter(c); }

std::optional<Match> CITE_RE(std::u32string_view t) {
    std::size_t open = skip_white_space(t, 0);
    if (open >= t.size() || t[open] != U'(') return std::nullopt;

    // Only one level of inner parentheses: a "(" inside an inner group, or
    // running out of text, means this is no citation.
    bool inner = false;
    for (std::size_t i = open + 1; i < t.size(); ++i) {
        char32_t c = t[i];
        if (c == U'(') {
            if (inner) return std::nullopt;
            inner = true;
        } else if (c == U')') {
            if (!inner) return Match{0, i + 1, open, i + 1};
            inner = false;
        }
    }
    return std::nullopt;
}

bool is_scientific_name(std::u32string_view group) {
    if (group.size() < 3 || group.front() != U'(' || group.back() != U')') return false;
    const std::u32string_view inner = group.substr(1, group.size() - 2);
    const auto ascii_letter = [](char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); };
    if (!(inner.front() >= U'A' && inner.front() <= U'Z')) return false;
    return std::all_of(inner.begin(), inner.end(), [&](char32_t c) {
        return ascii_letter(c) || c == U' ' || c == U'.' || c == U'-';
    });
}

bool BRACKET_RE(std::u32string_view t) {
    // None of the shapes begins or ends with whitespace that it needs, so the
    // surrounding optional whitespace can simply be stripped.
    std::u32string_view s = text::strip(t);
    if (s.empty()) return false;
    return bracket_insertion(s) || glue_run(s) || dash_opening(s) || loose_glue_run(s);
}

std::optional<Match> SPEAKER_RE(std::u32string_view t) {
    std::u32string_view body = text::rstrip(t);
    if (body.empty() || body.back() != U']') return std::nullopt;
    std::size_t close = body.size() - 1;

    // The bracket must be the first "]" after its "[", so the "[" lies after
    // any earlier "]"; the leftmost such "[" wins.
    std::size_t from = 0;
    if (close > 0) {
        std::size_t prev = body.rfind(U']', close - 1);
        if (prev != std::u32string_view::npos) from = prev + 1;
    }
    std::size_t open = body.find(U'[', from);
    if (open == std::u32string_view::npos || open >= close) return std::nullopt;
    return Match{open, t.size(), open, t.size()};
}

bool LABEL_RE(std::u32string_view t) {
    // Letters, separators and the period are disjoint classes, so the chain
    // reads greedily: a letter run of 1-10, a period, separators, again.
    std::size_t i = 0;
    bool first = true;
    while (true) {
        if (!first) {
            if (i == t.size()) return true;
            while (i < t.size() && (is_white_space(t[i]) || t[i] == U'-' || t[i] == U'\u2013')) ++i;
        }
        std::size_t start = i;
        while (i < t.size() && LETTER(t[i])) ++i;
        std::size_t n = i - start;
        if (n < 1 || n > 10) return false;
        if (i >= t.size() || t[i] != U'.') return false;
        ++i;
        first = false;
    }
}

std::optional<std::u32string> XREF_RE(std::u32string_view t) {
    for (std::u32string_view w : {std::u32string_view(U"див"), std::u32string_view(U"пор"),
                                  std::u32string_view(U"порівн")}) {
        if (t.size() == w.size() + 1 && t.substr(0, w.size()) == w && t.back() == U'.')
            return std::u32string(w);
    }
    return std::nullopt;
}

std::optional<Match> NUM_RE(std::u32string_view t) {
    std::size_t start = skip_white_space(t, 0);
    std::size_t i = start;
    while (i < t.size() && text::is_decimal_digit(t[i])) ++i;
    if (i > start) {
        if (i >= t.size() || (t[i] != U'.' && t[i] != U')')) return std::nullopt;
    } else {
        if (i + 1 >= t.size() || !is_ukrainian_lower(t[i]) || t[i + 1] != U')') return std::nullopt;
        ++i;
    }
    std::size_t group_end = i + 1;
    return Match{0, skip_white_space(t, group_end), start, group_end};
}

bool is_label_phrase(std::u32string_view t) {
    std::u32string_view s = text::strip(t);

    if (s.empty() || !text::is_lowercase(s[0]) || s.size() > 70) return false;
    for (char32_t c : s) {
        switch (c) {
        case U'?': case U'!': case U'\u00AB': case U'\u00BB':
        case U'"': case U'\u201C': case U'\u201D':
            return false;
        default:
            break;
        }
    }

    std::vector<std::u32string_view> words;
    for (std::size_t i = 0; i < s.size();) {
        auto is_sep = [](char32_t c) { return is_white_space(c) || c == U',' || c == U';'; };
        while (i < s.size() && is_sep(s[i])) ++i;
        std::size_t b = i;
        while (i < s.size() && !is_sep(s[i])) ++i;
        if (i > b) words.push_back(s.substr(b, i - b));
    }

    auto dotted = [](std::u32string_view w) { return !w.empty() && w.back() == U'.'; };
    if (std::none_of(words.begin(), words.end(), dotted)) return false;

    static const std::vector<std::u32string> qualifiers = {
        U"тільки", U"переважно", U"часто", U"іноді", U"звичайно", U"рідко", U"зрідка",
    };
    if (!dotted(words.front()) && !contains(qualifiers, text::to_lower(words.front()))) return false;

    return std::all_of(words.begin(), words.end(), [&](std::u32string_view w) {
        return dotted(w) || contains(LABEL_STOP, text::to_lower(w));
    });
}

bool is_label_phrase(std::string_view t) { return is_label_phrase(text::decode(t)); }

bool is_label_text(std::u32string_view t) {
    std::u32string_view s = text::strip(t);
    return LABEL_RE(s) || contains(NODOT_LABELS, text::to_lower(s)) || is_label_phrase(s);
}

bool is_label_text(std::string_view t) { return is_label_text(text::decode(t)); }

std::u32string join_parts(const std::vector<std::u32string>& parts) {
    std::u32string result;
    for (const auto& raw : parts) {
        std::u32string_view part = text::strip(raw);
        if (part.empty()) continue;
        bool open_before = !result.empty() && (result.back() == U'(' || result.back() == U'[');
        bool closing = std::u32string_view(U",.;:!?)]\u2026").find(part.front()) !=
                       std::u32string_view::npos;
        if (!result.empty() && !open_before && !closing) result.push_back(U' ');
        result.append(part);
    }
    return result;
}

std::string join_parts(const std::vector<std::string>& parts) {
    std::vector<std::u32string> decoded;
    decoded.reserve(parts.size());
    for (const auto& p : parts) decoded.push_back(text::decode(p));
    return text::encode(join_parts(decoded));
}

namespace detail {

bool is_head_variant(std::u32string_view t) {
    std::u32string letters;
    for (char32_t c : t) {
        if (text::is_decimal_digit(c) || text::is_superscript_digit(c) || !text::is_word_char(c) ||
            c == U'_')
            continue;
        letters.push_back(c);
    }

    if (letters.size() < 2) return false;
    bool upper = false;
    for (char32_t c : letters) {
        if (text::is_lowercase(c) || text::is_titlecase(c)) return false;
        if (text::is_uppercase(c)) upper = true;
    }
    return upper;
}

bool is_head_variant(std::string_view t) { return is_head_variant(text::decode(t)); }

bool has_cite_after(const Tokens& toks, std::size_t j) {
    // Pass over the glue and the further italic pieces of one example.
    while (j < toks.size() && j + 1 < toks.size() && toks[j].kind == TokenKind::Plain &&
           toks[j + 1].kind == TokenKind::Italic && BRACKET_RE(text::decode(toks[j].text)))
        j += 2;

    if (j >= toks.size() || toks[j].kind != TokenKind::Plain) return false;
    const std::u32string t = text::decode(toks[j].text);
    const std::optional<Match> cite = CITE_RE(t);
    return cite &&
           !is_scientific_name(std::u32string_view(t).substr(cite->group_begin, cite->group_end - cite->group_begin));
}

}  // namespace detail

}  // namespace tarvel
