// A library of the first version, made by hand as that version made it,
// opened by this one: its words by dictionary form in one transaction, its
// pages indexed afterwards, resumably.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/fulltext.h"
#include "app/library.h"
#include "app/reader_library.h"
#include "common/files.h"
#include "common/raw_sqlite.h"
#include "common/times.h"
#include "text/cancel.h"

namespace tarvel {
namespace {

using testing::compressed_blob;
using testing::exec_sql;
using testing::fixture_page;
using testing::query_text;
using testing::TempDir;

constexpr std::int64_t T0_US = 1'700'000'000'000'000;
constexpr std::int64_t MINUTE_US = 60'000'000;
using testing::T0;

std::string rows_of(const std::vector<HistoryEntry>& entries) {
    std::string out;
    for (const HistoryEntry& e : entries) {
        out += e.word + ":" + std::to_string(e.count) + " [";
        for (const TypedForm& f : e.forms) out += f.form + ":" + std::to_string(f.count) + " ";
        out += "]\n";
    }
    return out;
}

// A first-version file: words recorded as typed, pages kept under the word
// searched (a dictionary form's under that form), `extra` SQL last.
void make_first_version(const std::string& path, const std::string& extra = "") {
    auto us = [](int minute) { return std::to_string(T0_US + minute * MINUTE_US); };
    std::string sql = testing::FIRST_SCHEMA;
    struct Word {
        const char* word;
        int count, first, last;
        bool found;
        const char* headwords;
    };
    const Word words[] = {
        // Typed forms whose kept page names another headword.
        {"пролітає", 2, 0, 6, true, "ПРОЛІТА́ТИ"},
        {"косою", 1, 3, 3, true, "КОСА́¹\nКОСА́²"},
        // The headword's own row, and one that is its own headword.
        {"пролітати", 1, 2, 4, false, ""},
        {"ліса", 2, 1, 7, true, "ЛІ́СА"},
        // Found, but without a kept page; and not found.
        {"рукою", 1, 5, 5, true, "РУКА́"},
        {"неслово", 2, 8, 9, false, ""},
    };
    for (const Word& w : words) {
        sql += "INSERT INTO words VALUES ('" + std::string(w.word) + "', " + std::to_string(w.count) + ", " +
               us(w.first) + ", " + us(w.last) + ", " + (w.found ? "1" : "0") + ", '" + w.headwords + "');";
        for (int i = 0; i < w.count; ++i) {
            sql += "INSERT INTO searches(word, time_us, found, headwords) VALUES ('" + std::string(w.word) + "', " +
                   us(i == 0 ? w.first : w.last) + ", " + (w.found ? "1" : "0") + ", '" + w.headwords + "');";
        }
    }
    const std::pair<const char*, const char*> pages[] = {
        {"пролітати", "prolitaty.html"}, {"косою", "lisa.html"}, {"ліса", "lisa.html"}};
    for (const auto& [word, file] : pages) {
        const std::string html = fixture_page(file);
        sql += "INSERT INTO pages VALUES ('" + std::string(word) + "', 'http://site/', " + us(0) + ", " + us(0) +
               ", " + std::to_string(html.size()) + ", " + compressed_blob(html) + ");";
    }
    exec_sql(path, sql + extra);
}

TEST(Migration, TypedFormsGoIntoTheirHeadwordsRowsInOneStep) {
    TempDir dir;
    const std::string path = dir.file("library.sqlite");
    // Another part of the program may have added a table of its own.
    make_first_version(path, "CREATE TABLE IF NOT EXISTS waiting_notes(id INTEGER PRIMARY KEY, note TEXT);"
                             "INSERT INTO waiting_notes(note) VALUES ('kept');");

    Library library(path);
    EXPECT_FALSE(library.read_only());
    EXPECT_EQ(library.schema_version(), Library::SCHEMA_VERSION);
    EXPECT_EQ(rows_of(library.history(HistoryOrder::Count)),
              "пролітати:3 [пролітає:2 пролітати:1 ]\n"
              "неслово:2 [неслово:2 ]\n"
              "ліса:2 [ліса:2 ]\n"
              "рукою:1 [рукою:1 ]\n"
              "коса:1 [косою:1 ]\n");
    const HistoryEntry flies = library.history(HistoryOrder::Count).at(0);
    // The dates of both, and the outcome of the latest.
    EXPECT_EQ(flies.first, T0);
    EXPECT_EQ(flies.last, T0 + std::chrono::minutes(6));
    EXPECT_TRUE(flies.found);
    EXPECT_EQ(flies.headwords, (std::vector<std::string>{"ПРОЛІТА́ТИ"}));
    // Every search follows its word and keeps its spelling.
    EXPECT_EQ(query_text(path, "SELECT COUNT(*) FROM searches WHERE word = 'пролітати' AND typed = 'пролітає'"),
              "2");
    EXPECT_EQ(query_text(path, "SELECT COUNT(*) FROM searches WHERE word = 'пролітає'"), "0");
    EXPECT_EQ(query_text(path, "SELECT note FROM waiting_notes"), "kept");

    // New searches count as this version counts them.
    library.record_search({"пролітати", T0 + std::chrono::minutes(10), true, {"ПРОЛІТА́ТИ"}, "пролітає"});
    EXPECT_EQ(library.history(HistoryOrder::Recent).at(0).forms,
              (std::vector<TypedForm>{{"пролітає", 3}, {"пролітати", 1}}));

    // Opened again, nothing is migrated twice.
    Library again(path);
    EXPECT_EQ(again.history(HistoryOrder::Count).at(0).count, 4);
}

TEST(Migration, AThirdVersionFileLearnsTheFormsOfItsKeptPages) {
    TempDir dir;
    const std::string path = dir.file("library.sqlite");
    make_first_version(path);
    { Library made(path); }
    exec_sql(path,
             "DROP TABLE page_forms; DROP TABLE page_senses; DROP TABLE known_words; DROP TABLE texts;"
             "PRAGMA user_version = 3;");

    Library library(path);
    EXPECT_EQ(library.schema_version(), Library::SCHEMA_VERSION);
    ReaderLibrary reader(library);
    // Two pages hold the same table: the form is read once.
    const auto readings = reader.readings({"лісою", "пролітає", "рукою"});
    EXPECT_EQ(readings.at("лісою"), (std::vector<FormReading>{{"ліса", "лі\u0301сою"}}));
    EXPECT_EQ(readings.at("пролітає"), (std::vector<FormReading>{{"пролітати", ""}, {"пролітати", ""}}));
    EXPECT_EQ(readings.count("рукою"), 1u);  // a typed form of the history
    EXPECT_EQ(reader.first_senses({"ліса"}).at("ліса"), "Огорожа, сплетена з хворосту.");
    EXPECT_GT(reader.add_text("Ліс"), 0);
}

TEST(Migration, AFailureLeavesTheFileAsItWas) {
    TempDir dir;
    const std::string path = dir.file("library.sqlite");
    // A table in the way of the new schema stops the migration half-way.
    make_first_version(path, "CREATE TABLE forms(x);");
    EXPECT_THROW(Library{path}, LibraryError);
    EXPECT_EQ(query_text(path, "PRAGMA user_version"), "1");
    EXPECT_EQ(query_text(path, "SELECT COUNT(*) FROM pragma_table_info('searches') WHERE name = 'typed'"), "0");
    EXPECT_EQ(query_text(path, "SELECT COUNT(*) FROM words"), "6");
}

TEST(Migration, KeptPagesAreIndexedAfterwardsAndAStoppedRunGoesOn) {
    TempDir dir;
    const std::string path = dir.file("library.sqlite");
    make_first_version(path);
    Library library(path);
    EXPECT_EQ(library.pages_to_index(), 3u);
    EXPECT_TRUE(library.find("густа").empty());

    Translator translator({}, dir.file("cache.json"));
    std::stop_source stop;
    std::vector<std::pair<std::size_t, std::size_t>> told;
    // One page a transaction: stopped after the first, one is done.
    EXPECT_THROW(index_kept_pages(library, translator,
                                  [&](std::size_t done, std::size_t total) {
                                      told.emplace_back(done, total);
                                      stop.request_stop();
                                  },
                                  stop.get_token(), 1),
                 Cancelled);
    EXPECT_EQ(told, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}}));
    EXPECT_EQ(library.pages_to_index(), 2u);

    told.clear();
    // Many pages a transaction by default: progress after each batch.
    EXPECT_EQ(index_kept_pages(library, translator, [&](std::size_t done, std::size_t total) {
                  told.emplace_back(done, total);
              }),
              2u);
    EXPECT_EQ(told, (std::vector<std::pair<std::size_t, std::size_t>>{{2, 2}}));
    EXPECT_EQ(library.pages_to_index(), 0u);
    EXPECT_EQ(index_kept_pages(library, translator), 0u);
    EXPECT_FALSE(library.indexed_texts("пролітати").empty());
    EXPECT_FALSE(library.find("пролітати").empty());
}

