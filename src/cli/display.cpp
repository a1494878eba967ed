/*
 * Turns view rows into text, either bare with tabs between cells or laid out for a terminal. Both
 * renderers walk the rows in order and branch on the row kind: a table row is read from its lines,
 * any other row from its spans. The laid-out form measures the bare cell text and adds escape
 * sequences only when writing, so colour does not disturb the alignment. No state is kept between
 * calls.
 */
#include "cli/display.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "text/unicode.h"

namespace tarvel::cli {

namespace {

int char_width(char32_t c) {
    auto cp = static_cast<UChar32>(c);
    if (c == 0) return 0;
    // These jamo are medial vowels and final consonants. They are letters by category, so the
    // switch below would let them through and count a column for each, although they join the
    // syllable before them.
    if (c == U'\u200B' || (c >= 0x1160 && c <= 0x11FF)) return 0;  // zero width space, conjoining jamo
    switch (u_charType(cp)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_FORMAT_CHAR:
        // A soft hyphen is a format character too, but is counted as one column. Combining marks
        // give 0, so "а" followed by U+0301 is 1 + 0 = 1 wide.
        return c == U'\u00AD' ? 1 : 0;
    default:
        break;
    }
    int eaw = u_getIntPropertyValue(cp, UCHAR_EAST_ASIAN_WIDTH);
    // Ambiguous width counts as one column, which covers the Cyrillic letters а to я; 語 is wide
    // and gives 2.
    return eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH ? 2 : 1;
}

// The window's colours as 24-bit terminal colours; bold fonts stay bold.
// Empty: the terminal's own colour.
std::string_view sgr(SpanKind kind) {
    switch (kind) {
    case SpanKind::Head:
    case SpanKind::Form:
    case SpanKind::Sub: return "1;38;2;31;78;140";
    case SpanKind::Gov: return "3";
    case SpanKind::Num:
    case SpanKind::Ipa:
    case SpanKind::Label: return "38;2;102;102;102";
    case SpanKind::Ja: return "38;2;11;107;58";
    case SpanKind::Cite: return "38;2;136;136;136";
    case SpanKind::Orig:
    case SpanKind::Src: return "38;2;153;153;153";
    case SpanKind::Untranslated:
    case SpanKind::Pending: return "2;38;2;119;119;119";
    case SpanKind::Note: return "38;2;119;119;119";
    case SpanKind::Gram:
    case SpanKind::Uk: return {};
    }
    return {};
}

// A word to follow is underlined, as the window draws it.
std::string span_sgr(const Span& span) {
    // Code 4 goes ahead of the kind's own codes: a linked Gov span gives "4;3", a linked Gram
    // span, which has no style, just "4".
    const std::string_view style = sgr(span.kind);
    if (span.link.empty()) return std::string(style);
    return style.empty() ? "4" : "4;" + std::string(style);
}

std::string_view sgr(CellKind kind) {
    switch (kind) {
    case CellKind::PHead: return "1;38;2;31;78;140";
    case CellKind::PCase: return "38;2;11;107;58";
    case CellKind::PCell: return {};
    }
    return {};
}

void put_styled(std::string& out, std::string_view text, std::string_view style, Colour colour) {
    // Unstyled text gets no escape at all, not even the closing reset.
    if (colour == Colour::Off || style.empty()) {
        out += text;
        return;
    }
    out += "\x1b[";
    out += style;
    out += 'm';
    out += text;
    out += "\x1b[0m";
}

// The window's first-line margins, a column for every 12 pixels.
std::size_t indent_of(RowKind row_kind) {
    switch (row_kind) {
    case RowKind::Def:
    case RowKind::Xref:
    case RowKind::PNote:
    case RowKind::PTable: return 2;
    case RowKind::Sub:
    case RowKind::PTitle:
    case RowKind::Src: return 1;
    case RowKind::Ex: return 4;
    case RowKind::ExJa: return 5;
    case RowKind::Head:
    case RowKind::DictForm:
    case RowKind::Gap: return 0;
    }
    return 0;
}

constexpr std::size_t COLUMN_GAP = 3;

void styled_table(std::string& out, const ViewRow& row, Colour colour) {
    std::vector<std::size_t> widths;
    for (const auto& line : row.lines) {
        if (line.size() > widths.size()) widths.resize(line.size(), 0);
        // All lines are measured before one is written, since a later line may hold the widest
        // cell. Lines may differ in length; widths grows to the longest.
        for (std::size_t c = 0; c < line.size(); ++c) widths[c] = std::max(widths[c], display_width(line[c].text));
    }
    for (const auto& line : row.lines) {
        out.append(indent_of(row.kind), ' ');
        for (std::size_t c = 0; c < line.size(); ++c) {
            put_styled(out, line[c].text, sgr(line[c].kind), colour);
            // The subtraction cannot wrap, as widths[c] is the maximum over the column. In a
            // column 4 wide, a cell of width 1 gets 4 - 1 + 3 = 6 spaces. The last cell gets none,
            // so lines have no trailing padding.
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
        if (row.kind == RowKind::PTable) {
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
        if (row.kind == RowKind::PTable) {
            styled_table(out, row, colour);
            continue;
        }
        // A row without spans stays a truly empty line, without indent.
        if (!row.spans.empty()) out.append(indent_of(row.kind), ' ');
        for (const Span& s : row.spans) put_styled(out, s.text, span_sgr(s), colour);
        out += '\n';
    }
    return out;
}

}  // namespace tarvel::cli
