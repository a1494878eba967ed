// The text size: buttons, keys, the wheel, the fonts it sets and the
// deferred redraw of word-form tables.
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QWheelEvent>
#include <QtTest>

#include "fixture.h"
#include "suite.h"
#include "ui/fonts.h"
#include "common/files.h"
#include "parse/page.h"
#include "ui/render.h"
#include "ui/window.h"
#include "view/paradigm_rows.h"

using namespace tarvel;
using namespace tarvel::testing;

namespace {

// Found by object name on each call. The widget belongs to the window, so the pointer is good only
// while that window lives, and callers use it unchecked: a renamed "txt" would crash the tests
// rather than fail them.
QTextEdit* view_of(MainWindow& w) { return w.findChild<QTextEdit*>("txt"); }

// Sends one vertical notch to the view's viewport, where a scroll area receives its wheel events.
// The pixel delta stays empty and only the angle delta carries the movement. sendEvent delivers
// before it returns, so callers can compare the size on the next line.
void wheel(MainWindow& w, int delta, Qt::KeyboardModifiers modifiers) {
    QWidget* target = view_of(w)->viewport();
    QPointF pos(10, 10);
    QWheelEvent e(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
}

bool has_table(const std::vector<ViewRow>& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const ViewRow& r) { return r.kind == RowKind::PTable; });
}

// One table line of two cells. The first holds eight letters, which is where the factor 8 in the
// expected tab stops comes from.
ViewRow table_row() {
    return {RowKind::PTable, {}, {{{"називний", CellKind::PCase, "називний"}, {"рука", CellKind::PCell, "рука"}}}};
}

// The fraction of the content above the view's top edge, once the whole
// text has been laid out.
double scroll_fraction(MainWindow& w) {
    QTextDocument* doc = view_of(w)->document();
    // Asking for the last block's rectangle forces the layout to run to the end. Qt lays long
    // documents out lazily, and until then the scroll bar's maximum is too small.
    doc->documentLayout()->blockBoundingRect(doc->lastBlock());
    QScrollBar* bar = view_of(w)->verticalScrollBar();
    // Maximum plus one page is the full content height, so the fraction stays comparable when the
    // fonts, and with them the height, change.
    return double(bar->value()) / (bar->maximum() + bar->pageStep());
}

// Left edge of the second column in the first block that has tab stops: margin plus first stop.
// Returns -1 when no block has any, which no expected position can equal.
qreal first_stop(MainWindow& w) {
    for (QTextBlock b = view_of(w)->document()->begin(); b.isValid(); b = b.next()) {
        auto tabs = b.blockFormat().tabPositions();
        if (!tabs.isEmpty()) return b.blockFormat().leftMargin() + tabs.first().position;
    }
    return -1;
}

}  // namespace

class ZoomTest : public QObject, public WindowFixture {
    Q_OBJECT

    std::unique_ptr<MainWindow> open_sized(int size) {
        Conf conf = Conf::object();
        conf["font_size"] = size;
        // The measure makes widths pure arithmetic, independent of the installed fonts: eight
        // letters at size 18 are 144 wide, at size 20 they are 160.
        WindowOptions options = test_options();
        // Widths that grow with the size, so that new stops are visible.
        options.measure = [](const QFont& f, const QString& s) { return qreal(f.pointSize() * s.size()); };
        return open_window(conf, std::move(options));
    }

private slots:
    // Each test function, and each data row, gets its own home, so settings written by one never
    // reach the next. The windows are locals of the test and are gone before cleanup drops the
    // home.
    void init() { home = std::make_unique<TempHome>(); }
    void cleanup() { home.reset(); }

    void interface_font_sizes() {
        // n × 7 / 10, halves to the even neighbour, at least 10.
        const int expected[] = {10, 10, 10, 10, 10, 10, 11, 12, 13, 13, 14, 15, 15, 16, 17, 18,
                                18, 19, 20, 20, 21, 22, 22, 23, 24, 24, 25, 26, 27, 27, 28};
        // The array starts at n = 10, hence the index n - 10. Ties show the rounding: 15 gives
        // 10.5 and so 10, 25 gives 17.5 and so 18, 35 gives 24.5 and so 24. The small size stops
        // at 9, so 10, 11 and 12 all share it.
        for (int n = 10; n <= 40; ++n) {
            QCOMPARE(ui_font_size(n), expected[n - 10]);
            QCOMPARE(head_size(n), n + 4);
            QCOMPARE(small_size(n), std::max(9, n - 3));
        }
    }

