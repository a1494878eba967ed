// A look-up from the command line of a word the site knows, as a whole
// process, with the Ukrainian Hunspell dictionary installed and without it:
// the site answers at once and the translations come from the cache, so
// what is left is the process itself. A word the site knows needs no
// dictionary, so the two should take about as long (within 1.25×).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/run_cli.h"
#include "common/fake_free_endpoint.h"
#include "common/files.h"
#include "common/servers.h"

namespace {

using namespace tarvel;
using Clock = std::chrono::steady_clock;

const std::string SYSTEM_DICTIONARY = "/usr/share/hunspell";

struct StandIns {
    test::Running<> site;
    test::Running<> free;
    std::atomic<int> free_requests{0};
    std::atomic<int> free_status{200};
    const std::string page = testing::fixture_page("lisa.html");

    StandIns() {
        site.server.Get("/index.php", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(page, "application/octet-stream");
        });
        free.server.Get("/translate_a/single", testing::fake_free_endpoint(free_requests, free_status));
        site.start();
        free.start();
    }
};

StandIns& stand_ins() {
    static StandIns s;
    return s;
}

double mean_ms[2] = {0, 0};

// state.range(0): 1 with the system's dictionary, 0 with an empty folder in its place.
void BM_LookupKnownWord(benchmark::State& state) {
    const bool with_dictionary = state.range(0) == 1;
    if (with_dictionary && !std::filesystem::exists(SYSTEM_DICTIONARY + "/uk_UA.dic")) {
        return state.SkipWithError("no uk_UA dictionary");
    }
    StandIns& s = stand_ins();
    testing::TempDir home;
    std::filesystem::create_directories(home.path / "none");
    nlohmann::json conf = {{"base_url", s.site.url("/index.php?swrd=")},
                           {"google_free_url", s.free.url("/translate_a/single")},
                           {"hunspell_dir", with_dictionary ? SYSTEM_DICTIONARY : home.file("none")}};
    home.write(".tarvel_ja.json", conf.dump());
    const std::vector<std::string> env = {"XDG_CACHE_HOME=" + home.file("cache")};
    // The first look-up fills the translation cache.
    if (test::run_cli({"lookup", "мова"}, home.path.string(), env).status != 0) {
        return state.SkipWithError("the look-up failed");
    }
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        test::CliResult r = test::run_cli({"lookup", "мова"}, home.path.string(), env);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (r.status != 0) state.SkipWithError("the look-up failed");
        state.SetIterationTime(seconds);
        total += seconds;
    }
    mean_ms[with_dictionary] = total * 1e3 / static_cast<double>(state.iterations());
    state.counters["lookup_ms"] = mean_ms[with_dictionary];
}
BENCHMARK(BM_LookupKnownWord)->Arg(0)->Arg(1)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (mean_ms[0] > 0 && mean_ms[1] > 0) {
        std::printf("with the dictionary / without: %.2f (target at most 1.25)\n", mean_ms[1] / mean_ms[0]);
    }
    return 0;
}
