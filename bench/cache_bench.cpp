// Loading and saving a translation cache of 100,000 entries, and a
// translate_many call answered fully from it. Python's json.load and
// json.dump of the same file run in the same program for comparison; the
// ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "text/unicode.h"
#include "translate/cache.h"
#include "translate/engine_translator.h"

namespace {

using namespace tarvel;
using Clock = std::chrono::steady_clock;

// Serves both as the number of entries to generate and as the exact count that the load and start
// benchmarks check for, so a short load fails the run.
constexpr int kEntries = 100000;

// Characters here take more than one byte in UTF-8, so the generators below measure length with
// text::length and not with size().
const std::vector<std::string> kUkrainian = {
    "дія", "за", "значенням", "дієслова", "який", "що", "має", "властивість", "людина", "стан",
    "предмет", "ознака", "рух", "вода", "земля", "рука", "нога", "робити", "говорити", "щось",
    "когось", "кого", "чого", "чому", "переносне", "значення", "розмовне", "слово", "вираз", "місце",
    "час", "великий", "малий", "новий", "старий", "добрий", "поганий", "швидко", "повільно", "тихо",
    "голосно", "весело", "сумно", "ліс", "поле", "дорога", "село", "місто", "хата", "двері",
    "вікно", "світло", "темрява", "сонце", "місяць", "зоря", "небо", "хмара", "дощ", "сніг",
    "вітер", "вогонь", "тепло", "холод", "їжа", "хліб", "молоко", "м'ясо", "риба", "птах",
    "звір", "кінь", "пес", "кіт", "дерево", "квітка", "трава", "листя", "корінь", "гілка",
    "плід", "насіння", "ґрунт", "їхати", "йти", "бігти", "летіти", "плисти", "співати", "читати",
    "писати", "в'язати", "пам'ять", "об'єднувати", "подвір'я", "з", "у", "на", "від", "до",
};
const std::vector<std::string> kJapanese = {
    "手", "足", "水", "土地", "人", "状態", "動作", "性質", "物", "特徴", "動き", "話す", "する",
    "こと", "もの", "ある", "いる", "の", "を", "に", "が", "は", "と", "で", "から", "まで",
    "大きい", "小さい", "新しい", "古い", "良い", "悪い", "速く", "ゆっくり", "静かに", "森",
    "野原", "道", "村", "町", "家", "扉", "窓", "光", "闇", "太陽", "月", "星", "空", "雲",
    "雨", "雪", "風", "火", "暖かさ", "寒さ", "食べ物", "パン", "牛乳", "肉", "魚", "鳥",
    "獣", "馬", "犬", "猫", "木", "花", "草", "葉", "根", "枝", "実", "種", "行く", "走る",
    "飛ぶ", "泳ぐ", "歌う", "読む", "書く", "、", "。", "（比喩）", "「", "」",
};

// A definition-like Ukrainian sentence of `target` characters or a little more.
std::string ukrainian_text(std::mt19937& rng, std::size_t target) {
    // Both ends of uniform_int_distribution are inclusive, hence the minus one.
    std::uniform_int_distribution<std::size_t> word(0, kUkrainian.size() - 1);
    std::uniform_int_distribution<int> roll(0, 99);
    std::string out;
    std::size_t chars = 0;
    while (chars < target) {
        if (!out.empty()) {
            int r = roll(rng);
            // One roll from 0 to 99 picks the separator: 8% comma, 2% dash, 1% line break, 1%
            // opening quote, otherwise a space. The line breaks and quotes matter because JSON has
            // to escape them, so the file exercises that path too.
            const char* sep = r < 8 ? ", " : r < 10 ? " — " : r < 11 ? "\n" : r < 12 ? " \"" : " ";
            out += sep;
            // The dash is three bytes in UTF-8, so " — " has a size of 5 but counts as 3
            // characters. The other separators are ASCII, where bytes and characters agree.
            chars += std::string_view(sep) == " — " ? 3 : std::string_view(sep).size();
        }
        const std::string& w = kUkrainian[word(rng)];
        out += w;
        chars += text::length(w);
    }
    // The full stop is not counted in chars. The caller allows for it by asking for n - 1: with n
    // = 20 the loop stops at 19 or more, and the stop brings the text to at least 20.
    out += '.';
    return out;
}

// Works like ukrainian_text but joins words with nothing between them; punctuation turns up
// because the word list itself contains it.
std::string japanese_text(std::mt19937& rng, std::size_t target) {
    std::uniform_int_distribution<std::size_t> word(0, kJapanese.size() - 1);
    std::string out;
    std::size_t chars = 0;
    while (chars < target) {
        const std::string& w = kJapanese[word(rng)];
        out += w;
        chars += text::length(w);
    }
    out += "。";
    return out;
}

// The shared input of all the benchmarks: the cache in memory, the same cache as a file, and its
// keys. A key is listed only when its insert succeeded, so any entry of keys can be looked up.
struct Fixture {
    std::filesystem::path dir;
    std::string path;
    TranslationCache cache;
    std::vector<std::string> keys;

