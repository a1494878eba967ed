// Search in what was read: the texts a page's articles give the index, and
// what queries in Ukrainian and in Japanese find in a library of kept pages.
#include "app/fulltext.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/files.h"
#include "parse/page.h"
#include "view/view.h"

namespace tarvel {
namespace {

using testing::fixture_page;
using testing::TempDir;

const Clock::time_point T0 = Clock::time_point(std::chrono::seconds(1'700'000'000));

std::vector<Article> articles_of(const std::string& file, const std::string& word) {
    return read_page(fixture_page(file), word).articles;
}

// The translation of a sense's or an example's text, keyed as it is sent.
std::pair<std::string, std::string> def_ja(const Article& a, std::size_t item, std::string ja) {
    return {sense_for_mt(a.items.at(item).text), std::move(ja)};
}
std::pair<std::string, std::string> ex_ja(const Article& a, std::size_t item, std::string ja) {
    return {for_mt(a.items.at(item).text), std::move(ja)};
}

const IndexText* first_of(const std::vector<IndexText>& texts, TextKind kind, std::string_view containing) {
    for (const IndexText& t : texts) {
        if (t.kind == kind && t.uk.find(containing) != std::string::npos) return &t;
    }
    return nullptr;
}

TEST(IndexTexts, EveryTextWithItsSenseNumberAndKnownTranslation) {
    const std::vector<Article> flies = articles_of("prolitaty.html", "пролітати");
    ASSERT_EQ(flies.size(), 1u);
    const std::vector<IndexText> texts = index_texts(flies, {def_ja(flies[0], 0, "飛ぶ")});
    ASSERT_FALSE(texts.empty());

    // The headword with its grammar, stress marks removed.
    EXPECT_EQ(texts[0].kind, TextKind::Head);
    EXPECT_TRUE(texts[0].uk.starts_with("ПРОЛІТАТИ")) << texts[0].uk;
    EXPECT_EQ(texts[0].headword, "ПРОЛІТА́ТИ");
    EXPECT_TRUE(texts[0].mt.empty());
    // Senses and examples with the number of their sense, shades under it too.
    EXPECT_EQ(texts[1].kind, TextKind::Def);
    EXPECT_EQ(texts[1].sense, "1");
    EXPECT_EQ(texts[1].ja, "飛ぶ");
    EXPECT_EQ(texts[1].mt, sense_for_mt(flies[0].items[0].text));
    const IndexText* cranes = first_of(texts, TextKind::Ex, "журавлі");
    ASSERT_NE(cranes, nullptr);
    EXPECT_EQ(cranes->sense, "1");
    EXPECT_TRUE(cranes->ja.empty());
    // Apostrophes made one, which the tokenizer takes as a letter.
    EXPECT_NE(first_of(texts, TextKind::Ex, "повʼється"), nullptr);
    EXPECT_EQ(first_of(texts, TextKind::Ex, "пов'ється"), nullptr);
    for (const IndexText& t : texts) EXPECT_EQ(t.uk.find("\u0301"), std::string::npos) << t.uk;

    // An idiom is a text of its own; a sense that is only a remark's star is none.
    const std::vector<IndexText> palm = index_texts(articles_of("dolonia.html", "долоня"));
    const IndexText* idiom = first_of(palm, TextKind::Sub, "Як на долоні");
    ASSERT_NE(idiom, nullptr);
    EXPECT_TRUE(idiom->mt.empty());
    EXPECT_EQ(first_of(palm, TextKind::Def, "*"), nullptr);
}

TEST(QueryScript, KanaOrKanjiMakeAQueryJapanese) {
    EXPECT_EQ(query_script("ліса"), QueryScript::Ukrainian);
    EXPECT_EQ(query_script("Google"), QueryScript::Ukrainian);
    EXPECT_EQ(query_script("森"), QueryScript::Japanese);
    EXPECT_EQ(query_script("の"), QueryScript::Japanese);
    EXPECT_EQ(query_script("カタカナ"), QueryScript::Japanese);
    EXPECT_EQ(query_script("ліс 森"), QueryScript::Japanese);
}

// A library of three kept pages, their senses and some examples translated.
class FullText : public ::testing::Test {
protected:
    void SetUp() override {
        fence = articles_of("lisa.html", "ліса");
        palm = articles_of("dolonia.html", "долоня");
        flies = articles_of("prolitaty.html", "пролітати");
        keep("ліса", fence,
             {def_ja(fence[0], 0, "柴で編んだ垣根"), def_ja(fence[0], 3, "森の中の垣根、森の中の柵"),
              ex_ja(fence[0], 4, "村の古い垣根")});
        keep("долоня", palm,
             {def_ja(palm[0], 0, "手のひら。手の内側"),
              ex_ja(palm[0], 1, "長い長い文章の途中に森の中という言葉が一度だけ出てくる例です")});
        keep("пролітати", flies, {def_ja(flies[0], 0, "飛ぶ、空中を移動する")});
    }

    void keep(const std::string& word, const std::vector<Article>& articles, const TranslationMap& ja) {
        StoredPage page{word, "http://site/", "<p>" + word + "</p>", T0};
        const std::vector<IndexText> texts = index_texts(articles, ja);
        library.store_page(page, &texts);
    }

    // Each result as "HEADWORD sense|marked snippet".
    std::vector<std::string> found(std::string_view query, std::size_t limit = 20) {
        std::vector<std::string> out;
        for (const FindHit& hit : library.find(query, limit)) {
            out.push_back(hit.headword + " " + hit.sense + "|" + marked_snippet(hit.snippet));
        }
        return out;
    }
    std::vector<std::string> headwords(std::string_view query) {
        std::vector<std::string> out;
        for (const FindHit& hit : library.find(query)) out.push_back(hit.headword);
        return out;
    }

    TempDir dir;
    Library library{dir.file("library.sqlite")};
    std::vector<Article> fence, palm, flies;
};

TEST_F(FullText, UkrainianQueriesIgnoreStressCaseAndApostrophes) {
    using Words = std::vector<std::string>;
    const struct {
        const char* query;
        Words headwords;
    } cases[] = {
        {"хворосту", {"ЛІ́СА"}},
        {"ХВОРОСТУ", {"ЛІ́СА"}},
        {"за́города", {"ЛІ́СА"}},
        {"загорода", {"ЛІ́СА"}},
        {"лі́са", {"ЛІ́СА"}},
        {"пов'ється", {"ПРОЛІТА́ТИ"}},
        {"пов’ється", {"ПРОЛІТА́ТИ"}},
        {"пролітали кулі", {"ПРОЛІТА́ТИ"}},
        {"кисті", {"ДОЛО́НЯ"}},
        // Every word must be in one text.
        {"хворосту журавлі", {}},
        {"абракадабра", {}},
        // What FTS5 would read as its own syntax is searched as text.
        {"\"", {}},
        {"AND OR NOT", {}},
        {"NEAR(ліса) *", {}},
        {"ліс*", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(headwords(c.query), c.headwords) << c.query;
}

TEST_F(FullText, ResultsNameTheSenseAndMarkTheMatch) {
    // One result per article, its best text, with the number of its sense.
    EXPECT_EQ(found("журавлі"),
              (std::vector<std::string>{"ПРОЛІТА́ТИ 1|Високо в небі пролітали з курликанням 【журавлі】"}));
    const std::vector<FindHit> hits = library.find("журавлі");
    EXPECT_EQ(hits.at(0).word, "пролітати");
    EXPECT_EQ(hits.at(0).kind, TextKind::Ex);
    EXPECT_EQ(hits.at(0).article, 0);
    EXPECT_FALSE(hits.at(0).starred);
    library.star("ПРОЛІТА́ТИ");
    EXPECT_TRUE(library.find("журавлі").at(0).starred);

    // A long text is cut around the match.
    const std::vector<std::string> flying = found("крил");
    ASSERT_EQ(flying.size(), 1u);
    EXPECT_NE(flying[0].find("【крил】"), std::string::npos) << flying[0];
    EXPECT_NE(flying[0].find("…"), std::string::npos) << flying[0];
}

TEST_F(FullText, JapaneseQueriesOfEveryLength) {
    using Hits = std::vector<std::string>;
    const struct {
        const char* query;
        Hits hits;
    } cases[] = {
        // Four characters and more: the trigram index, ranked by bm25 (the
        // text that says it twice in few words first).
        {"手のひら", {"ДОЛО́НЯ |【手のひら】。手の内側"}},
        {"森の中", {"ЛІ́СА |【森の中】の垣根、【森の中】の柵", "ДОЛО́НЯ |長い長い文章の途中に【森の中】という言葉が一度だけ出てくる例です"}},
        {"空中を移動", {"ПРОЛІТА́ТИ 1|飛ぶ、【空中を移動】する"}},
        // Two and one: a scan of the translations, senses first, then the
        // shorter text.
        {"垣根", {"ЛІ́СА |柴で編んだ【垣根】"}},
        {"飛ぶ", {"ПРОЛІТА́ТИ 1|【飛ぶ】、空中を移動する"}},
        {"森", {"ЛІ́СА |【森】の中の垣根、【森】の中の柵", "ДОЛО́НЯ |長い長い文章の途中に【森】の中という言葉が一度だけ出て…"}},
        {"手 ", {"ДОЛО́НЯ |【手】のひら。【手】の内側"}},
        // Nothing.
        {"象", {}},
        {"存在しない", {}},
        {"\"森\"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.query), c.hits) << c.query;
    EXPECT_EQ(found("森", 1).size(), 1u);
    EXPECT_EQ(found("森の中", 1).size(), 1u);
}

TEST_F(FullText, TheIndexFollowsThePagesAndTheirTranslations) {
    // Translations that arrive later reach every kept text they belong to.
    EXPECT_TRUE(found("鶴").empty());
    library.index_translations({{for_mt(flies[0].items[3].text), "鶴が鳴きながら高く飛んでいた"}, {"никому", "誰にも"}});
    EXPECT_EQ(found("鶴"), (std::vector<std::string>{"ПРОЛІТА́ТИ 1|【鶴】が鳴きながら高く飛んでいた"}));

    // A page kept anew brings its own texts, the old ones go.
    keep("ліса", fence, {def_ja(fence[0], 0, "編み垣")});
    EXPECT_TRUE(found("垣根").empty());
    EXPECT_EQ(found("編み垣").size(), 1u);
    EXPECT_EQ(library.pages_to_index(), 0u);

    // A page kept without its texts waits for the indexer.
    library.store_page({"рука", "http://site/", "<p>x</p>", T0});
    EXPECT_EQ(library.pages_to_index(), 1u);

    // An evicted page leaves the index.
    TempDir other;
    Library small(other.file("library.sqlite"), 1);
    const std::vector<IndexText> texts = index_texts(fence);
    small.store_page({"ліса", "http://site/", "<p>ліса</p>", T0}, &texts);
    EXPECT_TRUE(small.find("хворосту").empty());
    EXPECT_TRUE(small.indexed_texts("ліса").empty());
}

}  // namespace
}  // namespace tarvel
