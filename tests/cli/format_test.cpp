/*
 * Checks how view rows become output, with no server or process: the same rows go through
 * plain_text, styled_text and rows_json, and the results are compared as whole strings or searched
 * for escape sequences. The plain form carries text alone, the styled one adds indents, aligned
 * columns and colours, and JSON keeps the kind of a span or cell. Alignment rests on
 * display_width, which is therefore tested by itself first.
 */
#include <gtest/gtest.h>

#include "cli/display.h"
#include "cli/json.h"
#include "app/settings.h"

using namespace tarvel;
using namespace tarvel::cli;

namespace {

// The table's second line has one cell more than its first, so the layouts are also tried on lines
// of unequal length. A table keeps its content in the third member and leaves the spans empty.
const std::vector<ViewRow> ROWS = {
    {RowKind::Head, {{SpanKind::Head, "РУКА́"}, {SpanKind::Gram, ", и, ж."}}, {}},
    {RowKind::Def, {{SpanKind::Num, "1. "}, {SpanKind::Ja, "手"}}, {}},
    {RowKind::Gap, {}, {}},
    {RowKind::PTable,
     {},
     {{{"格（відмінок）", CellKind::PHead, "відмінок"}, {"単数（однина）", CellKind::PHead, "однина"}},
      {{"主格（називний）", CellKind::PCase, "називний"},
       {"рука́", CellKind::PCell, "рука́"},
       {"x", CellKind::PCell, "x"}}}},
};

// Expects an escape character to open a colour sequence, which ends in 'm'; the text between
// sequences is copied byte by byte.
std::string without_colours(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\x1b') {
            // Leaves i on the 'm', and the loop's ++i steps past it: in "\x1b[0mx", i goes from 0
            // to 3, then to 4, the 'x'.
            i = s.find('m', i);
            continue;
        }
        out += s[i];
    }
    return out;
}

}  // namespace

TEST(CliFormat, DisplayWidth) {
    EXPECT_EQ(display_width(""), 0u);
    EXPECT_EQ(display_width("abc"), 3u);
    EXPECT_EQ(display_width("рука́"), 4u);   // the stress mark takes no column
    // Full-width brackets take two columns like the kanji: four wide characters make 8, and the
    // "x" makes 9.
    EXPECT_EQ(display_width("語形（x）"), 9u);
    EXPECT_EQ(display_width("\u3000"), 2u);
}

TEST(CliFormat, PlainTextIsTheViewsText) {
    // Spans are joined with nothing between them, cells with a tab, and a gap is an empty line.
    EXPECT_EQ(plain_text(ROWS),
              "РУКА́, и, ж.\n"
              "1. 手\n"
              "\n"
              "格（відмінок）\t単数（однина）\n"
              "主格（називний）\tрука́\tx\n");
}

TEST(CliFormat, StyledTextAlignsColumnsByDisplayWidth) {
    std::string styled = styled_text(ROWS);
    EXPECT_NE(styled.find("\x1b[38;2;11;107;58m手\x1b[0m"), std::string::npos);  // ja in the window's green
    // Without colours the layout is the same.
    EXPECT_EQ(styled_text(ROWS, Colour::Off), without_colours(styled));
    // Rows other than the head are indented by two. The second column is 14 wide (単数（однина）), and
    // with the gap of three "x" starts 17 columns after "рука́" does: 4 for the word, 13 spaces.
    EXPECT_EQ(without_colours(styled),
              "РУКА́, и, ж.\n"
              "  1. 手\n"
              "\n"
              //  the first column is 16 columns wide (主格（називний）), then a gap of three
              "  格（відмінок）     単数（однина）\n"
              "  主格（називний）   рука́             x\n");
}

TEST(CliFormat, RowsJson) {
    // A gap still has its empty "spans", while a table has "lines" in their place.
    EXPECT_EQ(dump_one_line(rows_json(ROWS)),
              R"([{"kind": "head", "spans": [{"kind": "head", "text": "РУКА́"}, {"kind": "gram", "text": ", и, ж."}]}, )"
              R"({"kind": "def", "spans": [{"kind": "num", "text": "1. "}, {"kind": "ja", "text": "手"}]}, )"
              R"({"kind": "gap", "spans": []}, )"
              R"({"kind": "ptable", "lines": [[{"text": "格（відмінок）", "kind": "phead", "raw": "відмінок"}, )"
              R"({"text": "単数（однина）", "kind": "phead", "raw": "однина"}], )"
              R"([{"text": "主格（називний）", "kind": "pcase", "raw": "називний"}, )"
              R"({"text": "рука́", "kind": "pcell", "raw": "рука́"}, {"text": "x", "kind": "pcell", "raw": "x"}]]}])");
}

// A sense's government words and the form it is about keep their kinds in
// JSON and their looks on a terminal: italic, and the headword's.
TEST(CliFormat, GovernmentWordsAndForms) {
    const std::vector<ViewRow> rows = {
        {RowKind::Def,
         {{SpanKind::Label, "［中性］ "},
          {SpanKind::Gov, "кому "},
          {SpanKind::Form, "до́бре "},
          {SpanKind::Note, "＝ добро́ 1"}},
         {}},
    };
    EXPECT_EQ(dump_one_line(rows_json(rows)),
              R"([{"kind": "def", "spans": [{"kind": "label", "text": "［中性］ "}, {"kind": "gov", "text": "кому "}, )"
              R"({"kind": "form", "text": "до́бре "}, {"kind": "note", "text": "＝ добро́ 1"}]}])");
    const std::string styled = styled_text(rows);
    EXPECT_NE(styled.find("\x1b[3mкому \x1b[0m"), std::string::npos) << styled;
    EXPECT_NE(styled.find("\x1b[1;38;2;31;78;140mдо́бре \x1b[0m"), std::string::npos) << styled;
    // Without styles or kinds, government words and forms read as ordinary text.
    EXPECT_EQ(plain_text(rows), "［中性］ кому до́бре ＝ добро́ 1\n");
}

// A span that links to a word says which word; the text reads as before,
// the word underlined on a terminal.
TEST(CliFormat, LinksToWords) {
    // Only the middle span has a third member, the word it links to; in the JSON the other two
    // have no "link" key at all.
    const std::vector<ViewRow> rows = {
        {RowKind::Xref,
         {{SpanKind::Note, "→参照: "}, {SpanKind::Note, "рука́ 2", "рука́ 2"}, {SpanKind::Note, "."}},
         {}},
    };
    EXPECT_EQ(dump_one_line(rows_json(rows)),
              R"([{"kind": "xref", "spans": [{"kind": "note", "text": "→参照: "}, )"
              R"({"kind": "note", "text": "рука́ 2", "link": "рука́ 2"}, {"kind": "note", "text": "."}]}])");
    EXPECT_EQ(plain_text(rows), "→参照: рука́ 2.\n");
    const std::string styled = styled_text(rows);
    EXPECT_NE(styled.find("\x1b[4;38;2;119;119;119mрука́ 2\x1b[0m"), std::string::npos) << styled;
    // Colour::Off drops the underline as well as the colour but keeps the indent, which plain_text
    // does not have.
    EXPECT_EQ(styled_text(rows, Colour::Off), "  →参照: рука́ 2.\n");
}