// The second version's triggers: every text indexed as it is kept.
constexpr const char* SECOND_VERSION =
    "DROP TABLE page_ja_chars; DROP TABLE page_texts_waiting; DROP INDEX page_ja_by_rank;"
    "DROP TRIGGER page_texts_added; DROP TRIGGER page_texts_removed; DROP TRIGGER page_ja_added;"
    "DROP TRIGGER page_ja_removed; DROP TRIGGER page_ja_changed;"
    "CREATE TRIGGER page_texts_added AFTER INSERT ON page_texts BEGIN"
    " INSERT INTO page_texts_uk(rowid, uk) VALUES (new.id, new.uk); END;"
    "CREATE TRIGGER page_texts_removed AFTER DELETE ON page_texts BEGIN"
    " INSERT INTO page_texts_uk(page_texts_uk, rowid, uk) VALUES ('delete', old.id, old.uk);"
    " DELETE FROM page_ja WHERE id = old.id; END;"
    "CREATE TRIGGER page_ja_added AFTER INSERT ON page_ja BEGIN"
    " INSERT INTO page_texts_ja(rowid, ja) VALUES (new.id, new.ja); END;"
    "CREATE TRIGGER page_ja_removed AFTER DELETE ON page_ja BEGIN"
    " INSERT INTO page_texts_ja(page_texts_ja, rowid, ja) VALUES ('delete', old.id, old.ja); END;"
    "CREATE TRIGGER page_ja_changed AFTER UPDATE OF ja ON page_ja BEGIN"
    " INSERT INTO page_texts_ja(page_texts_ja, rowid, ja) VALUES ('delete', old.id, old.ja);"
    " INSERT INTO page_texts_ja(rowid, ja) VALUES (new.id, new.ja); END;"
    "PRAGMA user_version = 2;";

