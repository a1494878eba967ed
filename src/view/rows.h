#pragma once
// Display rows: what the window (and the command-line tool) draws.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel {

// A span's kind names the style it is drawn in; Untranslated is Ukrainian
// text that stands where its translation should be, and Pending such text
// while its translation is still on the way. Gov is a sense's government
// words ("кому", "з чим"), Form the word form a sense is about, Ipa the
// headword's transcription.
enum class SpanKind {
    Head, Gram, Label, Num, Ja, Orig, Sub, Note, Uk, Cite, Src, Untranslated, Pending, Gov, Form, Ipa
};
// "head", "gram", "label", "num", "ja", "orig", "sub", "note", "uk", "cite", "src", "untranslated", "pending",
// "gov", "form", "ipa"
std::string_view to_string(SpanKind kind);

// A row's kind names its paragraph style; a PTable row holds table lines.
// A DictForm row stands before a dictionary form's articles, naming the
// form typed and the form shown.
enum class RowKind { Head, Gap, Def, Sub, Xref, Ex, ExJa, Src, PTitle, PNote, PTable, DictForm };
// "head", "gap", "def", "sub", "xref", "ex", "ex_ja", "src", "ptitle", "pnote", "ptable", "dictionary_form"
std::string_view to_string(RowKind kind);

// A word-form table cell: a column or row heading, or a form.
enum class CellKind { PHead, PCase, PCell };
// "phead", "pcase", "pcell"
std::string_view to_string(CellKind kind);

// The kinds spelled as to_string spells them; nothing for any other text.
std::optional<SpanKind> span_kind(std::string_view name);
std::optional<RowKind> row_kind(std::string_view name);
std::optional<CellKind> cell_kind(std::string_view name);

// A run of text in one style. A span that links to a word carries the
// word, as shown (stress marks and sense numbers kept): following it
// searches that word, whatever words stand around it. A span that can be
// heard carries the form to say, stress marks kept: the window offers ▶
// after it when it can speak.
struct Span {
    SpanKind kind = SpanKind::Uk;
    std::string text;
    std::string link = {};   // empty: no link
    std::string speak = {};  // empty: nothing to say
    bool operator==(const Span&) const = default;
};

// One cell of a word-form table line: displayed text, kind and the cell
// text as read.
struct TableCell {
    std::string text;
    CellKind kind = CellKind::PCell;
    std::string raw;
    bool operator==(const TableCell&) const = default;
};

struct ViewRow {
    RowKind kind = RowKind::Gap;
    std::vector<Span> spans;
    std::vector<std::vector<TableCell>> lines;  // PTable rows only
    bool operator==(const ViewRow&) const = default;
};

}  // namespace tarvel
