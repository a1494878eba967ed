// Speaking a word: its transcription (each within 20 µs), the synthesis of
// a two-syllable word with the synthesizer loaded (within 80 ms), and the
// first synthesis of the process, loading included (the first sound is
// due within 150 ms of the first click).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "speech/synthesizer.h"
#include "text/phonetics.h"

namespace {

const std::vector<std::string> FORMS = {"доло\u0301ня",   "говори\u0301ти", "Ки\u0301їв",   "знання\u0301",
                                        "сміє\u0301ться", "м'я\u0301со",    "пра\u0301вда", "віджа\u0301ти"};

void transcription(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        const tarvel::text::Transcription t = tarvel::text::transcribe(FORMS[i++ % FORMS.size()]);
        benchmark::DoNotOptimize(tarvel::text::ipa(t));
        benchmark::DoNotOptimize(tarvel::text::espeak_mnemonics(t));
    }
}
BENCHMARK(transcription);

const std::string DOLONIA = tarvel::text::espeak_mnemonics(tarvel::text::transcribe("доло\u0301ня"));
const std::string RUKA = tarvel::text::espeak_mnemonics(tarvel::text::transcribe("рука\u0301"));

// The first of the process: loading the library, its data and the voice.
void first_synthesis(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tarvel::speech::Synthesizer::synthesize(RUKA));
}
BENCHMARK(first_synthesis)->Iterations(1)->Unit(benchmark::kMillisecond);

void synthesis_of_a_two_syllable_word(benchmark::State& state) {
    tarvel::speech::Synthesizer::synthesize(RUKA);
    for (auto _ : state) benchmark::DoNotOptimize(tarvel::speech::Synthesizer::synthesize(DOLONIA));
}
BENCHMARK(synthesis_of_a_two_syllable_word)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
