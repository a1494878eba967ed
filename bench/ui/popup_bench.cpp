// The look-up popup of a running program, reached by `tarvel-ja --popup
// WORD` started as a reader's shortcut starts it: from the start of that
// command to the popup drawn on the screen, and to its first content (the
// article before its translations), against a site that takes 120 ms to
// answer. `overhead_ms` is the first content's time after the site's answer
// was due: reading the page and drawing the article. Run it under a display
// (QT_QPA_PLATFORM=xcb with Xvfb) for the figures a reader sees; offscreen
// otherwise.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <chrono>

#include "common/servers.h"
#include "fixture.h"
#include "ui/outside.h"
#include "ui/popup.h"
#include "ui/program.h"

namespace {

using namespace tarvel;
using namespace tarvel::testing;
using Steady = std::chrono::steady_clock;

constexpr std::chrono::milliseconds SITE_DELAY{120};

double ms_between(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Notes when the popup is first painted after being shown.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(const Program& program) : program_(program) {}
    std::optional<Steady::time_point> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted && watched == program_.existing_popup()) {
            painted = Steady::now();
        }
        return false;
    }

private:
    const Program& program_;
};

void BM_PopupOfARunningProgram(benchmark::State& state) {
    TempHome home;
    QTemporaryDir runtime;
    // The running program's socket, where the command below looks for it.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    Services services({});
    std::atomic<std::int64_t> asked{0};
    test::RawServer site([&asked](const test::RawRequest&) {
        asked = Steady::now().time_since_epoch().count();
        test::RawReply reply = test::raw_response(200, "OK", fixture_page("dolonia.html"));
        reply.delay = SITE_DELAY;
        return reply;
    });
    Conf conf = services.settings();
    conf["base_url"] = site.url("/index.php?swrd=");
    conf["hunspell_dir"] = home.path("no-dictionary");
    home.write_settings(dump_one_line(conf));

    ProgramOptions options;
    options.window = test_options();
    options.tray = false;
    options.quit = [] {};
    Program program(std::move(options));
    if (!program.listen()) {
        state.SkipWithError("cannot listen");
        return;
    }
    program.start({});  // the window, as a reader has it open
    if (!QTest::qWaitForWindowExposed(&program.window())) {
        state.SkipWithError("no window");
        return;
    }

    // Watched from the start: the first look-up makes the popup.
    PaintWatch watch(program);
    qApp->installEventFilter(&watch);
    double shown = 0, content = 0, overhead = 0, shown_max = 0, overhead_max = 0;
    for (auto _ : state) {
        Popup* popup = program.existing_popup();
        if (popup) popup->close_popup();
        watch.painted.reset();
        std::optional<Steady::time_point> filled;

        QProcess start;
        const auto started = Steady::now();
        start.start(QStringLiteral(TARVEL_UI_BIN), {QStringLiteral("--popup"), QStringLiteral("долоня")});
        const bool opened = QTest::qWaitFor([&] { return program.existing_popup() != nullptr; }, 10000);
        if (!opened) {
            state.SkipWithError("no popup");
            break;
        }
        popup = program.existing_popup();
        QTextDocument* doc = popup->findChild<QTextEdit*>("popup_txt")->document();
        // Once the article's rows are all in the document.
        bool drawing = false;
        auto connection = QObject::connect(doc, &QTextDocument::contentsChanged, [&] {
            if (drawing || popup->pane().view().last_rows().empty()) return;
            drawing = true;
            QTimer::singleShot(0, [&] { filled = Steady::now(); });
        });
        const bool done = QTest::qWaitFor([&] { return watch.painted && filled; }, 10000);
        QObject::disconnect(connection);
        QTest::qWait(50);
        start.waitForFinished(10000);
        if (!done || start.exitCode() != 0) {
            state.SkipWithError("the popup did not show the word");
            break;
        }
        const Steady::time_point site_answered = Steady::time_point(Steady::duration(asked.load())) + SITE_DELAY;
        shown += ms_between(started, *watch.painted);
        content += ms_between(started, *filled);
        overhead += ms_between(site_answered, *filled);
        shown_max = std::max(shown_max, ms_between(started, *watch.painted));
        overhead_max = std::max(overhead_max, ms_between(site_answered, *filled));
        state.SetIterationTime(ms_between(started, *watch.painted) / 1e3);
        QTest::qWait(200);
    }
    qApp->removeEventFilter(&watch);
    const auto n = static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    state.counters["shown_ms"] = shown / n;
    state.counters["content_ms"] = content / n;
    state.counters["overhead_ms"] = overhead / n;
    state.counters["shown_max_ms"] = shown_max;
    state.counters["overhead_max_ms"] = overhead_max;
    state.counters["site_ms"] = static_cast<double>(SITE_DELAY.count());
    state.counters["platform"] = QGuiApplication::platformName() == QStringLiteral("xcb") ? 1 : 0;
}
BENCHMARK(BM_PopupOfARunningProgram)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