    void sizes_applied_everywhere() {
        auto w = open_sized(25);
        QCOMPARE(QApplication::font().pointSize(), 18);
        // Qt keeps fonts per widget class beside the general one, and a class entry wins over it,
        // so the classes are checked separately.
        QCOMPARE(QApplication::font("QLineEdit").pointSize(), 18);
        QCOMPARE(QApplication::font("QMenu").pointSize(), 18);
        QCOMPARE(QApplication::font("QHeaderView").pointSize(), 18);
        QCOMPARE(QApplication::font("QComboBox").pointSize(), 18);
        QCOMPARE(w->pane().zoom().fonts().head_font.pointSize(), 29);
        QCOMPARE(w->pane().zoom().fonts().small_font.pointSize(), 22);
        // The entry and the text view use the chosen size itself, while the engine box takes the
        // smaller interface size.
        QCOMPARE(w->findChild<QWidget*>("entry")->font().pointSize(), 25);
        QCOMPARE(w->findChild<QWidget*>("engine_box")->font().pointSize(), 18);
        QCOMPARE(view_of(*w)->document()->defaultFont().pointSize(), 25);

        w->pane().zoom().step(10);
        QCOMPARE(QApplication::font().pointSize(), 24);
        QCOMPARE(w->pane().zoom().fonts().head_font.pointSize(), 39);
        QCOMPARE(w->findChild<QWidget*>("entry")->font().pointSize(), 35);
    }

    // A button moves the size by two, and the result is clamped to 10..40: 39 goes to 40 and not
    // 41, 11 goes to 10 and not 9, and from 10 the bigger button reaches 12.
    void buttons_clamp_and_write_the_file() {
        auto w = open_sized(39);
        auto* bigger = w->findChild<QPushButton*>("bigger_btn");
        auto* label = w->findChild<QLabel*>("size_label");
        bigger->click();
        QCOMPARE(w->pane().zoom().size(), 40);
        QCOMPARE(label->text(), QStringLiteral("文字 40"));
        QCOMPARE(home->settings(), std::string(R"({"font_size": 40})"));
        // Written again although nothing changed.
        std::filesystem::remove(home->settings_path());
        // The size is already 40 here, so only a write made regardless of change can bring the
        // removed file back.
        bigger->click();
        QCOMPARE(w->pane().zoom().size(), 40);
        QCOMPARE(home->settings(), std::string(R"({"font_size": 40})"));

        auto v = open_sized(11);
        v->findChild<QPushButton*>("smaller_btn")->click();
        QCOMPARE(v->pane().zoom().size(), 10);
        v->findChild<QPushButton*>("smaller_btn")->click();
        QCOMPARE(v->pane().zoom().size(), 10);
        v->findChild<QPushButton*>("bigger_btn")->click();
        QCOMPARE(v->pane().zoom().size(), 12);
    }

