// Search in what was read, on a library of 10,000 kept articles made from
// the fixture pages (each with a headword of its own, a generated word in
// its first sense, and generated Japanese for every text sent for
// translation): building the index, keeping pages one at a time with their
// texts (target: at most 2 ms an article), a Ukrainian query, Japanese
// queries of four characters and of one (target: 30 ms each), and
// migrating a first-version history of 10,000 words.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/fulltext.h"
#include "app/library.h"
#include "common/files.h"
#include "common/raw_sqlite.h"
#include "parse/page.h"
#include "text/unicode.h"
#include "translate/cache.h"
#include "view/view.h"

namespace {

using namespace tarvel;

constexpr int ARTICLES = 10000;
const Clock::time_point T0 = Clock::time_point(std::chrono::seconds(1'700'000'000));

// A deterministic stream of numbers.
struct Lcg {
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

const char* const SYLLABLES[] = {"БА", "ВЕ", "ГІ", "ДО", "ЖУ", "ЗА", "КИ", "ЛО", "МИ", "НО", "ПУ", "РА", "СИ", "ТУ",
                                 "ФА", "ХО", "ЦІ", "ЧУ", "ШО", "ЯР"};

// A headword no other article has: syllables from the number.
std::string generated_word(int n) {
    std::string word;
    for (int i = 0; i < 4; ++i, n /= 20) word += SYLLABLES[n % 20];
    return word;
}

// Japanese text from a vocabulary of 4,000 words whose frequencies fall
// off as in real text (the k-th word about 1/k as often as the first): most
// are made of characters drawn from a pool of common ones, a few are real
// words at chosen ranks, so that queries hit a known share of the texts.
class JapaneseText {
public:
    JapaneseText() {
        static constexpr std::u32string_view POOL =
            U"のをにがはでともへやかなるいうしたてすれ日人年大中出本時行見月分後前生間上東来学気手"
            U"自方地国心事者会長子目定山田金話道新高水家明光空鳥村川花風夜星声窓言葉意味動作状様森"
            U"強印象流古静春秋冬夏赤青白黒小思出歩開咲輝吹季節表現力説得与感情深広近遠早速重軽";
        Lcg lcg{12345};
        for (int k = 0; k < 4000; ++k) {
            std::u32string word;
            const std::uint32_t length = 1 + lcg.next() % 3;
            for (std::uint32_t i = 0; i < length; ++i) word += POOL[lcg.next() % POOL.size()];
            words_.push_back(text::encode(word));
        }
        words_[150] = "森";
        words_[300] = "手のひら";
        words_[40] = "強い印象";
        double total = 0;
        for (int k = 0; k < 4000; ++k) cumulative_.push_back(total += 1.0 / (k + 1));
    }

    // A sentence of 4 to 11 words.
    std::string sentence(Lcg& lcg) const {
        std::string out;
        const std::uint32_t count = 4 + lcg.next() % 8;
        for (std::uint32_t i = 0; i < count; ++i) {
            const double at = cumulative_.back() * (lcg.next() % 1000000) / 1000000.0;
            const auto k = std::lower_bound(cumulative_.begin(), cumulative_.end(), at) - cumulative_.begin();
            out += words_[static_cast<std::size_t>(k)];
        }
        return out + "。";
    }

private:
    std::vector<std::string> words_;
    std::vector<double> cumulative_;
};

const JapaneseText& japanese() {
    static const JapaneseText text;
    return text;
}

std::string generated_japanese(Lcg& lcg) { return japanese().sentence(lcg); }

// The fixture pages' articles, each with its page's word.
struct Base {
    std::string word;
    std::string html;
    Article article;
};

std::vector<Base> bases() {
    std::vector<Base> out;
    for (const auto& [file, word] : std::vector<std::pair<std::string, std::string>>{
             {"dolonia.html", "долоня"}, {"gidnyi.html", "гідний"}, {"lisa.html", "ліса"},
             {"prolitaty.html", "пролітати"}, {"yaskravyi.html", "яскравий"}}) {
        std::string html = testing::fixture_page(file);
        for (Article& a : read_page(html, word).articles) out.push_back({word, html, std::move(a)});
    }
    return out;
}

// Article `n` of the library: a fixture article under a headword of its
// own, with the generated word in its first sense, and its texts with
// generated Japanese.
std::pair<std::string, std::vector<IndexText>> article(const std::vector<Base>& from, int n) {
    Article a = from[static_cast<std::size_t>(n) % from.size()].article;
    const std::string word = generated_word(n);
    a.head = word;
    for (Item& item : a.items) {
        if (item.kind == ItemKind::Def && !item.text.empty()) {
            item.text = word + " " + item.text;
            break;
        }
    }
    Lcg lcg{static_cast<std::uint32_t>(n) * 2654435761u};
    TranslationMap known;
    for (const IndexText& t : index_texts({a})) {
        if (!t.mt.empty()) known.emplace(t.mt, generated_japanese(lcg));
    }
    return {text::to_lower(word), index_texts({a}, known)};
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

using Articles = std::vector<std::pair<std::string, std::vector<IndexText>>>;

// The first `count` articles of the library, made before anything is timed.
Articles make_articles(int count) {
    const std::vector<Base> from = bases();
    Articles out;
    out.reserve(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) out.push_back(article(from, n));
    return out;
}

// Keeps the articles, each a page of its own, with their texts or without.
void keep_articles(Library& library, const Articles& articles, bool indexed, const PageKnowledge* known = nullptr) {
    for (const auto& [word, texts] : articles) {
        library.store_page({word, "http://site/", "<p>" + word + "</p>", T0}, indexed ? &texts : nullptr, known);
    }
}

// The word forms a search keeps with a noun's page (its table and headword),
// as the search hands them over, read from the articles it already has.
PageKnowledge noun_forms() {
    const std::string html =
        testing::read_file((std::filesystem::path(TARVEL_TEST_DATA) / "pages" / "dolonia.html").string());
    const PageResult page = read_page(html, "долоня");
    return page_knowledge(page.articles, page.paradigms);
}

testing::TempDir& big_library_dir() {
    static testing::TempDir dir;
    return dir;
}

// One library of 10,000 indexed articles for the queries, made once.
Library& big_library() {
    static Library library(big_library_dir().file("library.sqlite"), std::int64_t{1} << 40);
    static bool filled = [] {
        keep_articles(library, make_articles(ARTICLES), true);
        // The queries are timed, not indexing the texts that wait.
        library.index_waiting_texts();
        return true;
    }();
    (void)filled;
    return library;
}

// Building the index of 10,000 kept articles, as a library's pages are
// indexed when it is first opened: many pages a transaction (the articles
// come ready-made, so no page is parsed here).
void BM_IndexBuildPerArticle(benchmark::State& state) {
    const Articles articles = make_articles(ARTICLES);
    for (auto _ : state) {
        state.PauseTiming();
        testing::TempDir dir;
        Library library(dir.file("library.sqlite"), std::int64_t{1} << 40);
        keep_articles(library, articles, false);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpu = std::clock();
        std::size_t n = 0;
        for (std::vector<PageToIndex> pages; !(pages = library.next_pages_to_index(INDEX_BATCH)).empty();) {
            for (PageToIndex& page : pages) page.texts = articles[static_cast<std::size_t>(n++)].second;
            library.index_pages(pages);
        }
        state.counters["ms_per_article"] = ms_since(start) / ARTICLES;
        state.counters["cpu_ms_per_article"] =
            1000.0 * static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC / ARTICLES;
        if (n != ARTICLES || library.pages_to_index() != 0) state.SkipWithError("not every article was indexed");
    }
}
BENCHMARK(BM_IndexBuildPerArticle)->Iterations(1)->Unit(benchmark::kSecond);

// Keeping 10,000 articles one at a time with their texts indexed, each in
// its own transaction as a search keeps its page, with a noun's word forms
// for the reader; the same without the forms; and without the index.
void BM_KeepWithIndexPerArticle(benchmark::State& state) {
    const bool indexed = state.range(0) != 0;
    const bool with_forms = state.range(1) != 0;
    const PageKnowledge forms = noun_forms();
    const Articles articles = make_articles(ARTICLES);
    std::size_t texts = 0;
    for (const auto& a : articles) texts += a.second.size();
    for (auto _ : state) {
        testing::TempDir dir;
        Library library(dir.file("library.sqlite"), std::int64_t{1} << 40);
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpu = std::clock();
        keep_articles(library, articles, indexed, with_forms ? &forms : nullptr);
        state.counters["forms_per_article"] = with_forms ? static_cast<double>(forms.forms.size()) : 0.0;
        state.counters["ms_per_article"] = ms_since(start) / ARTICLES;
        state.counters["cpu_ms_per_article"] =
            1000.0 * static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC / ARTICLES;
        state.counters["texts_per_article"] = static_cast<double>(texts) / ARTICLES;
        // The texts kept wait to be indexed together: what that costs later.
        const auto later = std::chrono::steady_clock::now();
        const std::clock_t later_cpu = std::clock();
        library.index_waiting_texts();
        state.counters["then_indexed_ms_per_article"] = ms_since(later) / ARTICLES;
        state.counters["then_indexed_cpu_ms_per_article"] =
            1000.0 * static_cast<double>(std::clock() - later_cpu) / CLOCKS_PER_SEC / ARTICLES;
    }
}
BENCHMARK(BM_KeepWithIndexPerArticle)
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->ArgNames({"indexed", "forms"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// A library of old pages indexed on its first open: every page read from
// its compressed HTML and parsed, its translations from the cache.
void BM_IndexKeptPagesPerArticle(benchmark::State& state) {
    constexpr int PAGES = 1000;
    const std::vector<Base> from = bases();
    for (auto _ : state) {
        testing::TempDir dir;
        TranslationCache cache;
        Lcg lcg{7};
        for (const Base& b : from) {
            for (const IndexText& t : index_texts({b.article})) {
                if (!t.mt.empty()) cache.insert(t.mt, generated_japanese(lcg));
            }
        }
        write_cache_file(cache, dir.file("cache.json"));
        Translator translator({}, dir.file("cache.json"));
        Library library(dir.file("library.sqlite"), std::int64_t{1} << 40);
        for (int n = 0; n < PAGES; ++n) {
            const Base& b = from[static_cast<std::size_t>(n) % from.size()];
            // Kept under its own word, the page reads as the word's.
            library.store_page({n < static_cast<int>(from.size()) ? b.word : b.word + std::to_string(n),
                                "http://site/", b.html, T0});
        }
        const std::size_t pages = library.pages_to_index();
        const auto start = std::chrono::steady_clock::now();
        index_kept_pages(library, translator);
        state.counters["ms_per_page"] = ms_since(start) / static_cast<double>(pages);
        if (library.find("森").empty() || library.indexed_texts(from.back().word + "999").empty()) {
            state.SkipWithError("the pages were not indexed");
        }
    }
}
BENCHMARK(BM_IndexKeptPagesPerArticle)->Iterations(1)->Unit(benchmark::kSecond);

void find_once(benchmark::State& state, const char* query) {
    Library& library = big_library();
    std::size_t found = 0;
    for (auto _ : state) {
        found = library.find(query, 20).size();
        benchmark::DoNotOptimize(found);
    }
    if (found == 0) state.SkipWithError("nothing found");
    state.counters["results"] = static_cast<double>(found);
    state.counters["articles_matching"] = static_cast<double>(library.find(query, 0).size());
}

// A word of many articles (one in five) and one of a single article; in
// Japanese words of four characters, rarer and more common, and single
// characters, one of a kanji and one of the commonest particle.
void BM_FindUkrainianCommon(benchmark::State& state) { find_once(state, "світло"); }
void BM_FindUkrainianRare(benchmark::State& state) { find_once(state, "жузагіба"); }
void BM_FindJapanese4(benchmark::State& state) { find_once(state, "手のひら"); }
void BM_FindJapanese4Common(benchmark::State& state) { find_once(state, "強い印象"); }
void BM_FindJapanese1(benchmark::State& state) { find_once(state, "森"); }
void BM_FindJapanese1Common(benchmark::State& state) { find_once(state, "の"); }
BENCHMARK(BM_FindUkrainianCommon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindUkrainianRare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindJapanese4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindJapanese4Common)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindJapanese1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindJapanese1Common)->Unit(benchmark::kMillisecond);

// The library of 10,000 indexed articles as the second version left it,
// brought to the third on its first open: its translations indexed by
// character.
void BM_UpgradeSecondVersion10000Articles(benchmark::State& state) {
    big_library().find("森");
    testing::TempDir dir;
    const std::string second = dir.file("second.sqlite");
    {
        sqlite3* db = nullptr;
        sqlite3_open(big_library_dir().file("library.sqlite").c_str(), &db);
        detail::add_character_tokenizer(db);
        const std::string copy = "VACUUM INTO '" + second + "'";
        sqlite3_exec(db, copy.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        sqlite3_open(second.c_str(), &db);
        detail::add_character_tokenizer(db);
        const int rc = sqlite3_exec(db,
                                    "DROP TABLE page_ja_chars; DROP TABLE page_texts_waiting;"
                                    " DROP INDEX page_ja_by_rank; PRAGMA user_version = 2;",
                                    nullptr, nullptr, nullptr);
        sqlite3_close(db);
        if (rc != SQLITE_OK) state.SkipWithError("no second-version file");
    }
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = dir.file("library.sqlite");
        for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(path + end);
        std::filesystem::copy_file(second, path);
        state.ResumeTiming();
        const std::clock_t cpu = std::clock();
        Library library(path, std::int64_t{1} << 40);
        state.counters["cpu_ms"] = 1000.0 * static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
        if (library.find("森").empty()) state.SkipWithError("nothing found after the upgrade");
    }
}
BENCHMARK(BM_UpgradeSecondVersion10000Articles)->Iterations(1)->Unit(benchmark::kMillisecond);

// A first-version file of 10,000 words, a third of them typed forms whose
// page is kept under their headword, then brought to the second version.
void BM_Migrate10000Words(benchmark::State& state) {
    testing::TempDir dir;
    const std::string old_file = dir.file("old.sqlite");
    {
        std::string sql = std::string(testing::FIRST_SCHEMA) + "BEGIN;";
        for (int n = 0; n < 10000; ++n) {
            const std::string word = text::to_lower(generated_word(n));
            const bool typed = n % 3 == 0;
            const std::string key = typed ? word + "ю" : word;
            const std::string us = std::to_string(1'700'000'000'000'000 + n * 1'000'000LL);
            sql += "INSERT INTO words VALUES ('" + key + "', 2, " + us + ", " + us + ", 1, '" + generated_word(n) +
                   "');";
            sql += "INSERT INTO searches(word, time_us, found, headwords) VALUES ('" + key + "', " + us + ", 1, '');";
            sql += "INSERT INTO searches(word, time_us, found, headwords) VALUES ('" + key + "', " + us + ", 1, '');";
            if (n % 2 == 0) {
                sql += "INSERT INTO pages VALUES ('" + word + "', 'u', " + us + ", " + us + ", 4, x'00');";
            }
        }
        testing::exec_sql(old_file, sql + "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);");
    }
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = dir.file("library.sqlite");
        for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(path + end);
        std::filesystem::copy_file(old_file, path);
        state.ResumeTiming();
        Library library(path);
        benchmark::DoNotOptimize(library.schema_version());
    }
    Library library(dir.file("library.sqlite"));
    state.counters["words_after"] = static_cast<double>(library.history(HistoryOrder::Recent).size());
}
BENCHMARK(BM_Migrate10000Words)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
