// The look-up popup: where it goes, how it opens and closes, following
// words inside it, handing its result to the window, its text size, and the
// program that shows it alone or beside the window, from the command line,
// from another start and from the clipboard.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>
#include <QtTest>
#include <thread>

#include "app/library.h"
#include "app/selection.h"
#include "common/fake_anki.h"
#include "fixture.h"
#include "suite.h"
#include "ui/clipboard_pacing.h"
#include "ui/outside.h"
#include "ui/placement.h"
#include "ui/popup.h"
#include "ui/program.h"
#include "ui/program_state.h"
#include "ui/search_runner.h"
#include "ui/status_line.h"

using namespace tarvel;
using namespace tarvel::testing;

namespace {

// Tests the popup at three levels: its geometry and the clipboard pacing as plain calculations, a
// whole Program inside the test process, and the built program started as separate processes.
// In-process tests write a settings file, build a Program from it and send a look-up through the
// same `handle` call that outside requests use. They then wait until the pane is idle before
// reading it. The site's request counter tells results fetched from results shown from memory, and
// `quits` counts the calls that would have ended the program.
const std::map<std::string, std::string> PAGES = {{"відбір", "vidbir.html"},
                                                  {"долоня", "dolonia.html"},
                                                  {"ліса", "lisa.html"},
                                                  {"коса", "kosa.html"},
                                                  {"косий", "kosyi.html"}};

QString test_name() {
    // Counts up across the whole run, so two programs alive in one test get different socket
    // names. The prefix keeps them apart from the other tests' names.
    static int n = 0;
    return QStringLiteral("tarvel-ja-popup-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++n);
}

// These helpers find children by object name, so renaming one in the popup breaks the tests when
// they run, not when they compile.
QTextEdit* txt_of(Popup& p) { return p.findChild<QTextEdit*>("popup_txt"); }
QString text_of(Popup& p) { return txt_of(p)->toPlainText(); }
QString status_of(Popup& p) { return p.findChild<QLabel*>("status")->text(); }
QToolButton* button(Popup& p, const char* name) { return p.findChild<QToolButton*>(name); }
// Gives an empty string while the pane shows no result, so a comparison fails plainly instead of
// following a null pointer.
QString shown_word(Popup& p) { return p.pane().shown() ? QString::fromStdString(p.pane().shown()->word) : QString(); }

// Runs the event loop until the search ends, or returns false after `ms`. It returns at once if
// nothing is running, so call it after the look-up has been started.
[[nodiscard]] bool popup_idle(Popup& p, int ms = 30000) {
    return QTest::qWaitFor([&] { return !p.pane().busy(); }, ms);
}

QPoint point_of(Popup& p, const QString& text, int offset = 1) { return point_over(txt_of(p), text, offset); }

// Delivers the event directly, so its effects can be checked on the next line. Following Qt's
// convention, a move names no button of its own, and a release reports that no button is held any
// more.
void send_mouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                Qt::KeyboardModifiers mods = {}) {
    QMouseEvent e(type, QPointF(pos), target->mapToGlobal(QPointF(pos)),
                  type == QEvent::MouseMove ? Qt::NoButton : button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : button, mods);
    QApplication::sendEvent(target, &e);
}

// One press, one move and one release with the left button, enough for both the header and the
// corner grip.
void drag(QWidget* target, QPoint from, QPoint by) {
    send_mouse(target, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Local and global positions both carry the shift: a drag from (10, 5) by (30, 20) moves to
    // local (40, 25), and to the press's global point plus (30, 20).
    QMouseEvent move(QEvent::MouseMove, QPointF(from + by), target->mapToGlobal(QPointF(from)) + QPointF(by),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(target, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(from + by),
                        target->mapToGlobal(QPointF(from)) + QPointF(by), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(target, &release);
}

// Gives -1 without a library and 0 for a word not in it, so a test that expects 0 cannot pass
// merely because the library is missing.
std::int64_t history_count(const Program& program, const std::string& word) {
    const auto& library = program.state().context.services.library;
    if (!library) return -1;
    for (const HistoryEntry& entry : library->history(HistoryOrder::Recent)) {
        if (entry.word == word) return entry.count;
    }
    return 0;
}

// Sets the clipboard only. Tests that ask for the selection set that one themselves where the
// platform has it.
void copy(const QString& text) { QGuiApplication::clipboard()->setText(text); }

}  // namespace

// Qt Test uses one object for all the tests, so the members below carry over from one to the next
// unless `init` resets them.
class PopupTest : public QObject, public WindowFixture {
    Q_OBJECT

    int quits = 0;
    // The socket name of the program made last, which `handed_over_requests_open_the_popup` sends
    // to.
    QString name_;
    // What says words; the tests' silent one when null.
    std::shared_ptr<SpeechOutput> voice_;

    // Writes the settings file first and builds the program on it afterwards. `still` is the
    // clipboard's quiet time, which some tests shorten to run faster.
    std::unique_ptr<Program> open_program(Conf extra = Conf::object(),
                                          std::chrono::milliseconds still = CLIPBOARD_STILL) {
        // No word forms unless asked for: these searches never need them.
        Conf conf = services->settings();
        conf["hunspell_dir"] = home->path("no-dictionary");
        // Applied last, so a test's own value wins, for example a real dictionary folder over the
        // missing one.
        for (const auto& [k, v] : extra.items()) conf[k] = v;
        home->write_settings(dump_one_line(conf));
        return restart_program(still);
    }

    // Another program on the settings file as it is now.
    std::unique_ptr<Program> restart_program(std::chrono::milliseconds still = CLIPBOARD_STILL) {
        // Leaves the settings file alone, so the new program sees whatever an earlier one saved
        // there.
        ProgramOptions options;
        options.window = test_options();
        // Has to be set before the program is built; changing `voice_` later has no effect on it.
        if (voice_) options.window.voice = voice_;
        name_ = test_name();
        // A new name each time lets a second program run while the first is still alive.
        options.instance_name = name_;
        options.tray = false;
        options.clipboard_still = still;
        // Counts instead of quitting, since a real quit would reach the test's own application.
        options.quit = [this] { ++quits; };
        return std::make_unique<Program>(std::move(options));
    }

    // Returns while the search may still be running, so callers wait with `popup_idle` before they
    // read a result.
    Popup& look_up(Program& program, const QString& word) {
        program.handle({StartRequest::Kind::Word, word, StartRequest::Where::Popup});
        return program.popup();
    }

private slots:
    // A voice left from one test would otherwise speak in the next, and its count of quits would
    // go on.
    void init() {
        open_home(PAGES);
        quits = 0;
        voice_.reset();
    }
    // The result is checked, so a home that does not close as it should fails the test that used
    // it.
    void cleanup() { QVERIFY(close_home()); }

    // Qt Test pairs this with the test of the same name without `_data` and runs that test once
    // for each row.
    void the_header_says_the_headword_data() {
        QTest::addColumn<bool>("present");
        QTest::newRow("with the speech library") << true;
        QTest::newRow("without it") << false;
    }

    void the_header_says_the_headword() {
        QFETCH(bool, present);
        auto voice = std::make_shared<RecordingVoice>();
        voice->present = present;
        // Handed over before `open_program`, which copies it into the program's options.
        voice_ = voice;
        auto program = open_program();
        Popup& popup = look_up(*program, QStringLiteral("долоня"));
        QVERIFY(popup_idle(popup));
        QToolButton* speak = button(popup, "popup_speak_btn");
        QVERIFY(speak);
        // The button exists either way; without the speech library it is only hidden.
        QCOMPARE(speak->isVisible(), present);
        if (!present) return;
        speak->click();
        QVERIFY(voice->heard(1));
        // Alt+P has to do the same as the button, which makes this the second time the word is
        // said.
        QTest::keyClick(&popup, Qt::Key_P, Qt::AltModifier);
        QVERIFY(voice->heard(2));
        // What is said twice is the article's headword with its stress mark, not the plain word
        // that was typed.
        QCOMPARE(voice->said(), std::vector<std::string>(2, mnemonics_of("ДОЛО\u0301НЯ")));
    }

    // Each row gives the screens, their free areas, the pointer, the wanted size and the expected
    // place. The expected rectangles follow one rule: 12 to the right of and 16 below the pointer,
    // flipped to the other side where that does not fit, then pushed back inside the free area.
    void placement_data() {
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QList<QRect>>("available");
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("placed");

        const QList<QRect> one{{0, 0, 1920, 1080}};
        const QList<QRect> one_free{{0, 0, 1920, 1040}};  // a panel along the bottom
        const QSize popup(460, 340);
        // The plain case: 800 + 12 = 812 and 500 + 16 = 516.
        QTest::newRow("below right") << one << one_free << QPoint(800, 500) << popup << QRect(812, 516, 460, 340);
        QTest::newRow("top-left corner") << one << one_free << QPoint(0, 0) << popup << QRect(12, 16, 460, 340);
        // To the right it would end at 1919 + 12 + 460 = 2391, past 1920. Flipped to the left it
        // starts at 1919 - 12 - 460 = 1447.
        QTest::newRow("top-right corner") << one << one_free << QPoint(1919, 0) << popup << QRect(1447, 16, 460, 340);
        // Flipped above the pointer, then kept off the panel.
        QTest::newRow("bottom-left corner") << one << one_free << QPoint(0, 1079) << popup << QRect(12, 700, 460, 340);
        // Both directions flip. The height gives 1079 - 16 - 340 = 723, which would end at 1063,
        // so it is pushed up to 1040 - 340 = 700.
        QTest::newRow("bottom-right corner")
            << one << one_free << QPoint(1919, 1079) << popup << QRect(1447, 700, 460, 340);
        // Ends exactly at 1460 + 460 = 1920 and 700 + 340 = 1040, so touching the edge still
        // counts as fitting.
        QTest::newRow("fits to the pixel")
            << one << one_free << QPoint(1448, 684) << popup << QRect(1460, 700, 460, 340);
        // One pixel more than the row above would end at 1921, so it flips: 1449 - 12 - 460 = 977.
        QTest::newRow("a pixel too far right")
            << one << one_free << QPoint(1449, 100) << popup << QRect(977, 116, 460, 340);
        // Below, it would end at 1041, one pixel into the panel. Above, it starts at 685 - 16 -
        // 340 = 329.
        QTest::newRow("a pixel too low") << one << one_free << QPoint(100, 685) << popup << QRect(112, 329, 460, 340);
        // Flipped it would start at 704 and end at 1044, still four pixels over the panel, so it
        // moves up to 700.
        QTest::newRow("over the panel") << one << one_free << QPoint(960, 1060) << popup << QRect(972, 700, 460, 340);
        // Here the flip is enough: 1039 - 16 - 340 = 683 ends at 1023, clear of the panel, and
        // nothing is pushed.
        QTest::newRow("just above the panel")
            << one << one_free << QPoint(960, 1039) << popup << QRect(972, 683, 460, 340);
        // 10 + 12 = 22 lies under the panel, so the popup starts where the free area does, at 48.
        QTest::newRow("beside a left panel")
            << one << QList<QRect>{{48, 0, 1872, 1080}} << QPoint(10, 500) << popup << QRect(48, 516, 460, 340);
        // The popup shrinks to the free area when it cannot fit at all.
        QTest::newRow("a screen smaller than the popup")
            << QList<QRect>{{0, 0, 320, 240}} << QList<QRect>{{0, 0, 320, 240}} << QPoint(100, 100) << popup
            << QRect(0, 0, 320, 240);
        // The flip would give 400 - 472 = -72 across and 200 - 356 = -156 down. Both are pushed
        // back to 0, and the popup covers the pointer.
        QTest::newRow("no room either side") << QList<QRect>{{0, 0, 800, 400}} << QList<QRect>{{0, 0, 800, 400}}
                                             << QPoint(400, 200) << popup << QRect(0, 0, 460, 340);
        // The offset from the pointer stays the same whatever the popup's size.
        QTest::newRow("larger popup") << one << one_free << QPoint(100, 100) << QSize(900, 700)
                                      << QRect(112, 116, 900, 700);

        // A second screen to the right, not as tall.
        const QList<QRect> two{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
        // Only the first screen has a panel, so a mix-up of the two free areas shows in the rows
        // near the bottom edges.
        const QList<QRect> two_free{{0, 0, 1920, 1040}, {1920, 0, 1280, 1024}};
        // x = 1920 is the first column of the second screen, so the popup opens to the right
        // within it.
        QTest::newRow("second screen's left edge")
            << two << two_free << QPoint(1920, 500) << popup << QRect(1932, 516, 460, 340);
        // One pixel to the left the pointer is still on the first screen. The popup flips there
        // instead of reaching across the border.
        QTest::newRow("first screen's right edge")
            << two << two_free << QPoint(1919, 500) << popup << QRect(1447, 516, 460, 340);
        // Flips on the second screen's own edges: 3199 - 472 = 2727 and 1023 - 356 = 667.
        QTest::newRow("second screen's bottom-right corner")
            << two << two_free << QPoint(3199, 1023) << popup << QRect(2727, 667, 460, 340);
        QTest::newRow("second screen's top edge")
            << two << two_free << QPoint(2500, 0) << popup << QRect(2512, 16, 460, 340);
        // The second screen ends at 1024, so y = 1050 is on no screen. The nearest one is used,
        // and the flipped 694 is pushed up to 1024 - 340 = 684.
        QTest::newRow("below the second screen")
            << two << two_free << QPoint(2500, 1050) << popup << QRect(2512, 684, 460, 340);
        // A second screen to the left, at negative coordinates.
        const QList<QRect> left{{0, 0, 1920, 1080}, {-1280, 0, 1280, 1024}};
        // The same sums must hold below zero: -1 - 12 - 460 = -473.
        QTest::newRow("left screen's right edge")
            << left << left << QPoint(-1, 500) << popup << QRect(-473, 516, 460, 340);
        QTest::newRow("left screen's left edge")
            << left << left << QPoint(-1280, 1023) << popup << QRect(-1268, 667, 460, 340);
        // Falls back to the nearest screen: both directions flip, to 2028 and 844, and are then
        // pushed back to 1460 and 700.
        QTest::newRow("pointer off every screen")
            << one << one_free << QPoint(2500, 1200) << popup << QRect(1460, 700, 460, 340);
    }

    void placement() {
        QFETCH(QList<QRect>, screens);
        QFETCH(QList<QRect>, available);
        QFETCH(QPoint, pointer);
        QFETCH(QSize, size);
        QFETCH(QRect, placed);
        std::vector<ScreenArea> areas;
        // The two lists run in parallel: entry i of `available` is the free part of entry i of
        // `screens`.
        for (qsizetype i = 0; i < screens.size(); ++i) areas.push_back({screens[i], available[i]});
        const QRect got = popup_geometry(pointer, size, areas);
        QCOMPARE(got, placed);
        // Wholly on the pointer's screen's free area, whatever the case.
        QVERIFY(
            std::any_of(areas.begin(), areas.end(), [&](const ScreenArea& a) { return a.available.contains(got); }));
    }

    // Sizes below 300 by 200 are raised to that. Centring halves what is left over, (1920 - 460) /
    // 2 = 730 and (1040 - 340) / 2 = 350, and shrinks the popup to an area that is too small for
    // it.
    void sizes_and_centring() {
        QCOMPARE(popup_size(PopupSize{}), QSize(460, 340));
        QCOMPARE(popup_size(PopupSize{100, 50}), QSize(300, 200));
        QCOMPARE(popup_size(PopupSize{640, 480}), QSize(640, 480));
        QCOMPARE(centred_geometry(QSize(460, 340), QRect(0, 0, 1920, 1040)), QRect(730, 350, 460, 340));
        QCOMPARE(centred_geometry(QSize(460, 340), QRect(1920, 0, 400, 300)), QRect(1920, 0, 400, 300));
    }

    // The popup opens by the pointer, on top, with the keyboard: Escape
    // closes it, and the program started for it alone ends.
    void opens_at_the_pointer_with_the_focus_and_escape_closes_it() {
        auto program = open_program();
        QScreen* screen = QGuiApplication::primaryScreen();
        // Close to the top-left corner, so that the popup fits below and to the right without
        // flipping and the plain offset can be checked.
        QCursor::setPos(screen->availableGeometry().topLeft() + QPoint(50, 40));
        // `start`, unlike `handle`, is what a fresh program runs, and it makes this a program that
        // exists for its popup alone.
        program->start({StartRequest::Kind::Word, QStringLiteral("ліса"), StartRequest::Where::Popup});
        Popup& popup = program->popup();
        // A look-up in the popup must not build the main window on the side.
        QVERIFY(program->existing_window() == nullptr);
        QVERIFY(popup.isVisible());
        QCOMPARE(popup.geometry(), popup_geometry(QCursor::pos(), QSize(460, 340), screen_areas()));
        QCOMPARE(popup.pos(), QCursor::pos() + QPoint(12, 16));
        QVERIFY(popup.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(popup.windowFlags() & Qt::FramelessWindowHint);
        // Focus can only be judged once the window is active, and that happens through the event
        // loop.
        QVERIFY(QTest::qWaitForWindowActive(&popup));
        QCOMPARE(QApplication::focusWidget(), txt_of(popup));

        // Progressive, then whole; the header names the headword.
        QCOMPARE(popup.findChild<QLabel*>("popup_title")->text(), QStringLiteral("ліса"));
        QVERIFY(popup_idle(popup));
        QVERIFY2(text_of(popup).contains(QStringLiteral("訳:")), qPrintable(text_of(popup)));
        // While the search runs the title is the word asked for; afterwards it is the head of the
        // first article.
        QCOMPARE(popup.findChild<QLabel*>("popup_title")->text(),
                 QString::fromStdString(popup.pane().shown()->articles.front().head));
        QCOMPARE(status_of(popup), QStringLiteral("「ліса」完了（Google翻訳（無料））"));
        QCOMPARE(history_count(*program, "ліса"), 1);

        QTest::keyClick(txt_of(popup), Qt::Key_Escape);
        QVERIFY(!popup.isVisible());
        // The popup hides at once, but the quit may follow through the event loop, so it is waited
        // for.
        QTRY_COMPARE(quits, 1);
        QVERIFY(program->existing_window() == nullptr);
    }

    void focus_elsewhere_closes_it_unless_pinned() {
        auto program = open_program();
        Popup& popup = look_up(*program, QStringLiteral("ліса"));
        QVERIFY(QTest::qWaitForWindowActive(&popup));
        QVERIFY(popup_idle(popup));
        // A plain window of the test's own that can take the focus away from the popup.
        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        QTRY_VERIFY(!popup.isVisible());

        // Pinned, it stays, and a new look-up takes its place in it.
        look_up(*program, QStringLiteral("ліса"));
        QVERIFY(QTest::qWaitForWindowActive(&popup));
        QVERIFY(popup_idle(popup));
        button(popup, "popup_pin_btn")->click();
        QVERIFY(popup.pinned());
        // Moved away from where it would be placed by the pointer, so that staying put can be told
        // from being placed again.
        popup.move(popup.pos() + QPoint(40, 30));
        const QRect where = popup.geometry();
        elsewhere.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        // Leaves time for a late close to happen before checking that the popup is still there.
        QTest::qWait(50);
        QVERIFY(popup.isVisible());
        // A popup placed afresh would go near (17, 21), so the unchanged geometry below shows that
        // a pinned one is not moved.
        QCursor::setPos(QPoint(5, 5));
        look_up(*program, QStringLiteral("долоня"));
        QVERIFY(popup_idle(popup));
        QCOMPARE(popup.geometry(), where);
        QCOMPARE(shown_word(popup), QStringLiteral("долоня"));
        // The pinned popup kept its earlier word as a step, because the new look-up went into the
        // same popup.
        QVERIFY(popup.pane().steps().can_go_back());

        // Escape closes even a pinned popup; the next one is a fresh one.
        QVERIFY(QTest::qWaitForWindowActive(&popup));
        QTest::keyClick(txt_of(popup), Qt::Key_Escape);
        QVERIFY(!popup.isVisible());
        look_up(*program, QStringLiteral("ліса"));
        // Closing drops both the pin and the steps back, so nothing of the last use shows in the
        // next.
        QVERIFY(!popup.pinned());
        QVERIFY(popup_idle(popup));
        QVERIFY(!popup.pane().steps().can_go_back());
        // Not started for the popup alone: its closing ends nothing.
        QCOMPARE(quits, 0);
    }

    void anki_from_the_popup() {
        // Declared before the program that talks to it, so it outlives that program.
        FakeAnki anki;
        anki.start();
        auto program = open_program({{"anki_connect_url", anki.server.url()}});
        Popup& popup = look_up(*program, QStringLiteral("ліса"));
        QTRY_VERIFY_WITH_TIMEOUT(!popup.pane().busy(), 30000);
        auto* add = popup.findChild<QToolButton*>("popup_anki_btn");
        QVERIFY(add && add->isVisible());
        QCOMPARE(add->text(), QStringLiteral("＋Anki"));
        // The shortcut adds the article shown, as the window's does; the button
        // then says Anki has it.
        QTest::keyClick(&popup, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        // The note travels over a connection, so its arrival is waited for.
        QTRY_COMPARE_WITH_TIMEOUT(anki.stored().size(), std::size_t(1), 30000);
        QCOMPARE(anki.stored()[0].fields.at("単語"), std::string("ліса"));
        QTRY_COMPARE_WITH_TIMEOUT(add->text(), QStringLiteral("Anki にあり"), 30000);
        // Checks that background work has ended before the program and the fake Anki go out of
        // scope.
        QVERIFY(workers_end());
    }

    void the_star_in_the_popup() {
        auto program = open_program();
        Popup& popup = look_up(*program, QStringLiteral("ліса"));
        QVERIFY(popup_idle(popup));
        auto* star = popup.findChild<QPushButton*>("popup_star_btn");
        QVERIFY(star && star->isVisible() && star->isEnabled());
        QCOMPARE(star->text(), QStringLiteral("☆"));
        // Ctrl+D in the popup, as in the window; the window's star follows.
        QTest::keyClick(&popup, Qt::Key_D, Qt::ControlModifier);
        // The star changes within the key press, so there is nothing to wait for here.
        QCOMPARE(star->text(), QStringLiteral("★"));
        Library& library = *program->state().context.services.library;
        QVERIFY(library.starred("ліса"));
        popup.findChild<QToolButton*>("popup_window_btn")->click();
        QVERIFY(program->existing_window() != nullptr);
        auto* window_star = program->existing_window()->findChild<QPushButton*>("star_btn");
        // The window opened after the word was starred, so its star has to be brought up to date
        // from the library.
        QTRY_COMPARE_WITH_TIMEOUT(window_star->text(), QStringLiteral("★"), 30000);
        window_star->click();
        QVERIFY(!library.starred("ліса"));
        // The popup is closed by now, yet its star still follows a change made in the window.
        QCOMPARE(star->text(), QStringLiteral("☆"));
        QVERIFY(workers_end());
    }

    void closing_stops_the_search() {
        auto program = open_program();
        // Closed before the look-up starts, so the site takes the request and holds back the
        // answer.
        services->gate.close();
        Popup& popup = look_up(*program, QStringLiteral("ліса"));
        // Makes sure the request has reached the site; closing earlier would test a search that
        // had not really begun.
        QTRY_COMPARE(services->gate.waiting(), 1);
        QVERIFY(popup.pane().busy());
        button(popup, "popup_close_btn")->click();
        QVERIFY(!popup.isVisible());
        // The pane counts as idle at once, without waiting for the held answer.
        QVERIFY(!popup.pane().busy());
        // The search's thread has let go while the site still holds its answer.
        QVERIFY(workers_end());
        services->gate.open();
        // A search that was cut off leaves no history entry. The 0 also proves that the library is
        // there, as its absence would give -1.
        QCOMPARE(history_count(*program, "ліса"), 0);
        QVERIFY(text_of(popup).isEmpty());
    }

    void links_and_words_are_followed_inside_with_back_and_forward() {
        auto program = open_program();
        Popup& popup = look_up(*program, QStringLiteral("відбір"));
        QVERIFY(QTest::qWaitForWindowActive(&popup));
        QVERIFY(popup_idle(popup));
        // Later checks count from here, so they do not depend on how many requests the first page
        // took.
        const int requests = services->site.request_count();

        // The cross reference is a link.
        QWidget* page = txt_of(popup)->viewport();
        // The page's text carries the stress mark, while the word the link leads to is the plain
        // "вибір".
        const QPoint link = point_of(popup, QStringLiteral("ви\u0301бір"));
        QVERIFY(link.x() >= 0);
        // Mouse events go to the viewport, since that is the widget of a QTextEdit that receives
        // them.
        send_mouse(page, QEvent::MouseButtonPress, link, Qt::LeftButton);
        send_mouse(page, QEvent::MouseButtonRelease, link, Qt::LeftButton);
        QVERIFY(popup_idle(popup));
        QCOMPARE(shown_word(popup), QStringLiteral("вибір"));
        // One request for the link. The site has no page for this word, and it still becomes a
        // step of its own.
        QCOMPARE(services->site.request_count(), requests + 1);

        // Back and forward from memory.
        QTest::keyClick(txt_of(popup), Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(shown_word(popup), QStringLiteral("відбір"));
        QVERIFY(text_of(popup).contains(QStringLiteral("відібрали")));
        QTest::keyClick(txt_of(popup), Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(shown_word(popup), QStringLiteral("вибір"));
        // Back on "відбір" with "вибір" still ahead, which matters for the last checks below.
        QTest::keyClick(txt_of(popup), Qt::Key_Left, Qt::AltModifier);

        // Ctrl+click on a word goes where the page links it.
        const QPoint word = point_of(popup, QStringLiteral("відібрали"));
        send_mouse(page, QEvent::MouseButtonPress, word, Qt::LeftButton, Qt::ControlModifier);
        send_mouse(page, QEvent::MouseButtonRelease, word, Qt::LeftButton, Qt::ControlModifier);
        QVERIFY(popup_idle(popup));
        // The word clicked is a form, "відібрали"; the page links it to its dictionary form, and
        // that is what gets searched.
        QCOMPARE(shown_word(popup), QStringLiteral("відбирати"));
        // One request for the link and one for this word; the three steps back and forward cost
        // none.
        QCOMPARE(services->site.request_count(), requests + 2);
        // Following a word after going back drops what lay ahead, so "вибір" can no longer be
        // reached with forward.
        QVERIFY(!popup.pane().steps().can_go_forward());
        QVERIFY(program->existing_window() == nullptr);
    }

    void not_found_offers_its_suggestions_as_links() {
        TempDir dictionary;
        write_tiny_dictionary(dictionary);
        // The dictionary must exist before the program opens, and the folder is declared first so
        // that it outlives the program.
        auto program = open_program({{"hunspell_dir", dictionary.path.string()}});
        Popup& popup = look_up(*program, QStringLiteral("пролітаті"));
        QVERIFY(popup_idle(popup));
        QLabel* label = popup.findChild<QLabel*>("status");
        QCOMPARE(label->textFormat(), Qt::RichText);
        QVERIFY2(status_of(popup).contains(QStringLiteral("もしかして: <a href=\"search:")),
                 qPrintable(status_of(popup)));
        // No save button in the popup to point to.
        QVERIFY(!status_of(popup).contains(QStringLiteral("受信HTML")));
        // Encoded the way a suggestion's link is, since the popup decodes the word from the
        // address and not from the text shown.
        const QString link =
            QStringLiteral("search:") + QString::fromUtf8(QUrl::toPercentEncoding(QStringLiteral("пролітати")));
        QVERIFY(QMetaObject::invokeMethod(label, "linkActivated", Q_ARG(QString, link)));
        QVERIFY(popup_idle(popup));
        // The suggestion replaced the misspelt word inside the same popup.
        QCOMPARE(shown_word(popup), QStringLiteral("пролітати"));
    }

    // "ウィンドウで開く" and Control+Enter: the result as the popup has it,
    // without a request.
    void the_window_shows_the_popups_result_from_memory() {
        auto program = open_program();
        Popup& popup = look_up(*program, QStringLiteral("ліса"));
        QVERIFY(popup_idle(popup));
        const QString article = text_of(popup);
        // Both counters are taken before the hand-over, one for the site and one for the free
        // translation, since either could give away a second fetch.
        const int site = services->site.request_count();
        const int free = services->free_requests.load();

        button(popup, "popup_window_btn")->click();
        QVERIFY(!popup.isVisible());
        MainWindow* w = program->existing_window();
        QVERIFY(w != nullptr);
        QVERIFY(w->isVisible());
        QCOMPARE(entry(*w)->text(), QStringLiteral("ліса"));
        QCOMPARE(view_text(*w), article);
        QCOMPARE(status_of(*w), QStringLiteral("「ліса」完了（Google翻訳（無料））"));
        QCOMPARE(services->site.request_count(), site);
        QCOMPARE(services->free_requests.load(), free);
        // Opening the result in the window is not a second look-up and leaves the count at 1.
        QCOMPARE(history_count(*program, "ліса"), 1);
        // Gives a late quit the chance to arrive, as none may come when the window takes over.
        QTest::qWait(20);
        QCOMPARE(quits, 0);

        // Again with the keys, beside a window that has a result of its own.
        QVERIFY(search_and_wait(*w, QStringLiteral("долоня")));
        look_up(*program, QStringLiteral("відбір"));
        QVERIFY(popup_idle(popup));
        QVERIFY(QTest::qWaitForWindowActive(&popup));
        QTest::keyClick(txt_of(popup), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(!popup.isVisible());
        QCOMPARE(entry(*w)->text(), QStringLiteral("відбір"));
        // The result handed over becomes a new step after "долоня", so back still leads there.
        QVERIFY(w->pane().steps().can_go_back());
        w->pane().go(-1);
        QCOMPARE(entry(*w)->text(), QStringLiteral("долоня"));
    }

    // A form of two words: both words' articles under their lines, in the
    // popup, back to them from memory, and in the window it opens.
    void a_form_of_two_words_shows_both_everywhere() {
        TempDir dictionary;
        // With this dictionary "косою" is a form of both "коса" and "косий".
        write_tiny_dictionary(dictionary);
        auto program = open_program({{"hunspell_dir", dictionary.path.string()}});
        Popup& popup = look_up(*program, QStringLiteral("косою"));
        QVERIFY(popup_idle(popup));
        const QString both = text_of(popup);
        const qsizetype kosa = both.indexOf(QStringLiteral("「косою」→ коса\n"));
        const qsizetype kosyi = both.indexOf(QStringLiteral("「косою」→ косий\n"));
        // The first line must open the text, at position 0. A missing second line gives -1, which
        // the comparison also catches.
        QVERIFY2(kosa == 0 && kosyi > kosa, qPrintable(both));
        // Each article's head has to come after the line that announces it.
        QVERIFY(both.indexOf(QStringLiteral("КОСА́¹")) > kosa);
        QVERIFY(both.indexOf(QStringLiteral("КОСИ́Й")) > kosyi);
        const QString status = QStringLiteral("「косою」→ 辞書形「коса」「косий」完了（Google翻訳（無料））");
        QCOMPARE(status_of(popup), status);
        // History is kept under the dictionary form, not under the form that was typed.
        QCOMPARE(history_count(*program, "коса"), 1);

        // Moves on to another word so that there is something to go back from.
        popup.pane().go_to("ліса");
        QVERIFY(popup_idle(popup));
        const int requests = services->site.request_count();
        QTest::keyClick(txt_of(popup), Qt::Key_Left, Qt::AltModifier);
        // The step back restores both articles exactly, not just the first.
        QCOMPARE(text_of(popup), both);
        QCOMPARE(services->site.request_count(), requests);

        button(popup, "popup_window_btn")->click();
        MainWindow* w = program->existing_window();
        QVERIFY(w != nullptr);
        QCOMPARE(view_text(*w), both);
        QCOMPARE(status_of(*w), status);
        // The window receives the result with both forms in it, not only the text drawn from it.
        QCOMPARE(w->pane().shown()->forms.size(), std::size_t{2});
        QCOMPARE(services->site.request_count(), requests);
    }

    void text_size_is_its_own() {
        auto program = open_program();
        MainWindow& w = program->window();
        w.show();
        // Noted before any key is pressed, so each later change in the popup can be checked
        // against it.
        const int window_size = w.pane().zoom().size();
        Popup& popup = look_up(*program, QStringLiteral("ліса"));
        QVERIFY(QTest::qWaitForWindowActive(&popup));
        QVERIFY(popup_idle(popup));
        // The popup's own default size, which Control+0 has to bring back further down.
        QCOMPARE(popup.pane().zoom().size(), 14);

        QTest::keyClick(txt_of(popup), Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(popup.pane().zoom().size(), 15);
        // An angle of 120 is one notch of a common wheel, so together with Control it adds one
        // step: 15 becomes 16.
        QWheelEvent wheel(QPointF(20, 20), txt_of(popup)->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(txt_of(popup)->viewport(), &wheel);
        QCOMPARE(popup.pane().zoom().size(), 16);
        QCOMPARE(w.pane().zoom().size(), window_size);
        QCOMPARE(txt_of(popup)->font().pointSize(), 16);
        // The size is saved as soon as it changes, under a setting of its own.
        QVERIFY2(home->settings().find("\"popup_text_size\": 16") != std::string::npos, home->settings().c_str());
        QTest::keyClick(txt_of(popup), Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(popup.pane().zoom().size(), 14);
        QCOMPARE(w.pane().zoom().size(), window_size);

        // The window's own keys still size the window.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // The same keys now go to the window, and the popup's 14 must stay as it is.
        QTest::keyClick(entry(w), Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(w.pane().zoom().size(), window_size + 1);
        QCOMPARE(popup.pane().zoom().size(), 14);
    }

    void moved_by_its_header_and_sized_by_its_corner() {
        auto program = open_program();
        Popup& popup = look_up(*program, QStringLiteral("ліса"));
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        QVERIFY(popup_idle(popup));
        // Both drags below are measured from this position and size.
        const QRect before = popup.geometry();

        QWidget* title = popup.findChild<QLabel*>("popup_title");
        drag(title, QPoint(10, 5), QPoint(30, 20));
        // Dragging the title moves the popup by exactly the pointer's shift and leaves its size
        // alone.
        QCOMPARE(popup.pos(), before.topLeft() + QPoint(30, 20));
        QCOMPARE(popup.size(), before.size());

        QWidget* grip = popup.findChild<QWidget*>("popup_grip");
        drag(grip, QPoint(5, 5), QPoint(60, 40));
        // The grip adds the shift to the size: 460 + 60 = 520 and 340 + 40 = 380, which is also
        // what gets saved.
        QCOMPARE(popup.size(), before.size() + QSize(60, 40));
        QVERIFY2(home->settings().find("\"popup_size\": [520, 380]") != std::string::npos, home->settings().c_str());
        // Never smaller than 300×200.
        drag(grip, QPoint(5, 5), QPoint(-500, -500));
        // 520 - 500 and 380 - 500 are both far below the limits, so the popup stops at the
        // smallest size, and that size is saved.
        QCOMPARE(popup.size(), QSize(300, 200));
        QVERIFY2(home->settings().find("\"popup_size\": [300, 200]") != std::string::npos, home->settings().c_str());

        // The next popup opens at the size kept.
        popup.close_popup();
        // Reads the settings file that the first program wrote. That program is still alive, which
        // works because each has its own socket name.
        auto again = restart_program();
        Popup& next = look_up(*again, QStringLiteral("ліса"));
        QCOMPARE(next.size(), QSize(300, 200));
        QVERIFY(popup_idle(next));
    }

    void header_places_for_star_and_anki() {
        auto program = open_program();
        std::vector<QString> seen;
        // Filled in when the popup is made; the button then belongs to the popup's header, as the
        // parent check below shows.
        QToolButton* mark = nullptr;
        // Given to the popup as it is made.
        program->extend_popup([&](Popup& popup) {
            mark = new QToolButton;
            mark->setText(QStringLiteral("★"));
            popup.put_in_header(Popup::HeaderPlace::Star, mark);
            // The watcher hears of a fresh popup with a null result, which is noted here as "-",
            // and then of each result shown.
            popup.pane().watch([&](const SearchResult* shown) {
                seen.push_back(shown ? QString::fromStdString(shown->word) : QStringLiteral("-"));
            });
        });
        // Registering an extension must not create the popup; the function waits until one is
        // needed.
        QVERIFY(program->existing_popup() == nullptr);
        Popup& popup = look_up(*program, QStringLiteral("ліса"));
        QVERIFY(popup_idle(popup));
        QWidget* star = popup.findChild<QWidget*>("popup_star_place");
        QVERIFY(star != nullptr && star->isVisible());
        QCOMPARE(mark->parentWidget(), star);
        // The program puts "＋Anki" in its place.
        QWidget* anki_place = popup.findChild<QWidget*>("popup_anki_place");
        QVERIFY(anki_place->isVisible());
        QCOMPARE(popup.findChild<QToolButton*>("popup_anki_btn")->parentWidget(), anki_place);
        look_up(*program, QStringLiteral("долоня"));
        QVERIFY(popup_idle(popup));
        // A fresh popup shows none, then each result in turn.
        QCOMPARE(seen, (std::vector<QString>{QStringLiteral("-"), QStringLiteral("ліса"), QStringLiteral("долоня")}));
        int later = 0;
        program->extend_popup([&](Popup&) { ++later; });
        // When a popup already exists the function runs on it at once, so late extensions are not
        // lost.
        QCOMPARE(later, 1);
    }

    // A later start hands its popup request to the running program; a word
    // that is not one Ukrainian word is turned away.
    void handed_over_requests_open_the_popup() {
        auto program = open_program();
        // Opens the socket under `name_`; without it the requests below would find no one.
        QVERIFY(program->listen());
        program->start({});
        MainWindow* w = program->existing_window();
        QVERIFY(w != nullptr);
        // Sends from a second thread while this one runs the event loop, as the program answers
        // here. The -1 means no answer yet. The thread is joined before the answer is read, since
        // it writes to locals of this call.
        auto send = [this](const StartRequest& request) {
            std::atomic<int> answer{-1};
            std::thread second([&] { answer = static_cast<int>(SingleInstance(name_).send(request)); });
            const bool answered = QTest::qWaitFor([&] { return answer >= 0; }, 10000);
            second.join();
            return answered ? static_cast<SingleInstance::Answer>(answer.load()) : SingleInstance::Answer::NoAnswer;
        };
        using A = SingleInstance::Answer;
        const auto popup_word = [](const char* word) {
            return StartRequest{StartRequest::Kind::Word, QString::fromUtf8(word), StartRequest::Where::Popup};
        };

        QCOMPARE(send(popup_word("ліса")), A::Taken);
        Popup* popup = program->existing_popup();
        QVERIFY(popup != nullptr && popup->isVisible());
        QVERIFY(popup_idle(*popup));
        QCOMPARE(shown_word(*popup), QStringLiteral("ліса"));
        // A request meant for the popup leaves the open window untouched.
        QVERIFY(!w->pane().shown());

        // Three kinds of refusal: two words, a hidden direction mark (U+202E) inside a word, and
        // markup. The last is aimed at the window, so the check covers more than the popup.
        QCOMPARE(send(popup_word("два слова")), A::Refused);
        QCOMPARE(send(popup_word("ру\u202Eка")), A::Refused);
        QCOMPARE(send(StartRequest{StartRequest::Kind::Word, QStringLiteral("<b>рука</b>")}), A::Refused);
        QVERIFY(!popup->pane().busy());
        QCOMPARE(shown_word(*popup), QStringLiteral("ліса"));
        // A missing log reads as empty, so the count below fails as a normal comparison.
        const std::string log = home->read("tarvel_ja_error.log").value_or("");
        QCOMPARE(QString::fromStdString(log).count(QStringLiteral("a request from another start was dropped")), 3);

        // Set in both places, since a selection request may read the separate selection where the
        // platform has one.
        copy(QStringLiteral(" «Долоня», "));
        if (QGuiApplication::clipboard()->supportsSelection()) {
            QGuiApplication::clipboard()->setText(QStringLiteral(" «Долоня», "), QClipboard::Selection);
        }
        QCOMPARE(send(StartRequest{StartRequest::Kind::Selection, {}, StartRequest::Where::Popup}), A::Taken);
        QVERIFY(popup_idle(*popup));
        QCOMPARE(shown_word(*popup), QStringLiteral("долоня"));
        copy(QStringLiteral("hand"));
        if (QGuiApplication::clipboard()->supportsSelection()) {
            QGuiApplication::clipboard()->setText(QStringLiteral("hand"), QClipboard::Selection);
        }
        // Taken and not refused: the request itself is sound, and it is the popup that reports
        // that no word was found.
        QCOMPARE(send(StartRequest{StartRequest::Kind::Selection, {}, StartRequest::Where::Popup}), A::Taken);
        QCOMPARE(status_of(*popup), QStringLiteral("選択範囲に単語がありません"));
        QCOMPARE(quits, 0);
    }

    void copied_words_open_the_popup_or_the_window() {
        // A quiet time of 20 ms keeps the waits short.
        auto program = open_program({{"watch_clipboard", true}}, std::chrono::milliseconds(20));
        copy(QStringLiteral("«Ліса»,"));
        QTRY_VERIFY(program->existing_popup() != nullptr && program->existing_popup()->isVisible());
        Popup& popup = program->popup();
        QVERIFY(popup_idle(popup));
        QCOMPARE(shown_word(popup), QStringLiteral("ліса"));
        // A copied word opens the popup without building the window.
        QVERIFY(program->existing_window() == nullptr);
        popup.close_popup();

        // "ポップアップで表示" off: the window searches instead.
        MainWindow& w = program->window();
        w.show();
        QCheckBox* choice = w.findChild<QCheckBox*>("clipboard_popup");
        // The settings name only `watch_clipboard`, so this is the default: copied words go to the
        // popup.
        QVERIFY(choice->isChecked() && choice->isEnabled());
        choice->setChecked(false);
        // Saved as soon as the box is cleared, without a separate save.
        QVERIFY(home->settings().find("\"clipboard_popup\": false") != std::string::npos);
        copy(QStringLiteral("долоня"));
        QTRY_COMPARE(entry(w)->text(), QStringLiteral("долоня"));
        QVERIFY(wait_idle(w));
        QVERIFY(!popup.isVisible());
    }

    // Feeds the pacing made-up times, so a minute passes without waiting. A word repeated within
    // ten seconds is skipped, and at most twenty look-ups fit into any sixty seconds.
    void copies_are_paced() {
        using namespace std::chrono_literals;
        using V = ClipboardPacing::Verdict;
        ClipboardPacing pacing;
        // An hour past the clock's zero point, so it cannot be mistaken for a time that was never
        // set.
        const auto t0 = ClipboardPacing::Clock::time_point() + 1h;
        QCOMPARE(pacing.consider("рука", t0), V::LookUp);
        QCOMPARE(pacing.consider("рука", t0 + 9s), V::Repeat);
        QCOMPARE(pacing.consider("нога", t0 + 9s), V::LookUp);
        // Exactly ten seconds after its first look-up the word may go again, so the limit itself
        // no longer counts as a repeat.
        QCOMPARE(pacing.consider("рука", t0 + 10s), V::LookUp);
        // Three look-ups so far and 17 more here, for i from 3 to 19, make the full twenty.
        for (int i = 3; i < 20; ++i) QCOMPARE(pacing.consider("слово" + std::to_string(i), t0 + 20s), V::LookUp);
        // The first word turned away gives `Pause`, and later ones during the same pause give
        // `Paused`, so the two can be told apart.
        QCOMPARE(pacing.consider("інше", t0 + 30s), V::Pause);
        QCOMPARE(pacing.consider("ще", t0 + 40s), V::Paused);
        // A minute after the first look-up, one more may go.
        QCOMPARE(pacing.consider("ще", t0 + 60s), V::LookUp);
        // The look-up at 60 s took the one free place, so the limit is reached again and a new
        // pause begins.
        QCOMPARE(pacing.consider("знову", t0 + 61s), V::Pause);
        // By now the look-up from 9 s is sixty seconds old and makes room. The word refused at 61
        // s was never looked up, so it is not a repeat.
        QCOMPARE(pacing.consider("знову", t0 + 69s), V::LookUp);
    }

    // Words copied in quick succession: only the last is looked up.
    void a_burst_of_copies_is_one_look_up() {
        auto program = open_program({{"watch_clipboard", true}, {"clipboard_popup", false}});
        MainWindow& w = program->window();
        w.show();
        const QString words[] = {QStringLiteral("рука"), QStringLiteral("нога"), QStringLiteral("долоня"),
                                 QStringLiteral("голова"), QStringLiteral("ліса")};
        // Forty copies, five milliseconds apart, never leave the clipboard still long enough until
        // the last one, "ліса".
        for (int round = 0; round < 8; ++round) {
            for (const QString& word : words) {
                copy(word);
                QTest::qWait(5);
            }
        }
        QTRY_COMPARE(entry(w)->text(), QStringLiteral("ліса"));
        QVERIFY(wait_idle(w));
        // One request for forty copies shows that the words in between were never searched.
        QCOMPARE(services->site.request_count(), 1);
        QCOMPARE(history_count(*program, "ліса"), 1);

        // The same word again at once is not searched again.
        copy(QStringLiteral("Ліса"));
        // Twice the quiet time, so a look-up that was going to start would have started by now.
        // The capital makes no difference, since it is the same word once cleaned.
        QTest::qWait(CLIPBOARD_STILL.count() * 2);
        QCOMPARE(services->site.request_count(), 1);
    }

    void watching_pauses_after_twenty_look_ups_a_minute() {
        auto program =
            open_program({{"watch_clipboard", true}, {"clipboard_popup", false}}, std::chrono::milliseconds(10));
        MainWindow& w = program->window();
        w.show();
        for (int i = 0; i < 21; ++i) {
            // A different last letter each time, from "словоа" for 0 to "словоф" for 20, keeps the
            // repeat rule out of this test.
            const QString word = QStringLiteral("слово") + QString(QChar(0x0430 + i));
            copy(word);
            // Each of the first twenty is waited for, so they count as separate look-ups and not
            // as one burst. The twenty-first must change only the status.
            if (i < 20) {
                QTRY_COMPARE(entry(w)->text(), word);
                QVERIFY(wait_idle(w));
            }
        }
        QTRY_COMPARE(status_of(w), QString::fromUtf8(CLIPBOARD_PAUSED_STATUS.data()));
        // The test relies on the twenty searches taking less than a minute; after that the first
        // would no longer count.
        QCOMPARE(services->site.request_count(), 20);
    }

    // The program itself: started for a popup alone, it takes later starts'
    // requests, for the popup and for the window, and turns away a word
    // that is not one.
    void binary_lone_popup_takes_later_starts() {
        Conf conf = services->settings();
        conf["hunspell_dir"] = home->path("no-dictionary");
        // The started programs find the fake services through this file, by way of HOME below.
        home->write_settings(dump_one_line(conf));
        QTemporaryDir sockets;  // the socket lives here, apart from any real program's
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), QString::fromStdString(home->path("")));
        env.insert(QStringLiteral("TMPDIR"), sockets.path());
        // All the starts share this folder, which is how the later ones find the first one's
        // socket.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), sockets.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=/nonexistent/tarvel-test-bus"));
        env.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1,localhost"));
        // Runs one later start to its end and gives its exit code, or -1 if it hung for 30 seconds
        // or crashed, so neither can pass for a real code.
        auto run = [&env](const QStringList& args, QString* err = nullptr) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(TARVEL_UI_BIN), args);
            if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit) return -1;
            if (err) *err = QString::fromUtf8(p.readAllStandardError());
            return p.exitCode();
        };

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(QStringLiteral(TARVEL_UI_BIN), {QStringLiteral("--popup"), QStringLiteral("ліса")});
        QVERIFY(first.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(services->site.request_count(), 1, 30000);
        const QString socket = QDir(sockets.path()).filePath(QStringLiteral("tarvel-ja.socket"));
        // The search and the socket are separate signs of life. Without the socket, a later start
        // would become a program of its own.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 30000);

        QCOMPARE(run({QStringLiteral("--popup"), QStringLiteral("долоня")}), 0);
        // That start has already ended with 0, so the second request was made by the first
        // program.
        QTRY_COMPARE_WITH_TIMEOUT(services->site.request_count(), 2, 30000);
        QString err;
        // A refused word ends the later start with code 2 and a message on standard error, so the
        // caller learns why.
        QCOMPARE(run({QStringLiteral("--popup"), QStringLiteral("два слова")}, &err), 2);
        QVERIFY2(err.contains(QStringLiteral("one Ukrainian word")), qPrintable(err));
        QCOMPARE(run({QStringLiteral("відбір")}), 0);
        // Without `--popup` the word is for the window, which the lone popup's program takes on as
        // well. Only three requests in all, so the refused words were never searched.
        QTRY_COMPARE_WITH_TIMEOUT(services->site.request_count(), 3, 30000);
        QCOMPARE(first.state(), QProcess::Running);

        // Falls back to a kill after ten seconds, so that no program is left running after the
        // test.
        first.terminate();
        if (!first.waitForFinished(10000)) {
            first.kill();
            first.waitForFinished();
        }
    }
};

// The .moc include that follows holds the code Qt generates for the Q_OBJECT class in this source
// file.
TARVEL_UI_TEST(PopupTest, "popup")
#include "popup_test.moc"
