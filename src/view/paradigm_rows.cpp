/*
 * Turns parsed word-form tables into display rows: one title, then for each table an optional
 * summary note, the grid and a gap. Headings and the terms of a summary go through the grammar
 * glossary, while the word forms themselves are left untouched.
 */
#include "view/paradigm_rows.h"

#include <optional>
#include <string>

#include "text/unicode.h"
#include "view/dash.h"
#include "view/glossary.h"

namespace tarvel {

namespace {

// "чоловік - іменник, чоловічий рід" reads "чоловік　（名詞、男性）".
ViewRow note_row(const std::string& summary) {
    std::u32string s = text::decode(summary);
    // Starting at 1 keeps the words before the dash from being empty. In "чоловік - іменник,
    // чоловічий рід" the dash's whitespace starts at 7 and the terms at 10.
    auto dash = detail::find_spaced_dash(s, 1);
    if (!dash) return {RowKind::PNote, {{SpanKind::Uk, summary}}, {}};

    std::u32string_view terms = std::u32string_view(s).substr(dash->rest);
    std::string ja = "（";
    std::size_t start = 0;
    // A flag is needed because `ja` already holds the opening bracket and so is never empty.
    bool first = true;
    auto add_piece = [&](std::u32string_view piece) {
        if (!first) ja += "、";
        first = false;
        ja += gram_ja(text::encode(piece));
    };
    for (std::size_t i = 0; i < terms.size(); ++i) {
        if (terms[i] != U',') continue;
        std::size_t end = i;
        while (end > start && text::is_white_space(terms[end - 1])) --end;
        add_piece(terms.substr(start, end - start));
        std::size_t next = i + 1;
        while (next < terms.size() && text::is_white_space(terms[next])) ++next;
        start = next;
        i = next - 1;
    }
    add_piece(terms.substr(std::min(start, terms.size())));
    ja += "）";

    return {
        RowKind::PNote,
        {{SpanKind::Uk, text::encode(std::u32string_view(s).substr(0, dash->start)) + "\u3000"}, {SpanKind::Ja, ja}},
        {}};
}

// Upper case throughout ("ОДН.", "Н. В." but not "Н. в."), long enough not to be a word form.
bool shouted(const std::string& cell) {
    std::u32string s = text::decode(cell);
    // Counts characters, not bytes: a Cyrillic letter takes two bytes in UTF-8, so "ОН" would
    // otherwise pass.
    if (s.size() < 3) return false;
    bool cased = false;
    for (char32_t c : s) {
        if (text::is_lowercase(c) || text::is_titlecase(c)) return false;
        if (text::is_uppercase(c)) cased = true;
    }
    // Digits and dashes have no case, so a cell made only of them is not a heading.
    return cased;
}

TableCell table_cell(const std::string& cell, std::size_t row, std::size_t col) {
    bool upper = shouted(cell);
    // Ordinary body cells skip the glossary, since a form may be spelled like a grammar term:
    // "рід" must not turn into "性" in its own table.
    if (row != 0 && col != 0 && !upper) return {cell, CellKind::PCell, cell};

    std::string ja = gram_ja(cell);
    // "називний" in the first column shows as "主格（називний）", and "ОДН." anywhere as "単数（ОДН.）".
    // `raw` keeps the cell as read.
    std::string shown = ja != cell ? ja + "（" + cell + "）" : cell;
    return {shown, row == 0 || upper ? CellKind::PHead : CellKind::PCase, cell};
}

}  // namespace

std::vector<ViewRow> paradigm_rows(const std::vector<Paradigm>& paradigms) {
    std::vector<ViewRow> rows;
    if (paradigms.empty()) return rows;

    rows.push_back(
        {RowKind::PTitle, {{SpanKind::Sub, "Орфографія (словоформи)"}, {SpanKind::Label, "\u3000語形変化表"}}, {}});

    std::optional<std::string> last_summary;
    for (const Paradigm& table : paradigms) {
        // Neighbouring tables with the same summary share one note. A table without a summary does
        // not reset the comparison.
        if (!table.summary.empty() && table.summary != last_summary) {
            last_summary = table.summary;
            rows.push_back(note_row(table.summary));
        }

        ViewRow grid{RowKind::PTable, {}, {}};
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            std::vector<TableCell> line;
            for (std::size_t c = 0; c < table.rows[r].size(); ++c) line.push_back(table_cell(table.rows[r][c], r, c));
            grid.lines.push_back(std::move(line));
        }
        rows.push_back(std::move(grid));
        rows.push_back({RowKind::Gap, {}, {}});
    }
    return rows;
}

}  // namespace tarvel
