// The reader's text in the window: a text of 10,000 running words shown
// with its marks, a mark changed on a word with 200 occurrences, and one
// paint of the visible part; and what the shown text takes in memory.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/reader.h"
#include "ui/reader_view.h"

namespace {

using tarvel::ReaderView;
using tarvel::TextReading;
using tarvel::WordMark;

// 10,000 running words in sentences of ten, about 2,000 distinct forms;
// "рука" stands every fiftieth word (200 times).
std::string text_of_10000_words() {
    const char* stems[] = {"вод", "земл", "книж", "мов", "пісн", "річ", "стін", "хат", "школ", "дорог"};
    const char* endings[] = {"а", "и", "і", "у", "ою", "ам", "ами", "ах", "о", "ей"};
    std::string text;
    for (int i = 0; i < 10000; ++i) {
        if (i % 50 == 0) {
            text += "рука";
        } else {
            text += stems[i % 10];
            text += endings[(i / 10) % 10];
            // Distinct forms: a letter run of its own for every twentieth block.
            for (int k = 0; k < (i / 100) % 20; ++k) text += "к";
        }
        text += (i % 10 == 9) ? ".\n" : " ";
    }
    return text;
}

struct Shown {
    std::string text = text_of_10000_words();
    std::shared_ptr<TextReading> reading = std::make_shared<TextReading>(tarvel::read_text(text, {}));
    ReaderView view;
    Shown() {
        view.resize(900, 700);
        view.show();
    }
};

void BM_Show10000Words(benchmark::State& state) {
    Shown shown;
    if (shown.reading->words.size() != 10000) state.SkipWithError("not 10,000 words");
    for (auto _ : state) {
        shown.view.show_reading(shown.text, shown.reading, true);
        benchmark::DoNotOptimize(shown.view.viewport()->grab());
    }
    state.counters["distinct"] = static_cast<double>(shown.reading->forms.size());
}
BENCHMARK(BM_Show10000Words)->Unit(benchmark::kMillisecond);

// The resident memory of this process, in bytes (0 where /proc is not there).
double resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// Memory the 10,000-word text takes above the empty view, both shown and
// painted; its reading made after the empty view was measured. Run it
// alone (--benchmark_filter=Memory): memory an earlier benchmark freed is
// taken again without growing the process.
void BM_MemoryOf10000Words(benchmark::State& state) {
    for (auto _ : state) {
        ReaderView view;
        view.resize(900, 700);
        view.show();
        benchmark::DoNotOptimize(view.viewport()->grab());
        const double empty = resident_bytes();
        const std::string text = text_of_10000_words();
        auto reading = std::make_shared<TextReading>(tarvel::read_text(text, {}));
        view.show_reading(text, reading, true);
        benchmark::DoNotOptimize(view.viewport()->grab());
        state.counters["mb_above_empty_view"] = (resident_bytes() - empty) / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_MemoryOf10000Words)->Iterations(1)->Unit(benchmark::kMillisecond);

// "рука" marked and unmarked in turn; what the idle window lays on out of
// view afterwards is counted only `throughout`.
void flip_marks(benchmark::State& state, bool throughout) {
    Shown shown;
    shown.view.show_reading(shown.text, shown.reading, true);
    benchmark::DoNotOptimize(shown.view.viewport()->grab());
    tarvel::ResolvedForm& ruka = shown.reading->forms[shown.reading->form_of[0]];
    for (auto _ : state) {
        ruka.mark = ruka.mark == WordMark::New ? WordMark::Known : WordMark::New;
        shown.view.refresh_marks();
        benchmark::DoNotOptimize(shown.view.viewport()->grab());
        if (!throughout) state.PauseTiming();
        while (shown.view.marks_pending()) QApplication::processEvents();
        if (!throughout) state.ResumeTiming();
    }
}

void BM_MarkChangeOn200Occurrences(benchmark::State& state) { flip_marks(state, false); }
BENCHMARK(BM_MarkChangeOn200Occurrences)->Unit(benchmark::kMillisecond);

// The same, until the marks out of view are laid on too.
void BM_MarkChangeOn200OccurrencesThroughout(benchmark::State& state) { flip_marks(state, true); }
BENCHMARK(BM_MarkChangeOn200OccurrencesThroughout)->Unit(benchmark::kMillisecond);

void BM_PaintVisiblePart(benchmark::State& state) {
    Shown shown;
    shown.view.show_reading(shown.text, shown.reading, true);
    shown.view.set_top_position(static_cast<int>(shown.view.document()->characterCount() / 2));
    benchmark::DoNotOptimize(shown.view.viewport()->grab());
    for (auto _ : state) benchmark::DoNotOptimize(shown.view.viewport()->grab());
}
BENCHMARK(BM_PaintVisiblePart)->Unit(benchmark::kMillisecond);

}  // namespace
