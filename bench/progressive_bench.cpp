// A whole search of a long article (пролітати: six senses, about sixty
// examples) against loopback stand-ins that answer every request after a
// fixed delay, as the real services do over a real network: when the rows
// reach the view first, when the search completes, and how many requests
// and connections it took, with one and with four batches in flight. The
// sequential/parallel ratio and the targets are printed at the end.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "app/search.h"
#include "common/fake_free_endpoint.h"
#include "common/files.h"
#include "common/servers.h"

namespace {

using namespace tarvel;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kSiteDelay = 200ms;
constexpr auto kTranslationDelay = 300ms;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Requests and the connections that carried them (by the client's port).
struct Traffic {
    std::mutex mutex;
    int requests = 0;
    std::set<int> ports;

    void count(const httplib::Request& req) {
        std::lock_guard lock(mutex);
        ++requests;
        ports.insert(req.remote_port);
    }
    void reset() {
        std::lock_guard lock(mutex);
        requests = 0;
        ports.clear();
    }
};

struct StandIns {
    test::Running<> site;
    test::Running<> free;
    Traffic site_traffic, free_traffic;
    std::atomic<int> free_requests{0};
    std::atomic<int> free_status{200};
    const std::string page = testing::fixture_page("prolitaty.html");

    StandIns() {
        site.server.set_keep_alive_max_count(1000);
        free.server.set_keep_alive_max_count(1000);
        site.server.Get("/index.php", [this](const httplib::Request& req, httplib::Response& res) {
            site_traffic.count(req);
            std::this_thread::sleep_for(kSiteDelay);
            // A type the server does not compress: its compressor at full
            // strength would take longer than the delay being measured.
            res.set_content(page, "application/octet-stream");
        });
        free.server.Get("/translate_a/single",
                        [this, answer = testing::fake_free_endpoint(free_requests, free_status)](
                            const httplib::Request& req, httplib::Response& res) {
                            free_traffic.count(req);
                            std::this_thread::sleep_for(kTranslationDelay);
                            answer(req, res);
                        });
        site.start();
        free.start();
    }
};

StandIns& stand_ins() {
    static StandIns s;
    return s;
}

struct Figures {
    double first_ms = 0;
    double complete_ms = 0;
    int batches = 0;
};
std::map<int, Figures> g_figures;  // by requests in flight

void BM_SearchLongArticle(benchmark::State& state) {
    const int parallel = static_cast<int>(state.range(0));
    StandIns& s = stand_ins();
    double first_total = 0, complete_total = 0, page_total = 0;
    int requests = 0, connections = 0, batches = 0;
    for (auto _ : state) {
        // A fresh cache every round, so that every text is sent.
        testing::TempDir dir;
        Conf conf = {{"base_url", s.site.url("/index.php?swrd=")},
                     {"google_free_url", s.free.url("/translate_a/single")},
                     {"max_parallel_requests", parallel}};
        SearchServices services = make_services(settings_from(conf), {dir.file("cache.json"), ""});
        services.translator->cache();  // read before the clock starts, as a window open for a while has it
        s.site_traffic.reset();
        s.free_traffic.reset();

        SearchOptions options;
        options.translation.engine = Engine::Free;
        Clock::time_point first{};
        std::size_t total_batches = 0;
        SearchProgress progress;
        Clock::time_point page{};
        progress.page = [&](const std::string&, std::shared_ptr<const std::string>) { page = Clock::now(); };
        progress.content = [&](const std::vector<ViewRow>&) { first = Clock::now(); };
        progress.filled = [&](const std::vector<ViewRow>&, std::size_t, std::size_t total) { total_batches = total; };

        const Clock::time_point start = Clock::now();
        SearchResult result = search("пролітати", options, services, progress);
        const Clock::time_point end = Clock::now();

        if (result.served != Served::Free) state.SkipWithError("the free endpoint did not serve");
        first_total += ms(first - start);
        page_total += ms(page - start);
        complete_total += ms(end - start);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        std::lock_guard lock_site(s.site_traffic.mutex);
        std::lock_guard lock_free(s.free_traffic.mutex);
        requests = s.site_traffic.requests + s.free_traffic.requests;
        connections = static_cast<int>(s.site_traffic.ports.size() + s.free_traffic.ports.size());
        batches = static_cast<int>(total_batches);
    }
    const double n = static_cast<double>(state.iterations());
    Figures& f = g_figures[parallel];
    f = {first_total / n, complete_total / n, batches};
    state.counters["first_content_ms"] = f.first_ms;
    state.counters["page_ms"] = page_total / n;
    state.counters["complete_ms"] = f.complete_ms;
    state.counters["requests"] = requests;
    state.counters["connections"] = connections;
    state.counters["batches"] = batches;
}
BENCHMARK(BM_SearchLongArticle)->Arg(1)->Arg(4)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double site = ms(kSiteDelay), translation = ms(kTranslationDelay);
    for (const auto& [parallel, f] : g_figures) {
        const double first_target = site + 50;
        const double complete_target = site + std::ceil(f.batches / 4.0) * translation + 100;
        std::printf("%d in flight: first content %.0f ms (target %.0f: %s), complete %.0f ms", parallel, f.first_ms,
                    first_target, f.first_ms <= first_target ? "met" : "missed", f.complete_ms);
        if (parallel == 4) {
            std::printf(" (target %.0f: %s)", complete_target, f.complete_ms <= complete_target ? "met" : "missed");
        }
        std::printf(", %d batches\n", f.batches);
    }
    if (g_figures.count(1) && g_figures.count(4) && g_figures[4].complete_ms > 0) {
        std::printf("sequential/parallel: %.2f\n", g_figures[1].complete_ms / g_figures[4].complete_ms);
    }
    return 0;
}
