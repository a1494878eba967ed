// Draws the window after a search for "долоня" against a loopback
// dictionary site and translation endpoint, at the default text size, and
// saves it as PNG files, on a light page and then on a dark one:
//   ui_screenshot docs/screenshot.png docs/screenshot-dark.png
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QAbstractTextDocumentLayout>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QPixmap>
#include <QStyle>
#include <cstdio>

#include "fixture.h"
#include "ui/render.h"
#include "ui/window.h"

using namespace tarvel;
using namespace tarvel::testing;

// Runs one search in a real window and grabs that window twice, changing only the palette in
// between. The settings go to a temporary home before the window is built, and the loopback
// services must outlive the search. Control stays in this function, which pumps the event loop by
// hand instead of calling exec(). A search that times out or an image that cannot be saved ends
// the run with exit code 1.
int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin while being constructed. A
    // value already set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshot.png");
    QString out_dark = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("screenshot-dark.png");
    // Qt's own light palette, whatever the desktop's.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(QApplication::style()->standardPalette());

    TempHome home;
    Services services({{"долоня", "dolonia.html"}},
                      {{"Внутрішній бік кисті руки.", "手首から先の、手の内側の面。"},
                       {"Баба Тимчиха закрила лице долонями", "ティムチハ婆さんは両の手のひらで顔を覆った"},
                       {"Старий почав терти широкою шорсткою долонею лоба",
                        "老人は広くざらざらした手のひらで額をこすり始めた"},
                       {"Важка долоня мороку затуляє очі", "闇の重い手のひらが目をふさぐ"},
                       {"У порівн.", "比較して"},
                       {"*", "*"},
                       {"На ліву руч від бурти розіслався степ, рівний, як долоня",
                        "堆の左手には、手のひらのように平らな草原が広がっていた"},
                       {"дуже добре видно.", "とてもよく見える。"},
                       {"Вони мене не бачать, а мені їх обох видно, як на долоні",
                        "彼らには私が見えないが、私には二人とも手に取るように見える"}});
    Conf conf = services.settings();
    conf["max_examples"] = 1;
    home.write_settings(dump_one_line(conf));

    WindowOptions options = test_options();
    options.screen = QSize(1920, 1080);
    MainWindow window(options);
    window.show();
    window.findChild<QLineEdit*>("entry")->setText(QStringLiteral("долоня"));
    window.run_search();

    // The window can only finish the search while events are processed, so the loop pumps them in
    // slices of up to 50 ms and gives up after 30 seconds.
    QElapsedTimer timer;
    timer.start();
    while (window.pane().busy() && timer.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (window.pane().busy()) {
        std::fprintf(stderr, "the search did not finish\n");
        return 1;
    }
    QApplication::processEvents();
    // The word-form table in view, under its title.
    auto* txt = window.findChild<QTextEdit*>("txt");
    QTextDocument* doc = txt->document();
    // The result is dropped on purpose: QTextDocument lays out lazily, and asking for the last
    // block forces layout to the end. Without it the scroll bar's range could be too short and
    // clamp the value set below.
    doc->documentLayout()->blockBoundingRect(doc->lastBlock());
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (b.blockFormat().property(STYLE_PROPERTY).toString() == QStringLiteral("row_ptitle")) {
            // Leaves 120 pixels above the title. A title at 50 gives -70, which the scroll bar
            // clamps to 0.
            txt->verticalScrollBar()->setValue(int(doc->documentLayout()->blockBoundingRect(b).top()) - 120);
            break;
        }
    }
    QApplication::processEvents();
    // The file name's suffix decides the image format.
    if (!window.grab().save(out)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }

    QApplication::setPalette(dark_palette());
    // Lets the palette change reach the widgets before the second grab.
    QApplication::processEvents();
    if (!window.grab().save(out_dark)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out_dark));
        return 1;
    }
    return 0;
}
