#include "view/paradigm_rows.h"

#include <gtest/gtest.h>

using namespace tarvel;

namespace {

const ViewRow TITLE{"ptitle", {{"sub", "Орфографія (словоформи)"}, {"label", "\u3000語形変化表"}}, {}};
const ViewRow GAP{"gap", {}, {}};

Paradigm table(std::string summary) { return {std::move(summary), {{"x"}}}; }

ViewRow one_cell() { return {"ptable", {}, {{{"x", "phead", "x"}}}}; }

}  // namespace

TEST(ParadigmRows, NoTables) { EXPECT_TRUE(paradigm_rows({}).empty()); }

TEST(ParadigmRows, SummaryNotes) {
    const ViewRow man{"pnote", {{"uk", "чоловік\u3000"}, {"ja", "（名詞、男性、有生）"}}, {}};
    const ViewRow plain{"pnote", {{"uk", "рука-нога"}}, {}};
    auto rows = paradigm_rows({table("чоловік - іменник, чоловічий рід, істота"),
                               table("чоловік - іменник, чоловічий рід, істота"), table("рука-нога"), table(""),
                               table("чоловік - іменник, чоловічий рід, істота")});
    std::vector<ViewRow> expected = {TITLE, man,        one_cell(), GAP,        one_cell(), GAP, plain, one_cell(),
                                     GAP,   one_cell(), GAP,        man,        one_cell(), GAP};
    EXPECT_EQ(rows, expected);
}

TEST(ParadigmRows, SummarySplitting) {
    struct Case {
        const char* summary;
        std::vector<Span> expected;
    };
    const Case cases[] = {
        {"рука – іменник,жіночий рід , Абв", {{"uk", "рука\u3000"}, {"ja", "（名詞、女性、Абв）"}}},
        // Only the first spaced dash splits; the part after it is read as terms.
        {"а — б - в", {{"uk", "а\u3000"}, {"ja", "（б - в）"}}},
        {"- іменник", {{"uk", "- іменник"}}},
        {"рука -іменник", {{"uk", "рука -іменник"}}},
    };
    for (const Case& c : cases) {
        auto rows = paradigm_rows({table(c.summary)});
        ASSERT_EQ(rows.size(), 4u) << c.summary;
        EXPECT_EQ(rows[1], (ViewRow{"pnote", c.expected, {}})) << c.summary;
    }
}

TEST(ParadigmRows, CellKinds) {
    Paradigm p{"", {{"відмінок", "однина", "Xyz"},
                    {"називний", "ОДН.", "Н. в."},
                    {"Абв", "ЇЇ", "рука"},
                    {"родовий", "ABC"}}};
    auto rows = paradigm_rows({p});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], TITLE);
    std::vector<std::vector<TableCell>> lines = {
        {{"格（відмінок）", "phead", "відмінок"}, {"単数（однина）", "phead", "однина"}, {"Xyz", "phead", "Xyz"}},
        {{"主格（називний）", "pcase", "називний"}, {"単数（ОДН.）", "phead", "ОДН."}, {"Н. в.", "pcell", "Н. в."}},
        {{"Абв", "pcase", "Абв"}, {"ЇЇ", "pcell", "ЇЇ"}, {"рука", "pcell", "рука"}},
        {{"生格（родовий）", "pcase", "родовий"}, {"ABC", "phead", "ABC"}},
    };
    EXPECT_EQ(rows[1], (ViewRow{"ptable", {}, lines}));
    EXPECT_EQ(rows[2], GAP);
}
