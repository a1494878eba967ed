/*
 * Checks how inflection tables become display rows: one title for the lot, then for each table an
 * optional note taken from its summary, the table itself and a gap. The helpers build tables with
 * a single cell, so the summary tests vary nothing but the summary. Rows are compared whole and in
 * order, so a change of spacing, kind or sequence shows up here.
 */
#include "view/paradigm_rows.h"

#include <gtest/gtest.h>

using namespace tarvel;

namespace {

const ViewRow TITLE{
    RowKind::PTitle, {{SpanKind::Sub, "Орфографія (словоформи)"}, {SpanKind::Label, "\u3000語形変化表"}}, {}};
const ViewRow TABLE_GAP{RowKind::Gap, {}, {}};

Paradigm table(std::string summary) { return {std::move(summary), {{"x"}}}; }

// The "x" comes through unchanged, and because it stands in the first line it counts as a heading.
ViewRow one_cell() { return {RowKind::PTable, {}, {{{"x", CellKind::PHead, "x"}}}}; }

}  // namespace

TEST(ParadigmRows, NoTables) { EXPECT_TRUE(paradigm_rows({}).empty()); }

TEST(ParadigmRows, SummaryNotes) {
    const ViewRow man{RowKind::PNote, {{SpanKind::Uk, "чоловік\u3000"}, {SpanKind::Ja, "（名詞、男性、有生）"}}, {}};
    const ViewRow plain{RowKind::PNote, {{SpanKind::Uk, "рука-нога"}}, {}};
    // A note is left out when the summary is empty or repeats the one just before it. The last
    // table shows its note again because other summaries came between.
    auto rows = paradigm_rows({table("чоловік - іменник, чоловічий рід, істота"),
                               table("чоловік - іменник, чоловічий рід, істота"), table("рука-нога"), table(""),
                               table("чоловік - іменник, чоловічий рід, істота")});
    std::vector<ViewRow> expected = {TITLE, man,        one_cell(), TABLE_GAP,        one_cell(), TABLE_GAP, plain, one_cell(),
                                     TABLE_GAP,   one_cell(), TABLE_GAP,        man,        one_cell(), TABLE_GAP};
    EXPECT_EQ(rows, expected);
}

TEST(ParadigmRows, SummarySplitting) {
    struct ParadigmRowsCase {
        const char* summary;
        std::vector<Span> expected;
    };
    const ParadigmRowsCase cases[] = {
        {"рука – іменник,жіночий рід , Абв", {{SpanKind::Uk, "рука\u3000"}, {SpanKind::Ja, "（名詞、女性、Абв）"}}},
        // Only the first spaced dash splits; the part after it is read as terms.
        {"а — б - в", {{SpanKind::Uk, "а\u3000"}, {SpanKind::Ja, "（б - в）"}}},
        {"- іменник", {{SpanKind::Uk, "- іменник"}}},
        {"рука -іменник", {{SpanKind::Uk, "рука -іменник"}}},
    };
    for (const ParadigmRowsCase& c : cases) {
        auto rows = paradigm_rows({table(c.summary)});
        // Title, note, table and gap; the assertion ends the test before rows[1] is read from a
        // shorter result.
        ASSERT_EQ(rows.size(), 4u) << c.summary;
        EXPECT_EQ(rows[1], (ViewRow{RowKind::PNote, c.expected, {}})) << c.summary;
    }
}

TEST(ParadigmRows, CellKinds) {
    // Below the first line, position and text both matter: "Абв" is unknown but stands first, so
    // it is a case name, while "ОДН." is a heading even in the second column.
    Paradigm p{"", {{"відмінок", "однина", "Xyz"},
                    {"називний", "ОДН.", "Н. в."},
                    {"Абв", "ЇЇ", "рука"},
                    {"родовий", "ABC"}}};
    auto rows = paradigm_rows({p});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], TITLE);
    std::vector<std::vector<TableCell>> lines = {
        {{"格（відмінок）", CellKind::PHead, "відмінок"},
         {"単数（однина）", CellKind::PHead, "однина"},
         {"Xyz", CellKind::PHead, "Xyz"}},
        {{"主格（називний）", CellKind::PCase, "називний"},
         {"単数（ОДН.）", CellKind::PHead, "ОДН."},
         {"Н. в.", CellKind::PCell, "Н. в."}},
        {{"Абв", CellKind::PCase, "Абв"}, {"ЇЇ", CellKind::PCell, "ЇЇ"}, {"рука", CellKind::PCell, "рука"}},
        {{"生格（родовий）", CellKind::PCase, "родовий"}, {"ABC", CellKind::PHead, "ABC"}},
    };
    EXPECT_EQ(rows[1], (ViewRow{RowKind::PTable, {}, lines}));
    EXPECT_EQ(rows[2], TABLE_GAP);
}
