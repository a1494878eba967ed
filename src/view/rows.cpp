/*
 * Translates display kinds to their text names and back. One table per enum serves both
 * directions, so the two cannot drift apart.
 */
#include "view/rows.h"

#include <array>
#include <utility>

namespace tarvel {

namespace {

// N must equal the number of entries. Too many fail to compile, but missing ones are filled with
// the first kind and an empty name, which an empty text would then match.
template <class Kind, std::size_t N>
using Names = std::array<std::pair<Kind, std::string_view>, N>;

constexpr Names<SpanKind, 16> SPAN_NAMES = {{
    {SpanKind::Head, "head"}, {SpanKind::Gram, "gram"}, {SpanKind::Label, "label"}, {SpanKind::Num, "num"},
    {SpanKind::Ja, "ja"},     {SpanKind::Orig, "orig"}, {SpanKind::Sub, "sub"},     {SpanKind::Note, "note"},
    {SpanKind::Uk, "uk"},     {SpanKind::Cite, "cite"}, {SpanKind::Src, "src"},
    {SpanKind::Untranslated, "untranslated"}, {SpanKind::Pending, "pending"},
    {SpanKind::Gov, "gov"},   {SpanKind::Form, "form"}, {SpanKind::Ipa, "ipa"},
}};

// Names need not follow the enumerators: ExJa is "ex_ja" and DictForm "dictionary_form".
constexpr Names<RowKind, 12> ROW_NAMES = {{
    {RowKind::Head, "head"},     {RowKind::Gap, "gap"},       {RowKind::Def, "def"},
    {RowKind::Sub, "sub"},       {RowKind::Xref, "xref"},     {RowKind::Ex, "ex"},
    {RowKind::ExJa, "ex_ja"},    {RowKind::Src, "src"},       {RowKind::PTitle, "ptitle"},
    {RowKind::PNote, "pnote"},   {RowKind::PTable, "ptable"}, {RowKind::DictForm, "dictionary_form"},
}};

constexpr Names<CellKind, 3> CELL_NAMES = {{
    {CellKind::PHead, "phead"}, {CellKind::PCase, "pcase"}, {CellKind::PCell, "pcell"},
}};

// A linear search, so the order of entries is free. A kind without an entry gives an empty view; a
// new enumerator therefore needs its line here too.
template <class Kind, std::size_t N>
std::string_view name_of(const Names<Kind, N>& names, Kind kind) {
    for (const auto& [k, name] : names) {
        if (k == kind) return name;
    }
    return {};
}

// The match is exact, including case. Names within a table must stay unique, or the first entry
// would win.
template <class Kind, std::size_t N>
std::optional<Kind> kind_of(const Names<Kind, N>& names, std::string_view name) {
    for (const auto& [k, n] : names) {
        if (n == name) return k;
    }
    return std::nullopt;
}

}  // namespace

std::string_view to_string(SpanKind kind) { return name_of(SPAN_NAMES, kind); }
std::string_view to_string(RowKind kind) { return name_of(ROW_NAMES, kind); }
std::string_view to_string(CellKind kind) { return name_of(CELL_NAMES, kind); }

// Separate functions, because "head", "sub" and "src" name both a span and a row kind.
std::optional<SpanKind> span_kind(std::string_view name) { return kind_of(SPAN_NAMES, name); }
std::optional<RowKind> row_kind(std::string_view name) { return kind_of(ROW_NAMES, name); }
std::optional<CellKind> cell_kind(std::string_view name) { return kind_of(CELL_NAMES, name); }

}  // namespace tarvel
