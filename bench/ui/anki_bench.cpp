// Ctrl+Shift+A to the status line, in the window on the offscreen
// platform, with a loopback AnkiConnect that answers at once: the note of
// the article shown is made, the waiting notes looked up in the library,
// and the add's requests made (canAddNotes, addNote; the deck and note type
// are known after the first). The same requests made alone, each on a new
// connection as the add makes them, are the round trips; what the window
// adds beyond them is the difference. The stand-in, like many servers,
// writes an answer's head and body apart without TCP_NODELAY.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QtTest>
#include <chrono>
#include <thread>

#include "app/anki.h"
#include "common/fake_anki.h"
#include "fixture.h"
#include "ui/anki_button.h"

namespace {

using namespace tarvel;
using namespace tarvel::testing;
using Steady = std::chrono::steady_clock;

double ms_since(Steady::time_point t) { return std::chrono::duration<double, std::milli>(Steady::now() - t).count(); }

// Runs the event loop until `done`, without the test library's 10 ms naps.
template <class Done>
bool spin_until(Done done, int ms = 10000) {
    const auto until = Steady::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Steady::now() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return true;
}

void forget_notes(FakeAnki& anki) {
    std::lock_guard lock(anki.mutex);
    anki.notes.clear();
    anki.requests.clear();
}

void BM_ShortcutToStatus(benchmark::State& state) {
    TempHome home;
    Services services(std::map<std::string, std::string>{{"долоня", "dolonia.html"}});
    FakeAnki anki;
    anki.start();
    Conf conf = services.settings();
    conf["anki_connect_url"] = anki.url();
    home.write_settings(dump_one_line(conf));
    MainWindow w(test_options());
    w.show();
    search(w, QStringLiteral("долоня"));
    if (!spin_until([&] { return !w.pane().busy() && !workers_running(); })) state.SkipWithError("no result");
    const QString added = QStringLiteral("Anki に追加しました: долоня（デッキ tarvel-ja）");
    // The first add makes the deck and the note type; measured are the adds after it.
    QTest::keyClick(entry(w), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    if (!spin_until([&] { return status_of(w) == added && !workers_running(); })) state.SkipWithError("no add");

    double to_status = 0, round_trips = 0;
    for (auto _ : state) {
        forget_notes(anki);
        w.pane().status_line().set_text(QString());
        w.pane().anki()->check(*w.pane().shown());
        if (!spin_until([&] {
                return w.pane().anki()->state_of(*w.pane().shown()) == AnkiState::Absent && !workers_running();
            })) {
            state.SkipWithError("no check");
            break;
        }
        anki.forget_requests();

        const auto pressed = Steady::now();
        QTest::keyClick(entry(w), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        if (!spin_until([&] { return status_of(w) == added; })) {
            state.SkipWithError("no status");
            break;
        }
        const double took = ms_since(pressed);
        to_status += took;
        state.SetIterationTime(took / 1e3);
        spin_until([&] { return !workers_running(); });
        // The add's own requests come first; Anki's answer to what it now has follows them.
        const auto calls = anki.calls("canAddNotes");
        const auto adds = anki.calls("addNote");

        // The same requests alone, each on a new connection as the add makes them.
        forget_notes(anki);
        AnkiTarget target;
        target.url = anki.url();
        const auto alone = Steady::now();
        AnkiConnect connect(target);
        connect.call("canAddNotes", calls.at(0).at("params"));
        connect.call("addNote", adds.at(0).at("params"));
        round_trips += ms_since(alone);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["status_ms"] = to_status / n;
    state.counters["round_trips_ms"] = round_trips / n;
    state.counters["beyond_ms"] = (to_status - round_trips) / n;
}
BENCHMARK(BM_ShortcutToStatus)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
