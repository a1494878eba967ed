// The library file: opening it, recording one search (each should stay
// under 2 ms), and listing the history of 10,000 words (under 50 ms).
#include <benchmark/benchmark.h>

#include <string>

#include "app/library.h"
#include "common/files.h"

namespace {

using tarvel::Clock;
using tarvel::HistoryOrder;
using tarvel::Library;
using tarvel::SearchRecord;

const Clock::time_point T0 = Clock::time_point(std::chrono::seconds(1'700'000'000));

// A file that already holds `words` words, searched 1 to 3 times each.
void fill(const std::string& path, int words) {
    Library library(path);
    for (int i = 0; i < words; ++i) {
        for (int n = 0; n <= i % 3; ++n) {
            library.record_search({"слово" + std::to_string(i), T0 + std::chrono::seconds(i * 3 + n), true,
                                   {"СЛО́ВО" + std::to_string(i)}});
        }
    }
}

// Opening (and closing, with nothing to fold in) a file of 1,000 words.
void BM_OpenLibrary(benchmark::State& state) {
    tarvel::testing::TempDir dir;
    const std::string path = dir.file("library.sqlite");
    fill(path, 1000);
    for (auto _ : state) {
        Library library(path);
        benchmark::DoNotOptimize(library.schema_version());
    }
}
BENCHMARK(BM_OpenLibrary)->Unit(benchmark::kMillisecond);

void BM_RecordSearch(benchmark::State& state) {
    tarvel::testing::TempDir dir;
    const std::string path = dir.file("library.sqlite");
    fill(path, 1000);
    Library library(path);
    int i = 0;
    for (auto _ : state) {
        library.record_search({"рука" + std::to_string(i % 50), Clock::now(), true, {"РУКА́", "РУ́КА"}});
        ++i;
    }
}
BENCHMARK(BM_RecordSearch)->Unit(benchmark::kMillisecond);

// A whole short-lived run: open, record, close. Closing the last connection
// folds the log into the file and syncs it to the disk, which costs more
// than the rest; the window keeps its connection open for the session.
void BM_OpenRecordClose(benchmark::State& state) {
    tarvel::testing::TempDir dir;
    const std::string path = dir.file("library.sqlite");
    fill(path, 1000);
    for (auto _ : state) {
        Library library(path);
        library.record_search({"рука", Clock::now(), true, {"РУКА́"}});
    }
}
BENCHMARK(BM_OpenRecordClose)->Unit(benchmark::kMillisecond);

void BM_History10000Words(benchmark::State& state) {
    tarvel::testing::TempDir dir;
    const std::string path = dir.file("library.sqlite");
    fill(path, 10000);
    Library library(path);
    const auto order = state.range(0) == 0 ? HistoryOrder::Recent : HistoryOrder::Count;
    for (auto _ : state) {
        auto entries = library.history(order);
        if (entries.size() != 10000) state.SkipWithError("not every word came back");
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_History10000Words)->Arg(0)->Arg(1)->ArgNames({"by_count"})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