    Fixture() {
        // mkdtemp replaces the six X's in place, so it needs a writable string, which afterwards
        // holds the name of the real directory.
        std::string pattern = (std::filesystem::temp_directory_path() / "tarvel-cache-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        path = (dir / "cache.json").string();

        // A fixed seed makes the generated texts repeat from run to run with the same standard
        // library, so timings stay comparable.
        std::mt19937 rng(20240601);
        std::uniform_int_distribution<std::size_t> length(20, 200);
        // Counts what the cache holds, not the rounds made, so a text that insert turns down is
        // simply replaced by another one.
        while (cache.size() < kEntries) {
            std::size_t n = length(rng);
            std::string key = ukrainian_text(rng, n - 1);
            // The translation is three fifths of the key's length in whole numbers: n = 20 asks
            // for 12 characters, n = 200 for 120. The key is moved away only after insert has
            // returned.
            if (cache.insert(key, japanese_text(rng, n * 3 / 5))) keys.push_back(std::move(key));
        }
        write_cache_file(cache, path);
    }
    ~Fixture() {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Fixture& fixture() {
    // Built on the first call and destroyed after main returns. Each benchmark calls this before
    // its timed loop, so generating the entries is never part of a measurement.
    static Fixture f;
    return f;
}

// Mean seconds per iteration of each measurement, for the ratios.
std::array<double, 4> g_mean{};
// The values index g_mean, so a new measure needs a larger array. An entry left at 0 means that
// the measure has no result.
enum Measure { kLoad, kSave, kPyLoad, kPyDump };

void BM_LoadCache(benchmark::State& state) {
    Fixture& f = fixture();
    double total = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        TranslationCache cache = load_cache(f.path);
        // Timed by hand as well, because the library's own figure also covers the size check and
        // the destruction of the cache.
        total += std::chrono::duration<double>(Clock::now() - start).count();
        if (cache.size() != kEntries) state.SkipWithError("the cache did not load whole");
        benchmark::DoNotOptimize(cache);
    }
    // The library may call this function several times while it settles on an iteration count;
    // each call overwrites the mean, so the last one counts.
    g_mean[kLoad] = total / static_cast<double>(state.iterations());
    state.counters["entries"] = kEntries;
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(f.path)) / 1e6;
}
BENCHMARK(BM_LoadCache)->Unit(benchmark::kMillisecond);

// Resident memory of this process in bytes.
double resident_bytes() {
    long pages_total = 0, pages_resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        // The first two fields are the total and resident sizes in pages. If the file is absent or
        // cannot be parsed the result is 0.
        if (std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(pages_resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// What a loaded cache holds in memory, against the size of its file.
void BM_CacheMemory(benchmark::State& state) {
    Fixture& f = fixture();
    double ratio = 0;
    for (auto _ : state) {
        double before = resident_bytes();
        TranslationCache cache = load_cache(f.path);
        // Read while the cache is still alive; after the closing brace its memory could already
        // have been given back.
        double after = resident_bytes();
        ratio = (after - before) / static_cast<double>(std::filesystem::file_size(f.path));
        benchmark::DoNotOptimize(cache);
    }
    state.counters["memory_to_file"] = ratio;
}
// A single round, because ratio keeps only the last value and a second round could reuse memory
// freed by the first, showing less growth.
BENCHMARK(BM_CacheMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// The translator is ready at once: its cache file is read behind it, and
// the first call waits for it.
void BM_TranslatorStart(benchmark::State& state) {
    Fixture& f = fixture();
    double ready_ms = 0, loaded_ms = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        Translator translator({}, f.path);
        // Both readings run from the same start, so loaded_ms includes the construction time. This
        // one has to be taken before cache() is called, since that call needs the finished load.
        ready_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (translator.cache().size() != kEntries) state.SkipWithError("the cache did not load whole");
        loaded_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    state.counters["constructed_ms"] = ready_ms / static_cast<double>(state.iterations());
    state.counters["loaded_ms"] = loaded_ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TranslatorStart)->Unit(benchmark::kMillisecond);

// The program saves once per search, seconds apart. Back to back, each
// rename would wait for the writeback of the file the previous round wrote,
// so every round starts with the disk caught up, as the Python one does.
void BM_SaveCache(benchmark::State& state) {
    Fixture& f = fixture();
    // A separate file, so that saving never replaces the one that the load benchmarks read.
    std::string path = (f.dir / "saved.json").string();
    CacheFile file;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ::sync();
        state.ResumeTiming();
        auto start = Clock::now();
        bool ok = save_cache(f.cache, path, file).written;
        // The clock is read before the result is checked, so only save_cache itself is counted.
        total += std::chrono::duration<double>(Clock::now() - start).count();
        if (!ok) state.SkipWithError("the cache was not written");
    }
    g_mean[kSave] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SaveCache)->Unit(benchmark::kMillisecond);

// 100 texts a call, every one of them cached: no request goes out.
void BM_TranslateManyFromCache(benchmark::State& state) {
    Fixture& f = fixture();
    EngineUrls nowhere;
    // All four service addresses point at the loopback interface, so even a miss would send
    // nothing to a real service.
    nowhere.google_api_url = nowhere.deepl_free_url = nowhere.deepl_pro_url = nowhere.google_free_url =
        "http://127.0.0.1:9/";
    Translator translator(nowhere, f.path);
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> pick(0, f.keys.size() - 1);
    // The 64 calls are put together before the loop and then reused in turn, which keeps picking
    // and copying texts out of the timing. Keys are drawn independently, so one may occur twice in
    // a call.
    std::vector<std::vector<std::string>> calls(64);
    for (auto& texts : calls) {
        for (int i = 0; i < 100; ++i) texts.push_back(f.keys[pick(rng)]);
    }
    std::size_t n = 0;
    Served served = Served::Cache;
    for (auto _ : state) {
        Translation out = translator.translate(calls[n++ % calls.size()], {});
        // Remembers any answer not served from the cache; the check after the loop then fails the
        // run without adding error handling to every round.
        if (out.served != Served::Cache) served = out.served;
        benchmark::DoNotOptimize(out);
    }
    if (served != Served::Cache) state.SkipWithError("a text was not in the cache");
}
BENCHMARK(BM_TranslateManyFromCache)->Unit(benchmark::kMicrosecond);

// Python's json on the same file, timed inside Python (interpreter start-up
// excluded). The dump writes the way a Python program would write the cache:
// one line, non-ASCII as itself, through a temporary file and a rename.
double python_seconds(const std::string& mode, const std::string& path) {
    std::string script =
        "import json, os, sys, time\n"
        "path = sys.argv[2]\n"
        "if sys.argv[1] == 'load':\n"
        "    t = time.perf_counter()\n"
        "    with open(path, encoding='utf-8') as f: d = json.load(f)\n"
        "    print(time.perf_counter() - t)\n"
        "else:\n"
        "    with open(path, encoding='utf-8') as f: d = json.load(f)\n"
        "    out = path + '.py'\n"
        "    os.sync()\n"
        "    t = time.perf_counter()\n"
        "    with open(out + '.tmp', 'w', encoding='utf-8') as f: json.dump(d, f, ensure_ascii=False)\n"
        "    os.replace(out + '.tmp', out)\n"
        "    print(time.perf_counter() - t)\n";
    // The script, and the dump made from the same path, land beside the cache file in the
    // temporary directory and are removed with it.
    std::string script_path = path + ".bench.py";
    if (FILE* f = std::fopen(script_path.c_str(), "w")) {
        std::fputs(script.c_str(), f);
        std::fclose(f);
    }
    // The single quotes keep a path with spaces as one shell argument.
    std::string command = "python3 '" + script_path + "' " + mode + " '" + path + "'";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return -1;
    double seconds = -1;
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
    ::pclose(p);
    return seconds;
}

void python_bench(benchmark::State& state, const std::string& mode, Measure measure) {
    Fixture& f = fixture();
    double total = 0;
    for (auto _ : state) {
        double seconds = python_seconds(mode, f.path);
        if (seconds < 0) {
            state.SkipWithError("python3 did not run");
            // Leaving early keeps this measure's g_mean at 0, so main prints no comparison for it.
            return;
        }
        // Paired with UseManualTime below: the reported time is the one Python measured, not that
        // of the whole child process.
        state.SetIterationTime(seconds);
        total += seconds;
    }
    g_mean[measure] = total / static_cast<double>(state.iterations());
}

void BM_PythonJsonLoad(benchmark::State& state) { python_bench(state, "load", kPyLoad); }
void BM_PythonJsonDump(benchmark::State& state) { python_bench(state, "dump", kPyDump); }
// The iteration count is fixed because each round starts an interpreter, whose cost the manual
// time does not show to the library.
BENCHMARK(BM_PythonJsonLoad)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonJsonDump)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Python's time over ours, so above 1 means ours is faster: 900 ms against 300 ms gives 3.0. A
    // missing measurement gives 0 and avoids dividing by zero.
    auto ratio = [](double python, double ours) { return ours > 0 && python > 0 ? python / ours : 0.0; };
    // Printed only when both halves ran; a benchmark filter that selects just one of them leaves
    // the other mean at 0.
    if (g_mean[kLoad] > 0 && g_mean[kPyLoad] > 0) {
        std::printf("load: %.1f ms, Python json.load %.1f ms, %.1fx faster\n", g_mean[kLoad] * 1e3,
                    g_mean[kPyLoad] * 1e3, ratio(g_mean[kPyLoad], g_mean[kLoad]));
    }
    if (g_mean[kSave] > 0 && g_mean[kPyDump] > 0) {
        std::printf("save: %.1f ms, Python json.dump %.1f ms, %.1fx faster\n", g_mean[kSave] * 1e3,
                    g_mean[kPyDump] * 1e3, ratio(g_mean[kPyDump], g_mean[kSave]));
    }
    return 0;
}