// A file of this version made one of the second, as that version left it.
void make_second_version(const std::string& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(detail::add_character_tokenizer(db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, SECOND_VERSION, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// What every query finds, as text.
std::string found(Library& library) {
    std::string out;
    for (const char* query : {"ліса", "пролітати", "森", "垣根", "森の中", "の", "手"}) {
        for (const FindHit& hit : library.find(query, 0)) {
            out += std::string(query) + ": " + hit.word + " " + hit.headword + " " + hit.sense + " " +
                   marked_snippet(hit.snippet) + "\n";
        }
    }
    return out;
}

TEST(Migration, ASecondVersionFileLosesNothingAndFindsAsBefore) {
    TempDir dir;
    const std::string path = dir.file("library.sqlite");
    make_first_version(path);
    std::string history, texts, before;
    {
        Library library(path);
        Translator translator({}, dir.file("cache.json"));
        index_kept_pages(library, translator);
        std::unordered_map<std::string, std::string> ja;
        const char* const translations[] = {"森の中の垣根", "手の垣根", "森", "飛ぶ鳥"};
        std::size_t n = 0;
        for (const char* word : {"ліса", "пролітати"}) {
            for (const IndexText& t : library.indexed_texts(word)) {
                if (!t.mt.empty() && n < 4) ja.emplace(t.mt, translations[n++]);
            }
        }
        library.index_translations(ja);
        library.star("ліса");
        history = rows_of(library.history(HistoryOrder::Count));
        for (const char* word : {"ліса", "пролітати", "косою"}) {
            texts += std::to_string(library.indexed_texts(word).size());
        }
        before = found(library);
    }
    ASSERT_NE(before.find("森: "), std::string::npos) << before;
    make_second_version(path);
    ASSERT_EQ(query_text(path, "PRAGMA user_version"), "2");

    Library library(path);
    EXPECT_EQ(library.schema_version(), Library::SCHEMA_VERSION);
    EXPECT_EQ(rows_of(library.history(HistoryOrder::Count)), history);
    EXPECT_TRUE(library.starred("ліса"));
    std::string after;
    for (const char* word : {"ліса", "пролітати", "косою"}) after += std::to_string(library.indexed_texts(word).size());
    EXPECT_EQ(after, texts);
    EXPECT_EQ(found(library), before);
    // Pages kept from now on are found with the rest.
    library.store_page({"долоня", "http://site/", fixture_page("dolonia.html"), T0});
    Translator translator({}, dir.file("cache.json"));
    EXPECT_EQ(index_kept_pages(library, translator), 1u);
    EXPECT_FALSE(library.find("долоні").empty());
}

}  // namespace
}  // namespace tarvel
