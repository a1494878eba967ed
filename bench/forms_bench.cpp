// Word forms from the system's Ukrainian Hunspell dictionary: loading it
// (once per run, off the window's thread), the stems of a word (each should
// stay under 1 ms) and the suggestions for a mistyped one (under 20 ms), and
// making the services, which must not load it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/forms.h"
#include "app/search.h"
#include "common/files.h"

namespace {

const std::string DIR = "/usr/share/hunspell";

bool have_dictionary() { return std::filesystem::exists(DIR + "/uk_UA.dic"); }

tarvel::HunspellForms& loaded() {
    static tarvel::HunspellForms forms(DIR + "/uk_UA.aff", DIR + "/uk_UA.dic");
    return forms;
}

// Forms met in running text, and typos of them.
const std::vector<std::string> FORMS = {"пролітає", "рукою", "яскравого", "ішов", "дітьми", "об'єктів",
                                        "написали", "зеленої", "людей", "найкращий"};
const std::vector<std::string> TYPOS = {"прлітати", "рукаю", "яскраваго", "пішол", "дитьми", "обєкт",
                                        "напесали", "зиленої", "людией", "найкращей"};

void BM_LoadDictionary(benchmark::State& state) {
    if (!have_dictionary()) return state.SkipWithError("no uk_UA dictionary");
    for (auto _ : state) {
        tarvel::HunspellForms forms(DIR + "/uk_UA.aff", DIR + "/uk_UA.dic");
        benchmark::DoNotOptimize(&forms);
    }
}
BENCHMARK(BM_LoadDictionary)->Unit(benchmark::kMillisecond)->Iterations(3);

// Per word: the dictionary forms a search would try.
void BM_Stems(benchmark::State& state) {
    if (!have_dictionary()) return state.SkipWithError("no uk_UA dictionary");
    tarvel::HunspellForms& forms = loaded();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarvel::dictionary_forms(forms, FORMS[i++ % FORMS.size()]));
    }
}
BENCHMARK(BM_Stems)->Unit(benchmark::kMicrosecond);

// Per mistyped word: the suggestions of a not-found status.
void BM_Suggestions(benchmark::State& state) {
    if (!have_dictionary()) return state.SkipWithError("no uk_UA dictionary");
    tarvel::HunspellForms& forms = loaded();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarvel::spelling_suggestions(forms, TYPOS[i++ % TYPOS.size()]));
    }
}
BENCHMARK(BM_Suggestions)->Unit(benchmark::kMillisecond);

// What the window does before it is shown: the dictionary is not read.
void BM_MakeServices(benchmark::State& state) {
    tarvel::testing::TempDir dir;
    for (auto _ : state) {
        tarvel::SearchServices services =
            tarvel::make_services(tarvel::settings_from(tarvel::Conf::object()), {dir.file("cache.json"), ""});
        if (services.forms->started()) state.SkipWithError("the dictionary was loaded at start");
    }
}
BENCHMARK(BM_MakeServices)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
