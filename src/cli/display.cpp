#include "cli/display.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "text/unicode.h"

namespace tarvel::cli {

namespace {

int char_width(char32_t c) {
    auto cp = static_cast<UChar32>(c);
    if (c == 0) return 0;
    if (c == U'\u200B' || (c >= 0x1160 && c <= 0x11FF)) return 0;  // zero width space, conjoining jamo
    switch (u_charType(cp)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_FORMAT_CHAR:
        return c == U'\u00AD' ? 1 : 0;
    default:
        break;
    }
    int eaw = u_getIntPropertyValue(cp, UCHAR_EAST_ASIAN_WIDTH);
    return eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH ? 2 : 1;
}

struct Style {
    std::string_view kind;
    std::string_view sgr;  // terminal colour and weight
};

// The window's span colours as 24-bit terminal colours; bold fonts stay bold.
constexpr Style STYLES[] = {
    {"head", "1;38;2;31;78;140"}, {"sub", "1;38;2;31;78;140"},   {"num", "38;2;102;102;102"},
    {"label", "38;2;102;102;102"}, {"ja", "38;2;11;107;58"},     {"cite", "38;2;136;136;136"},
    {"orig", "38;2;153;153;153"},  {"note", "38;2;119;119;119"}, {"src", "38;2;153;153;153"},
    {"phead", "1;38;2;31;78;140"}, {"pcase", "38;2;11;107;58"},
};

void put_styled(std::string& out, std::string_view text, std::string_view kind, Colour colour) {
    if (colour == Colour::Off) {
        out += text;
        return;
    }
    for (const Style& s : STYLES) {
        if (s.kind == kind) {
            out += "\x1b[";
            out += s.sgr;
            out += 'm';
            out += text;
            out += "\x1b[0m";
            return;
        }
    }
    out += text;
}

// The window's first-line margins, a column for every 12 pixels.
std::size_t indent_of(std::string_view row_kind) {
    if (row_kind == "def" || row_kind == "xref" || row_kind == "pnote" || row_kind == "ptable") return 2;
    if (row_kind == "sub" || row_kind == "ptitle" || row_kind == "src") return 1;
    if (row_kind == "ex") return 4;
    if (row_kind == "ex_ja") return 5;
    return 0;
}

constexpr std::size_t COLUMN_GAP = 3;

void styled_table(std::string& out, const ViewRow& row, Colour colour) {
    std::vector<std::size_t> widths;
    for (const auto& line : row.lines) {
        if (line.size() > widths.size()) widths.resize(line.size(), 0);
        for (std::size_t c = 0; c < line.size(); ++c) widths[c] = std::max(widths[c], display_width(line[c].text));
    }
    for (const auto& line : row.lines) {
        out.append(indent_of(row.kind), ' ');
        for (std::size_t c = 0; c < line.size(); ++c) {
            put_styled(out, line[c].text, line[c].kind, colour);
            if (c + 1 < line.size()) out.append(widths[c] - display_width(line[c].text) + COLUMN_GAP, ' ');
        }
        out += '\n';
    }
}

}  // namespace

std::size_t display_width(std::string_view utf8) {
    std::size_t w = 0;
    for (char32_t c : text::decode(utf8)) w += static_cast<std::size_t>(char_width(c));
    return w;
}

std::string plain_text(const std::vector<ViewRow>& rows) {
    std::string out;
    for (const ViewRow& row : rows) {
        if (row.kind == "ptable") {
            for (const auto& line : row.lines) {
                for (std::size_t c = 0; c < line.size(); ++c) {
                    if (c) out += '\t';
                    out += line[c].text;
                }
                out += '\n';
            }
            continue;
        }
        for (const Span& s : row.spans) out += s.text;
        out += '\n';
    }
    return out;
}

std::string styled_text(const std::vector<ViewRow>& rows, Colour colour) {
    std::string out;
    for (const ViewRow& row : rows) {
        if (row.kind == "ptable") {
            styled_table(out, row, colour);
            continue;
        }
        if (!row.spans.empty()) out.append(indent_of(row.kind), ' ');
        for (const Span& s : row.spans) put_styled(out, s.text, s.kind, colour);
        out += '\n';
    }
    return out;
}

}  // namespace tarvel::cli
