// Reading a screen area on a real X server (Xvfb, through with_xvfb.sh): the
// screen is grabbed, the overlay is dragged over with xdotool, and the text
// that was on the screen opens in the popup or goes to the reader.
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QtTest>

#include "common/rendered_text.h"
#include "fixture.h"
#include "screen_fixture.h"
#include "suite.h"
#include "ui/outside.h"
#include "ui/popup.h"
#include "ui/program.h"
#include "ui/result_pane.h"
#include "ui/screen_area.h"
#include "ui/screen_reading.h"

using namespace tarvel;
using namespace tarvel::testing;

namespace {

// xdotool's steps, each given a moment so that the overlay sees every event.
[[nodiscard]] bool xdotool(const QStringList& steps) {
    QProcess run;
    QStringList args;
    for (const QString& step : steps)
        args << step.split(QLatin1Char(' ')) << QStringLiteral("sleep") << QStringLiteral("0.15");
    run.start(QStringLiteral("xdotool"), args);
    if (!QTest::qWaitFor([&] { return run.state() == QProcess::NotRunning; }, 20000)) return false;
    return run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
}

QString at(QPoint p) { return QStringLiteral("%1 %2").arg(p.x()).arg(p.y()); }

// Text on the screen, as a page in another program would show it: the
// picture on white from edge to edge.
std::unique_ptr<QLabel> show_text(const QImage& picture, QPoint where) {
    QImage page(QGuiApplication::primaryScreen()->geometry().size(), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter(&page).drawImage(where, picture);
    auto label = std::make_unique<QLabel>(nullptr, Qt::FramelessWindowHint);
    label->setPixmap(QPixmap::fromImage(page));
    label->setContentsMargins(0, 0, 0, 0);
    label->setGeometry(QRect(QPoint(), page.size()));
    label->show();
    return label;
}

}  // namespace

class DesktopTest : public QObject, public WindowFixture {
    Q_OBJECT

    int quits = 0;

    std::unique_ptr<Program> open_program() {
        return screen_program(
            *this, QStringLiteral("tarvel-ja-desktop-test-%1").arg(QCoreApplication::applicationPid()), quits);
    }

    // Asks for the screen as `tarvel-ja --ocr` does; the overlay once it is up.
    [[nodiscard]] static AreaPicker* overlay(Program& program) {
        program.handle(parse_start_args({"--ocr"}).request);
        AreaPicker* picker = program.screen_reader().picker();
        if (picker == nullptr || !QTest::qWaitForWindowExposed(picker)) return nullptr;
        return picker;
    }

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) QSKIP("needs an X server (with_xvfb.sh)");
    }
    void init() {
        open_home({{"коса", "kosa.html"}});
        quits = 0;
    }
    void cleanup() { QVERIFY(close_home()); }

    // Several words go to the reader; the dimmed screen shows the rectangle
    // as it is dragged.
    void a_dragged_paragraph_goes_to_the_reader() {
        const QImage text = rendered({"Добрий день, друже. Як справи?", 22});
        const auto label = show_text(text, QPoint(200, 300));
        QVERIFY(QTest::qWaitForWindowExposed(label.get()));
        auto program = open_program();
        std::vector<std::pair<QString, QString>> opened;
        program->open_text = [&](const QString& t, const QString& title) { opened.emplace_back(t, title); };
        AreaPicker* picker = overlay(*program);
        QVERIFY(picker != nullptr);
        QCOMPARE(picker->geometry(), QRect(0, 0, 1400, 900));

        const QPoint from(190, 290);
        const QPoint to(210 + text.width(), 310 + text.height());
        QVERIFY(xdotool(
            {"mousemove " + at(from), "mousedown 1", "mousemove " + at((from + to) / 2), "mousemove " + at(to)}));
        QVERIFY(QTest::qWaitFor([&] { return picker->marked() == QRect(from, to); }, 5000));
        QTest::qWait(100);
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        // Left in the test's folder of the build, to be looked at.
        shot.save(QStringLiteral("screen_overlay.png"));
        // Undimmed inside the rectangle, dimmed outside it.
        QCOMPARE(QColor(shot.pixel(from + QPoint(5, 5))), QColor(Qt::white));
        const QColor dimmed(shot.pixel(from - QPoint(20, 20)));
        QVERIFY2(dimmed.lightness() > 80 && dimmed.lightness() < 180, qPrintable(dimmed.name()));

        QVERIFY(xdotool({"mouseup 1"}));
        QVERIFY(QTest::qWaitFor([&] { return !opened.empty(); }, 30000));
        QCOMPARE(opened[0].first, QStringLiteral("Добрий день, друже. Як справи?"));
        QVERIFY(opened[0].second.startsWith(QStringLiteral("画面 ")));
        QVERIFY(program->existing_popup() == nullptr || !program->existing_popup()->isVisible());
    }

    // One word clicked opens the popup with it.
    void a_clicked_word_opens_the_popup() {
        const QImage word = rendered({"коса", 24, false, 120});
        const auto label = show_text(word, QPoint(600, 400));
        QVERIFY(QTest::qWaitForWindowExposed(label.get()));
        auto program = open_program();
        AreaPicker* picker = overlay(*program);
        QVERIFY(picker != nullptr);
        // The click's box takes the word with white around it.
        QVERIFY(xdotool({"mousemove " + at(QPoint(660, 400 + word.height() / 2)), "click 1"}));
        QVERIFY(QTest::qWaitFor([&] { return program->existing_popup() && program->existing_popup()->isVisible(); },
                                30000));
        Popup& popup = *program->existing_popup();
        QVERIFY2(QTest::qWaitFor([&] { return popup.pane().shown() != nullptr; }, 30000),
                 qPrintable(popup.findChild<QLabel*>("status")->text()));
        QCOMPARE(QString::fromStdString(popup.pane().shown()->word), QStringLiteral("коса"));
    }
};

TARVEL_UI_TEST(DesktopTest, "desktop")

#include "desktop_test.moc"
