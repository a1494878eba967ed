// Escape in the middle of a search, in the window on the offscreen
// platform: a site that would answer only after two seconds, Escape 300 ms
// into the search. Measured from the key press: the window idle again, the
// search's thread ended, and the site seeing its connection closed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QtTest>
#include <chrono>
#include <cstdio>

#include "common/servers.h"
#include "fixture.h"

namespace {

using namespace tarvel;
using namespace tarvel::testing;
using Steady = std::chrono::steady_clock;

double ms_since(Steady::time_point t) { return std::chrono::duration<double, std::milli>(Steady::now() - t).count(); }

void BM_EscapeToIdle(benchmark::State& state) {
    TempHome home;
    Services services({});
    test::RawServer site([](const test::RawRequest&) {
        test::RawReply reply = test::raw_response(200, "OK", fixture_page("dolonia.html"));
        reply.delay = std::chrono::seconds(2);
        return reply;
    });
    Conf conf = services.settings();
    conf["base_url"] = site.url("/index.php?swrd=");
    home.write_settings(dump_one_line(conf));
    MainWindow w(test_options());
    w.show();

    double idle = 0, thread_ended = 0, closed = 0;
    for (auto _ : state) {
        const int closed_before = site.closed_before_reply();
        search(w, QStringLiteral("долоня"));
        QTest::qWait(300);
        const auto pressed = Steady::now();
        QTest::keyClick(entry(w), Qt::Key_Escape);
        idle += ms_since(pressed);
        if (w.pane().busy()) state.SkipWithError("the window stayed busy");
        while (workers_running()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double ended = ms_since(pressed);
        thread_ended += ended;
        while (site.closed_before_reply() == closed_before && ms_since(pressed) < 5000) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        closed += ms_since(pressed);
        state.SetIterationTime(ended / 1e3);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["idle_ms"] = idle / n;
    state.counters["thread_ended_ms"] = thread_ended / n;
    state.counters["connection_closed_ms"] = closed / n;
}
BENCHMARK(BM_EscapeToIdle)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