    void keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("size");
        const int ctrl = Qt::ControlModifier;
        const int keypad = Qt::KeypadModifier;
        QTest::newRow("plus") << int(Qt::Key_Plus) << ctrl << 18 << 19;
        QTest::newRow("equal") << int(Qt::Key_Equal) << ctrl << 18 << 19;
        QTest::newRow("keypad plus") << int(Qt::Key_Plus) << (ctrl | keypad) << 18 << 19;
        QTest::newRow("minus") << int(Qt::Key_Minus) << ctrl << 18 << 17;
        QTest::newRow("keypad minus") << int(Qt::Key_Minus) << (ctrl | keypad) << 18 << 17;
        // Reset returns to 18 whatever the size was.
        QTest::newRow("reset") << int(Qt::Key_0) << ctrl << 30 << 18;
        QTest::newRow("plus at the top") << int(Qt::Key_Plus) << ctrl << 40 << 40;
        QTest::newRow("without Control") << int(Qt::Key_Plus) << 0 << 18 << 18;
    }

    void keys() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, start);
        QFETCH(int, size);
        auto w = open_sized(start);
        // Keyboard focus and shortcuts need an active window, so no key is sent before that.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        // Global: whichever control has the focus.
        for (const char* focus : {"entry", "txt", "gkey_entry"}) {
            // Each focus starts afresh. Without this the reset row would begin its second round at
            // 18 and pass even if the key were ignored.
            w->pane().zoom().set_size(start);
            QWidget* target = w->findChild<QWidget*>(focus);
            target->setFocus();
            QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QCOMPARE(w->pane().zoom().size(), size);
        }
    }

    void wheel_with_control() {
        auto w = open_sized(18);
        wheel(*w, 120, Qt::ControlModifier);
        QCOMPARE(w->pane().zoom().size(), 19);
        wheel(*w, -120, Qt::ControlModifier);
        // Down from 19 to 18 and then 17: a delta of -15 counts as a whole step, just like -120.
        // Likewise 960 below moves the size up by one only.
        wheel(*w, -15, Qt::ControlModifier);
        QCOMPARE(w->pane().zoom().size(), 17);
        // A zero delta counts as down; the delta's size does not matter.
        wheel(*w, 0, Qt::ControlModifier);
        QCOMPARE(w->pane().zoom().size(), 16);
        wheel(*w, 960, Qt::ControlModifier);
        QCOMPARE(w->pane().zoom().size(), 17);
        // Without Control the wheel scrolls as usual.
        wheel(*w, 120, Qt::NoModifier);
        QCOMPARE(w->pane().zoom().size(), 17);
    }

    void tables_redrawn_later_at_the_same_place() {
        auto w = open_sized(18);
        w->resize(800, 400);
        // The table sits between two runs of 60 plain lines, so the view has plenty to scroll on
        // both sides of it.
        std::vector<ViewRow> rows;
        for (int i = 0; i < 60; ++i) rows.push_back({RowKind::Def, {{SpanKind::Ja, "行 " + std::to_string(i)}}, {}});
        rows.push_back(table_row());
        for (int i = 0; i < 60; ++i) rows.push_back({RowKind::Def, {{SpanKind::Ja, "行 " + std::to_string(i)}}, {}});
        w->pane().view().show(rows);
        // 24 + 144 + 40 = 208 at size 18; after the step to 20 it becomes 24 + 160 + 40 = 224.
        QCOMPARE(first_stop(*w), 24 + 18.0 * 8 + 40);

        QScrollBar* bar = view_of(*w)->verticalScrollBar();
        // Called only for the layout it forces; the value is dropped. The maximum read next is
        // then the final one.
        scroll_fraction(*w);
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum() / 2);
        double fraction = scroll_fraction(*w);
        // Guards the later comparison: a view left at the top would have fraction 0 before and
        // after, and would prove nothing.
        QVERIFY(fraction > 0.3);

        w->pane().zoom().step(2);
        // Fonts follow at once, the stops only with the redraw.
        QCOMPARE(first_stop(*w), 24 + 18.0 * 8 + 40);
        // QTRY_COMPARE runs the event loop until the value matches or time runs out, which lets
        // the deferred redraw happen. The plain comparison before it must come with no event
        // processing in between.
        QTRY_COMPARE(first_stop(*w), 24 + 20.0 * 8 + 40);
        double after = scroll_fraction(*w);
        QVERIFY2(qAbs(after - fraction) < 0.01, qPrintable(QStringLiteral("%1 %2").arg(fraction).arg(after)));
    }

    void table_lines_never_wrap() {
        // The settings must be on disk before the window is constructed. The options are passed
        // unchanged, so the invented widths of open_sized play no part here.
        home->write_settings(R"({"font_size": 18})");
        MainWindow w(test_options());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.width(), 1000);
        for (const char* page : {"dolonia.html", "gidnyi.html", "yaskravyi.html", "prolitaty.html", "lisa.html"}) {
            std::vector<ViewRow> rows = paradigm_rows(parse_paradigms(fixture_page(page)));
            // A page without a table would pass the loop below with nothing checked, so only
            // lisa.html may lack one.
            QVERIFY(has_table(rows) || std::string(page) == "lisa.html");
            for (int n : {10, 18, 40}) {
                w.pane().zoom().set_size(n);
                w.pane().view().show(rows);
                QTextDocument* doc = view_of(w)->document();
                // Lines are counted from the finished layout, so it is forced to the end first.
                doc->documentLayout()->blockBoundingRect(doc->lastBlock());
                qreal widest = 0;
                for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
                    if (!b.blockFormat().property(STYLE_PROPERTY).toString().startsWith("ptab")) continue;
                    QVERIFY2(b.layout()->lineCount() == 1,
                             qPrintable(QStringLiteral("%1 at %2: %3").arg(page).arg(n).arg(b.text())));
                    widest = std::max(widest, b.blockFormat().leftMargin() + b.layout()->lineAt(0).naturalTextWidth());
                }
                // What is wider than the view can be scrolled to.
                QApplication::processEvents();
                if (widest > view_of(w)->viewport()->width()) {
                    QVERIFY2(view_of(w)->horizontalScrollBar()->maximum() > 0, qPrintable(QString::number(widest)));
                }
            }
        }
    }

    // The typed word is a marker that is in the document but not in the rows: a redraw rebuilds
    // the text from the rows and would wipe it out.
    void no_redraw_without_tables() {
        auto w = open_sized(18);
        w->pane().view().show({{RowKind::Def, {{SpanKind::Ja, "行"}}, {}}});
        QTextCursor c(view_of(*w)->document());
        c.movePosition(QTextCursor::End);
        c.insertText(QStringLiteral("typed"));
        w->pane().zoom().step(1);
        // Time for a redraw, were one due.
        QTest::qWait(200);
        QVERIFY(view_of(*w)->toPlainText().endsWith(QStringLiteral("typed")));
        QTextCursor first(view_of(*w)->document());
        first.setPosition(1);
        // A cursor at position 1 reports the format of the character before it, the first one. Its
        // 19 shows that the fonts followed the step without a redraw.
        QCOMPARE(first.charFormat().font().pointSize(), 19);

        // The same with no rows at all, where the marker is the whole text.
        w->pane().view().show({});
        c.movePosition(QTextCursor::End);
        c.insertText(QStringLiteral("typed"));
        w->pane().zoom().step(1);
        QTest::qWait(200);
        QVERIFY(view_of(*w)->toPlainText().endsWith(QStringLiteral("typed")));
    }
};

TARVEL_UI_TEST(ZoomTest, "zoom")
#include "zoom_test.moc"
