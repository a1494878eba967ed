// How soon the window is on screen with a translation cache of 100,000
// entries (about 42 MB) in the home directory: the cache is read behind the
// window, so the window does not wait for it. Run on Qt's offscreen
// platform unless another is chosen; the credential store is an in-memory
// one, so that only the program's own start is timed.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QByteArray>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "keystore/keystore.h"
#include "translate/cache.h"
#include "ui/window.h"

namespace {

using namespace tarvel;
using Steady = std::chrono::steady_clock;

constexpr int kEntries = 100000;

class NoKeys : public KeyStore {
public:
    std::optional<std::string> read(const std::string&) override { return std::nullopt; }
    bool write(const std::string&, const std::string&) override { return true; }
    bool remove(const std::string&) override { return true; }
};

// Definition-sized Ukrainian texts and their Japanese, numbered apart.
void write_cache(const std::string& path) {
    const std::string uk = "Дія за значенням дієслова пролітати, рух у повітрі над чимось або через щось ";
    const std::string ja = "飛んで通り過ぎること、何かの上空や中を移動すること";
    TranslationCache cache;
    for (int i = 0; i < kEntries; ++i) {
        std::string n = std::to_string(i);
        cache.insert(uk + n + " " + uk.substr(0, 80) + n, ja + n + ja.substr(0, 30));
    }
    write_cache_file(cache, path);
}

QTemporaryDir* g_home = nullptr;

void BM_WindowVisible(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) {
        WindowOptions options;
        options.keys = std::make_shared<NoKeys>();
        // The dictionary of word forms loads only once the window is up and
        // idle: not part of its start.
        options.preload_forms = false;
        auto start = Steady::now();
        {
            MainWindow window(options);
            window.show();
            if (!QTest::qWaitForWindowExposed(&window)) state.SkipWithError("the window was not shown");
            double seconds = std::chrono::duration<double>(Steady::now() - start).count();
            state.SetIterationTime(seconds);
            total += seconds;
        }
    }
    state.counters["visible_ms"] = total * 1e3 / static_cast<double>(state.iterations());
    state.counters["cache_MB"] =
        static_cast<double>(std::filesystem::file_size(g_home->filePath(".tarvel_ja_cache.json").toStdString())) / 1e6;
}
BENCHMARK(BM_WindowVisible)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    g_home = &home;
    qputenv("HOME", home.path().toUtf8());
    write_cache(home.filePath(".tarvel_ja_cache.json").toStdString());

    const auto app_start = Steady::now();
    QApplication app(argc, argv);
    const double app_ms = std::chrono::duration<double, std::milli>(Steady::now() - app_start).count();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("QApplication: %.1f ms before the window is made\n", app_ms);
    return 0;
}
