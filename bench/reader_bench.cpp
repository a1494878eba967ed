// The reader of whole texts: a text of 10,000 running words split and
// resolved (each distinct form's dictionary forms from the library and the
// Hunspell stems, its marks and the text's word list) against a library of
// 1,000 kept pages, with the system's Ukrainian dictionary loaded. Target:
// within 150 ms. The text is drawn from the words of the fixture pages and
// the dictionary, the frequent ones often, as in running prose.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/reader.h"
#include "common/files.h"
#include "parse/page.h"
#include "text/word.h"

namespace {

using namespace tarvel;

const std::string DICTIONARY = "/usr/share/hunspell";
const char* const PAGES[] = {"lisa.html",      "kosa.html",      "dolonia.html", "gidnyi.html",
                             "prolitaty.html", "yaskravyi.html", "vidbir.html"};
constexpr std::size_t KEPT_PAGES = 1000;
constexpr std::size_t RUNNING_WORDS = 10000;

std::string page_text(const char* name) {
    return testing::read_file((std::filesystem::path(TARVEL_TEST_DATA) / "pages" / name).string());
}

// Every word the fixture pages hold, and 3,000 of the dictionary's words
// spread over it (as many distinct forms as a text of this length has), each once.
std::vector<std::string> vocabulary() {
    std::vector<std::string> words;
    for (const char* page : PAGES) {
        for (const text::TextWord& w : text::split_text(page_text(page))) words.push_back(w.text);
    }
    const std::string dic = testing::read_file(DICTIONARY + "/uk_UA.dic");
    const std::vector<text::TextWord> entries = text::split_text(dic);
    for (std::size_t i = 0; i < entries.size() && i / 100 < 3000; i += 100) words.push_back(entries[i].text);
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

// RUNNING_WORDS words, the first of the vocabulary's shuffled order the most frequent (Zipf's law).
std::string running_text() {
    std::vector<std::string> words = vocabulary();
    std::mt19937 random(42);
    std::shuffle(words.begin(), words.end(), random);
    std::vector<double> weights(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) weights[i] = 1.0 / static_cast<double>(i + 1);
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    std::string text;
    for (std::size_t i = 0; i < RUNNING_WORDS; ++i) {
        text += words[pick(random)];
        text += i % 12 == 11 ? ".\n" : " ";
    }
    return text;
}

struct Setup {
    testing::TempDir dir;
    std::unique_ptr<Library> library;
    std::unique_ptr<HunspellForms> forms;
    std::string text = running_text();
    std::size_t distinct = 0;

    Setup() {
        library = std::make_unique<Library>(dir.file("library.sqlite"));
        // The fixture pages kept under a thousand words: their forms many times over.
        std::vector<std::string> pages;
        for (const char* page : PAGES) pages.push_back(page_text(page));
        for (std::size_t i = 0; i < KEPT_PAGES; ++i) {
            library->store_page({"слово" + std::to_string(i), "http://site/", pages[i % pages.size()], {}});
        }
        forms = std::make_unique<HunspellForms>(DICTIONARY + "/uk_UA.aff", DICTIONARY + "/uk_UA.dic");
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_ReadText(benchmark::State& state) {
    if (!std::filesystem::exists(DICTIONARY + "/uk_UA.dic")) return state.SkipWithError("no uk_UA dictionary");
    Setup& s = setup();
    TextReading reading;
    for (auto _ : state) {
        reading = read_text(s.text, {s.library.get(), s.forms.get(), nullptr});
        benchmark::DoNotOptimize(reading);
    }
    state.counters["running"] = static_cast<double>(reading.summary.running);
    state.counters["forms"] = static_cast<double>(reading.forms.size());
    state.counters["entries"] = static_cast<double>(reading.summary.distinct);
}
BENCHMARK(BM_ReadText)->Unit(benchmark::kMillisecond)->Iterations(10);

// What keeping a page now costs beyond what it did: reading its forms and first senses again.
void BM_PageKnowledge(benchmark::State& state) {
    const std::string page = page_text("prolitaty.html");
    for (auto _ : state) benchmark::DoNotOptimize(page_knowledge(page, "пролітати"));
}
BENCHMARK(BM_PageKnowledge)->Unit(benchmark::kMillisecond);

// The parse alone, for comparison: nearly all of the cost above.
void BM_ReadPageAlone(benchmark::State& state) {
    const std::string page = page_text("prolitaty.html");
    for (auto _ : state) benchmark::DoNotOptimize(read_page(page, "пролітати"));
}
BENCHMARK(BM_ReadPageAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
