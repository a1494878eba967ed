// Draws the reader with a paragraph prepared against a loopback dictionary
// site: a word starred, one looked up, a few marked known. Saves it as PNG
// files on a light page and then on a dark one, and with a third argument
// stays that many seconds on the dark page for a look from outside:
//   ui_reader_screenshot reader.png reader-dark.png [SECONDS]
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QPalette>
#include <QStyle>
#include <QTest>
#include <cstdio>

#include "app/library.h"
#include "app/reader_library.h"
#include "fixture.h"
#include "ui/prepare_bar.h"
#include "ui/program.h"
#include "ui/reader_tab.h"
#include "ui/reader_view.h"
#include "ui/window.h"

using namespace tarvel;
using namespace tarvel::testing;

namespace {

const char* const PARAGRAPH =
    "Яскравий птах пролітав над полем. Дівчина тримала косу в долоні й чекала на гідний відбір.\n"
    "Її довга коса сяяла на сонці, а погляд був трохи косий. Ліса мовчала, бо знала: вибір буде гідний.\n";

bool wait_until(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("reader.png");
    const QString out_dark = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("reader-dark.png");
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(QApplication::style()->standardPalette());

    TempHome home;
    Services services({{"яскравий", "yaskravyi.html"},
                       {"пролітати", "prolitaty.html"},
                       {"долоня", "dolonia.html"},
                       {"гідний", "gidnyi.html"},
                       {"відбір", "vidbir.html"},
                       {"коса", "kosa.html"},
                       {"косий", "kosyi.html"},
                       {"ліса", "lisa.html"}});
    Conf conf = services.settings();
    conf["export_interval_s"] = 0;
    conf["hunspell_dir"] = "/usr/share/hunspell";
    home.write_settings(dump_one_line(conf));

    ProgramOptions options;
    options.window = test_options();
    options.window.screen = QSize(1400, 900);
    options.instance_name = QStringLiteral("tarvel-ja-reader-screenshot-%1").arg(QCoreApplication::applicationPid());
    options.tray = false;
    options.quit = [] {};
    Program program(options);
    MainWindow& window = program.window();
    window.resize(1300, 760);
    window.show();
    // A word looked up, one starred, a few known.
    window.search_for("долоня");
    if (!wait_until([&] { return !window.pane().busy(); })) return 1;
    const std::shared_ptr<Library> library = window.pane().runner().services().library;
    library->star("гідний");
    for (const char* known : {"на", "в", "й", "а", "бо", "над", "був", "її"}) ReaderLibrary(*library).mark_known(known);

    ReaderTab& reader = window.reader();
    window.show_reader();
    reader.open_text(QString::fromUtf8(PARAGRAPH));
    if (!wait_until([&] { return reader.status().startsWith(QStringLiteral("延べ")); })) return 1;
    reader.prepare();
    if (!wait_until([&] { return !reader.preparation().running(); })) return 1;
    wait_until([&] { return reader.status().contains(QStringLiteral("準備")); }, 10000);
    reader.view().go_to_word(0);
    QApplication::processEvents();
    std::printf("%s\n", qPrintable(reader.status()));
    if (!window.grab().save(out)) return 1;
    QApplication::setPalette(dark_palette());
    QApplication::processEvents();
    if (!window.grab().save(out_dark)) return 1;
    if (argc > 3) {
        // The popup at a word clicked, the pointer over it.
        ReaderView& view = reader.view();
        QTextCursor at(view.document());
        at.setPosition(view.span_of(8).first + 2);
        const QPoint point = view.cursorRect(at).center();
        QCursor::setPos(view.viewport()->mapToGlobal(point));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, point);
        wait_until([] { return false; }, QString::fromLocal8Bit(argv[3]).toInt() * 1000);
    }
    return 0;
}
