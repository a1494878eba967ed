/*
 * Checks that the names of row, span and cell kinds survive a trip through parsing and back to
 * text, and that unknown names are refused.
 */
#include "view/rows.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

// The spellings are what JSON output and style names carry.
TEST(Kinds, SpelledAsTheFilesAndStylesSpellThem) {
    const char* rows[] = {"head", "gap", "def", "sub", "xref", "ex", "ex_ja", "src", "ptitle", "pnote", "ptable"};
    for (const char* name : rows) EXPECT_EQ(to_string(row_kind(name).value()), name);
    const char* spans[] = {"head", "gram", "label", "num",          "ja",      "orig", "sub", "note",
                           "uk",   "cite", "src",   "untranslated", "pending", "gov",  "form"};
    for (const char* name : spans) EXPECT_EQ(to_string(span_kind(name).value()), name);
    for (const char* name : {"phead", "pcase", "pcell"}) EXPECT_EQ(to_string(cell_kind(name).value()), name);

    // Each kind has its own set of names: "uk" is a span and "ex_ja" a row, so the wrong parser
    // returns nothing.
    EXPECT_EQ(row_kind("uk"), std::nullopt);
    EXPECT_EQ(span_kind("ex_ja"), std::nullopt);
    EXPECT_EQ(cell_kind(""), std::nullopt);
}

}  // namespace
}  // namespace tarvel
