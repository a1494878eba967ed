// The history by dictionary form and the starred words, at the library's
// level: what a search records, what the history lists, where a star goes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/library.h"
#include "common/files.h"
#include "common/times.h"

namespace tarvel {
namespace {

using testing::TempDir;
using namespace std::chrono_literals;

using testing::T0;

std::string words_and_stars(const std::vector<HistoryEntry>& entries) {
    std::string out;
    for (const HistoryEntry& e : entries) {
        out += (out.empty() ? "" : " ") + e.word + ":" + std::to_string(e.count) + (e.starred ? "★" : "");
    }
    return out;
}

TEST(HeadwordKey, LowerCaseWithoutStressOrHomonymNumber) {
    const struct {
        const char* headword;
        const char* key;
    } cases[] = {
        {"ПРОЛІТА́ТИ", "пролітати"}, {"КОСА́¹", "коса"},     {"КОСА²", "коса"},     {"ЛІ́СА", "ліса"},
        {" Рука ", "рука"},          {"П’ЯТЬ", "п'ять"},      {"пʼять", "п'ять"},    {"КО́СА 3", "коса"},
        {"ЇЖА́К", "їжак"},            {"ЙОГО́", "його"},        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(headword_key(c.headword), c.key) << c.headword;
}

TEST(HistoryByForm, TypedFormsAreCountedBesideTheirWord) {
    TempDir dir;
    Library library(dir.file("library.sqlite"));
    const struct {
        const char* word;
        const char* typed;
        int minute;
        bool found;
    } searches[] = {
        {"пролітати", "пролітає", 0, true}, {"пролітати", "пролітати", 1, true}, {"пролітати", "пролітає", 2, true},
        {"коса", "коса", 3, true},           {"коса", "косою", 4, true},          {"неслово", "неслово", 5, false},
    };
    for (const auto& s : searches) {
        library.record_search({s.word, T0 + std::chrono::minutes(s.minute), s.found, {}, s.typed});
    }
    const std::vector<HistoryEntry> h = library.history(HistoryOrder::Count);
    EXPECT_EQ(words_and_stars(h), "пролітати:3 коса:2 неслово:1");
    EXPECT_EQ(h[0].forms, (std::vector<TypedForm>{{"пролітає", 2}, {"пролітати", 1}}));
    EXPECT_EQ(h[0].first, T0);
    EXPECT_EQ(h[0].last, T0 + 2min);
    EXPECT_EQ(h[2].forms, (std::vector<TypedForm>{{"неслово", 1}}));
    // A record without a typed form is its own spelling.
    library.record_search({"рука", T0, true, {"РУКА́"}});
    EXPECT_EQ(library.history(HistoryOrder::Recent, 0).back().forms, (std::vector<TypedForm>{{"рука", 1}}));

    library.forget_word("пролітати");
    EXPECT_EQ(words_and_stars(library.history(HistoryOrder::Count)), "коса:2 неслово:1 рука:1");
    library.clear_history();
    EXPECT_TRUE(library.history(HistoryOrder::Count).empty());
    // Forgotten words leave no forms behind to come back with.
    library.record_search({"пролітати", T0, true, {}, "пролітає"});
    EXPECT_EQ(library.history(HistoryOrder::Count).at(0).forms, (std::vector<TypedForm>{{"пролітає", 1}}));
}

TEST(Stars, StarredWordsAreMarkedListedAndKept) {
    TempDir dir;
    Library library(dir.file("library.sqlite"));
    library.record_search({"коса", T0, true, {"КОСА́¹", "КОСА́²"}, "косою"});
    library.record_search({"ліса", T0 + 1min, true, {"ЛІ́СА"}});

    // A headword as shown stars its word; a spelling typed for a word stars that word.
    EXPECT_EQ(library.star("КОСА́²"), "коса");
    EXPECT_EQ(library.star("косою"), "коса");
    EXPECT_TRUE(library.starred("коса"));
    EXPECT_TRUE(library.starred("КОСА́¹"));
    EXPECT_FALSE(library.starred("ліса"));
    // A word never looked up can be starred; it is listed with the starred only.
    EXPECT_EQ(library.star("Долоня"), "долоня");
    EXPECT_EQ(words_and_stars(library.history(HistoryOrder::Recent)), "ліса:1 коса:1★");
    const std::vector<HistoryEntry> starred = library.history(HistoryOrder::Recent, 0, HistoryFilter::Starred);
    EXPECT_EQ(words_and_stars(starred), "долоня:0★ коса:1★");
    EXPECT_EQ(starred[0].first, Clock::time_point{});
    EXPECT_TRUE(starred[0].forms.empty());

    // Forgetting a word's searches keeps its star; clearing the history too.
    library.forget_word("коса");
    library.clear_history();
    EXPECT_EQ(words_and_stars(library.history(HistoryOrder::Recent, 0, HistoryFilter::Starred)), "долоня:0★ коса:0★");

    EXPECT_EQ(library.unstar("КОСА¹"), std::optional<std::string>("коса"));
    EXPECT_EQ(library.unstar("коса"), std::nullopt);
    EXPECT_EQ(words_and_stars(library.history(HistoryOrder::Recent, 0, HistoryFilter::Starred)), "долоня:0★");
    EXPECT_THROW(library.star("  "), LibraryError);
}

TEST(Stars, AStarOnATypedWordIsFoundAtItsLookUp) {
    TempDir dir;
    Library library(dir.file("library.sqlite"));
    EXPECT_EQ(library.star("пролітає"), "пролітає");
    // The look-up shows it is a form of пролітати: the star goes there.
    library.record_search({"пролітати", T0, true, {"ПРОЛІТА́ТИ"}, "пролітає"});
    EXPECT_TRUE(library.starred("пролітати"));
    EXPECT_FALSE(library.starred("пролітає"));
    EXPECT_EQ(words_and_stars(library.history(HistoryOrder::Recent, 0, HistoryFilter::Starred)), "пролітати:1★");
    // A star already on the word stays one star.
    library.star("пролітає");
    library.record_search({"пролітати", T0 + 1min, true, {"ПРОЛІТА́ТИ"}, "пролітає"});
    EXPECT_EQ(words_and_stars(library.history(HistoryOrder::Recent, 0, HistoryFilter::Starred)), "пролітати:2★");
    // A word not found keeps its star where it is.
    library.star("абв");
    library.record_search({"абв", T0 + 2min, false, {}, "абв"});
    EXPECT_TRUE(library.starred("абв"));
}

}  // namespace
}  // namespace tarvel
