// From a click on ▶ to the sound handed to the device, as the window does
// it: the phonemes written, the synthesizer run on a worker thread, the
// sound posted back through the event loop. The first of the process loads
// the synthesizer (due within 150 ms); after it, a two-syllable word is due
// within 80 ms. The device itself is left out: the sound is taken where it
// would start playing.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <chrono>
#include <memory>
#include <thread>

#include "ui/speaker.h"

namespace {

using namespace tarvel;
using Steady = std::chrono::steady_clock;

// espeak-ng, with the sound kept rather than played.
class SynthesizingVoice : public SpeechOutput {
public:
    bool available() override { return speech::Synthesizer::available(); }
    speech::Sound synthesize(const std::string& mnemonics) override {
        return speech::Synthesizer::synthesize(mnemonics);
    }
    void play(const speech::Sound& sound, std::function<void(const std::string&)>) override {
        samples = sound.samples.size();
        ++played;
    }
    int played = 0;
    std::size_t samples = 0;
};

// Says `form` and runs the event loop until it is handed over; its time in ms.
double say_and_wait(Speaker& speaker, SynthesizingVoice& voice, const std::string& form) {
    const int before = voice.played;
    const auto start = Steady::now();
    speaker.say(form);
    while (voice.played == before) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

void run(benchmark::State& state, const std::string& form) {
    auto voice = std::make_shared<SynthesizingVoice>();
    QObject owner;
    Speaker speaker(voice, &owner);
    speaker.tell = [&state](const QString& line) { state.SkipWithError(line.toStdString().c_str()); };
    for (auto _ : state) state.SetIterationTime(say_and_wait(speaker, *voice, form) / 1000.0);
    state.counters["samples"] = static_cast<double>(voice->samples);
}

// Must run first: the process's first sound, loading included.
void first_sound_loading_included(benchmark::State& state) { run(state, "рука\u0301"); }
BENCHMARK(first_sound_loading_included)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void two_syllable_word_loaded(benchmark::State& state) { run(state, "доло\u0301ня"); }
BENCHMARK(two_syllable_word_loaded)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
