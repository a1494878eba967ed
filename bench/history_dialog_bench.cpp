// The window's history list of 10,000 words: opening it and reading it
// again after a search (each should stay under 50 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>
#include <string>

#include "app/library.h"
#include "common/files.h"
#include "ui/history_dialog.h"

namespace {

using tarvel::Clock;
using tarvel::HistoryDialog;
using tarvel::Library;

// A fixed start time gives every run the same search times.
const Clock::time_point T0 = Clock::time_point(std::chrono::seconds(1'700'000'000));

// Word i is recorded i % 3 + 1 times, and the offsets i * 3 + n never repeat: word 1 gets seconds
// 3 and 4, word 2 gets 6, 7 and 8. For 10,000 words that makes 19,999 records.
std::shared_ptr<Library> filled(const std::string& path, int words) {
    auto library = std::make_shared<Library>(path);
    for (int i = 0; i < words; ++i) {
        for (int n = 0; n <= i % 3; ++n) {
            library->record_search({"слово" + std::to_string(i), T0 + std::chrono::seconds(i * 3 + n), true, {}});
        }
    }
    return library;
}

void BM_OpenHistory10000Words(benchmark::State& state) {
    tarvel::testing::TempDir dir;
    auto library = filled(dir.file("library.sqlite"), 10000);
    for (auto _ : state) {
        // Built inside the loop, so constructing, showing and destroying the dialog all count;
        // filling the library does not.
        HistoryDialog dialog(library, {}, {});
        dialog.show();
        QApplication::processEvents();
        // A short list marks the run as failed, so its time can't pass for a good one.
        if (dialog.shown_words().size() != 10000) state.SkipWithError("not every word is shown");
    }
}
BENCHMARK(BM_OpenHistory10000Words)->Unit(benchmark::kMillisecond);

void BM_ReloadHistory10000Words(benchmark::State& state) {
    tarvel::testing::TempDir dir;
    auto library = filled(dir.file("library.sqlite"), 10000);
    HistoryDialog dialog(library, {}, {});
    dialog.show();
    QApplication::processEvents();
    for (auto _ : state) {
        dialog.reload();
        // Handles the events the reload has queued within the timed pass.
        QApplication::processEvents();
    }
}
BENCHMARK(BM_ReloadHistory10000Words)->Unit(benchmark::kMillisecond);

}  // namespace
