// Search in what was read: the texts a page's articles give the index, and
// what queries in Ukrainian and in Japanese find in a library of kept pages.
#include "app/fulltext.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/raw_sqlite.h"
#include "common/times.h"
#include "parse/page.h"
#include "text/unicode.h"
#include "view/view.h"

namespace tarvel {
namespace {

using testing::fixture_page;
using testing::TempDir;

using testing::T0;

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

std::string repeated(std::string_view text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// FTS5's own check of each index against the texts it indexes.
void check_indexes(const std::string& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(detail::add_character_tokenizer(db), SQLITE_OK);
    for (const char* check : {"INSERT INTO page_texts_uk(page_texts_uk, rank) VALUES ('integrity-check', 1)",
                              "INSERT INTO page_texts_ja(page_texts_ja, rank) VALUES ('integrity-check', 1)",
                              "INSERT INTO page_ja_chars(page_ja_chars, rank) VALUES ('integrity-check', 1)"}) {
        EXPECT_EQ(sqlite3_exec(db, check, nullptr, nullptr, nullptr), SQLITE_OK) << check << ": " << sqlite3_errmsg(db);
    }
    sqlite3_close(db);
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

TEST(FindQuery, ALongQueryIsCutAfterCleaning) {
    const struct {
        std::string query;
        std::size_t characters;
        bool cut;
    } cases[] = {
        {"ліса", 4, false},
        // Stress marks and repeated spaces go before counting.
        {repeated("лі\u0301са  ", 40), 199, false},
        {repeated("а", 200), 200, false},
        {repeated("а", 201), 200, true},
        // A Ukrainian query loses the word the cut would split.
        {repeated("слово ", 40), 197, true},
        {repeated("森", 250), 200, true},
        {"森" + repeated(" ", 300) + "林", 1, true},
    };
    for (const auto& c : cases) {
        const FindQuery q = find_query(c.query);
        EXPECT_EQ(text::length(q.text), c.characters) << c.query;
        EXPECT_EQ(q.cut, c.cut) << c.query;
    }
    EXPECT_TRUE(find_query(repeated("слово ", 40)).text.ends_with(" слово"));
}

TEST_F(FullText, ALongQuerySearchesItsStartAndSaysSo) {
    // The words past the cut no longer have to occur.
    FindResult r = library.find_texts(repeated("хворосту ", 30) + "абракадабра");
    EXPECT_TRUE(r.query_cut);
    ASSERT_EQ(r.hits.size(), 1u);
    EXPECT_EQ(r.hits[0].headword, "ЛІ́СА");
    r = library.find_texts("手のひら" + repeated(" ", 300) + "存在しない");
    EXPECT_TRUE(r.query_cut);
    ASSERT_EQ(r.hits.size(), 1u);
    EXPECT_EQ(r.hits[0].headword, "ДОЛО́НЯ");
    // A megabyte of a word that occurs is no more work than its start.
    r = library.find_texts(repeated("ліса ", 200'000), 0);
    EXPECT_TRUE(r.query_cut);
    EXPECT_EQ(r.hits.size(), 1u);
    r = library.find_texts(repeated("森", 1'000'000), 0);
    EXPECT_TRUE(r.query_cut);
    EXPECT_TRUE(r.hits.empty());
    EXPECT_FALSE(library.find_texts("ліса").query_cut);
}

TEST_F(FullText, TextsKeptTogetherAreIndexedTogetherAndRightly) {
    // Kept again while its texts wait, and kept again once they are indexed.
    keep("ліса", fence, {def_ja(fence[0], 0, "編み垣")});
    EXPECT_EQ(found("編"), (std::vector<std::string>{"ЛІ́СА |【編】み垣"}));
    keep("ліса", fence, {def_ja(fence[0], 0, "枝の垣")});
    library.index_translations({{sense_for_mt(fence[0].items[3].text), "森の柵"}});
    EXPECT_TRUE(found("編").empty());
    EXPECT_EQ(found("枝"), (std::vector<std::string>{"ЛІ́СА |【枝】の垣"}));
    EXPECT_EQ(found("森の柵"), (std::vector<std::string>{"ЛІ́СА |【森の柵】"}));
    // Many pages kept together, each found by its own word.
    for (int n = 0; n < 60; ++n) {
        keep("ліса" + std::to_string(n), fence, {def_ja(fence[0], 0, "垣" + std::to_string(n))});
    }
    EXPECT_EQ(found("垣59", 0).size(), 1u);
    EXPECT_EQ(found("ліса", 0).size(), 61u);
    EXPECT_EQ(found("柴", 0).size(), 0u);
    EXPECT_EQ(testing::query_text(dir.file("library.sqlite"), "SELECT COUNT(*) FROM page_texts_waiting"), "0");
    check_indexes(dir.file("library.sqlite"));

    // Evicted while waiting, its texts go without a trace.
    TempDir other;
    {
        Library small(other.file("library.sqlite"), 1);
        const std::vector<IndexText> texts = index_texts(fence, {def_ja(fence[0], 0, "垣根")});
        small.store_page({"ліса", "http://site/", "<p>ліса</p>", T0}, &texts);
        small.store_page({"рука", "http://site/", "<p>рука</p>", T0}, &texts);
        EXPECT_TRUE(small.find("垣").empty());
    }
    check_indexes(other.file("library.sqlite"));
}

TEST_F(FullText, ShortQueriesOfCommonAndRareCharacters) {
    // Enough translations holding "の" to list them in order rather than sort them.
    for (int n = 0; n < 300; ++n) {
        keep("сторінка" + std::to_string(n), fence,
             {def_ja(fence[0], 0, repeated("の", 1 + n % 7) + (n % 50 == 0 ? "稀" : "")),
              ex_ja(fence[0], 4, "例の文" + std::to_string(n)),
              def_ja(fence[0], 3, repeated("の", 3 + n % 5) + "柵" + repeated("の", n % 11))});
    }
    const std::vector<FindHit> common = library.find("の", 12);
    ASSERT_EQ(common.size(), 12u);
    // Senses first, the shortest first, the newest first among equals.
    EXPECT_EQ(marked_snippet(common[0].snippet), "【の】");
    EXPECT_EQ(common[0].word, "сторінка294");
    EXPECT_EQ(common[1].word, "сторінка287");
    // Listed in order or gathered and sorted, the same articles come first.
    const std::vector<FindHit> all = library.find("の", 0);
    ASSERT_GE(all.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(all[i].word, common[i].word) << i;
    EXPECT_EQ(marked_snippet(library.find("稀", 1).at(0).snippet), "の【稀】");
    EXPECT_EQ(library.find("稀", 0).size(), 6u);
    EXPECT_EQ(library.find("文", 0).size(), 301u);  // and "文章" of a kept example
    // Two characters: both must be there, and side by side.
    EXPECT_EQ(library.find("の柵", 0).size(), 301u);
    EXPECT_EQ(library.find("柵の", 0).size(), 272u);
}

}  // namespace
}  // namespace tarvel
