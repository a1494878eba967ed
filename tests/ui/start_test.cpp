// The start view: what a new window shows in place of an empty view, its
// words that look up and its texts that open, and its coming back when the
// view is emptied.
#include <QSignalSpy>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

#include "app/library.h"
#include "app/reader_library.h"
#include "fixture.h"
#include "suite.h"
#include "text/home.h"
#include "ui/reader_tab.h"
#include "ui/start_view.h"
#include "ui/window.h"

using namespace tarvel;
using namespace tarvel::testing;

namespace {

Clock::time_point at_minute(int m) { return Clock::time_point(std::chrono::minutes(29'000'000 + m)); }

void click_on(StartView& start, const QString& text) {
    const QPoint at = point_over(&start, text);
    QVERIFY2(at.x() >= 0, qPrintable(text));
    QTest::mouseClick(start.viewport(), Qt::LeftButton, {}, at);
}

}  // namespace

class StartTest : public QObject, public WindowFixture {
    Q_OBJECT

private slots:
    void init() {
        open_home({{"долоня", "dolonia.html"}, {"ліса", "lisa.html"}});
        make_data_dir();
    }

    void cleanup() { QVERIFY(close_home()); }

    void a_new_window_says_how_to_begin() {
        auto w = open_window();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        StartView& start = w->start_view();
        QVERIFY(start.isVisible());
        QVERIFY(!w->findChild<QTextEdit*>("txt")->isVisible());
        const QString shown = start.toPlainText();
        QVERIFY2(shown.contains(QStringLiteral("Enter")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("tarvel-ja --popup --selection")), qPrintable(shown));
        QVERIFY(start.lists().history.empty());
        QVERIFY(start.lists().texts.empty());
    }

    void its_words_look_up_and_its_texts_open() {
        std::int64_t text_id = 0;
        {
            Library library(Library::default_path());
            for (int i = 0; i < 12; ++i) library.record_search({"слово" + std::to_string(i), at_minute(i), false, {}});
            library.record_search({"долоня", at_minute(20), true, {"ДОЛО́НЯ"}});
            library.star("ліса");
            text_id = ReaderLibrary(library).add_text("Перший рядок тексту\nі далі.");
        }
        auto w = open_window();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        StartView& start = w->start_view();
        QCOMPARE(start.lists().history.size(), START_HISTORY_WORDS);
        QCOMPARE(start.lists().history.front(), std::string("долоня"));
        QCOMPARE(start.lists().starred, std::vector<std::string>{"ліса"});

        QSignalSpy opened(&start, &StartView::open_text_requested);
        click_on(start, QStringLiteral("Перший рядок тексту"));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toLongLong(), text_id);
        // The text opens in the reader; Control+1 comes back.
        auto* tabs = w->findChild<QTabWidget*>(QStringLiteral("tabs"));
        QCOMPARE(tabs->currentWidget(), static_cast<QWidget*>(&w->reader()));
        QTRY_VERIFY(w->reader().text_id() == std::optional<std::int64_t>(text_id));
        QTest::keyClick(w.get(), Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 0);

        // A starred word is looked up as if typed; the result takes the start view's place.
        click_on(start, QStringLiteral("ліса"));
        QVERIFY(wait_idle(*w));
        QCOMPARE(entry(*w)->text(), QStringLiteral("ліса"));
        QVERIFY2(view_text(*w).contains(QStringLiteral("ЛІ́СА")), qPrintable(view_text(*w)));
        QVERIFY(!start.isVisible());

        // Emptied, the view gives way to the start view again, read anew.
        w->pane().clear();
        QVERIFY(start.isVisible());
        QCOMPARE(start.lists().history.front(), std::string("ліса"));
    }
};

TARVEL_UI_TEST(StartTest, "start")
#include "start_test.moc"
