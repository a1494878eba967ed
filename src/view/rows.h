#pragma once
// Display rows: what the window (and the command-line tool) draws.
#include <string>
#include <vector>

namespace tarvel {

// A run of text in one style. Kinds: head, gram, label, num, ja, orig, sub,
// note, uk, cite, src.
struct Span {
    std::string kind;
    std::string text;
    bool operator==(const Span&) const = default;
};

// One cell of a word-form table line: displayed text, kind (phead, pcase,
// pcell) and the cell text as read.
struct TableCell {
    std::string text;
    std::string kind;
    std::string raw;
    bool operator==(const TableCell&) const = default;
};

// Row kinds: head, gap, def, sub, xref, ex, ex_ja, src, ptitle, pnote, ptable.
// A ptable row holds `lines` instead of spans.
struct ViewRow {
    std::string kind;
    std::vector<Span> spans;
    std::vector<std::vector<TableCell>> lines;
    bool operator==(const ViewRow&) const = default;
};

}  // namespace tarvel
