// The article on screen before its translations come back, and filled in
// place as they do, against a loopback site and a translation endpoint
// that holds its answers back.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QtTest>

#include "fixture.h"
#include "suite.h"
#include "ui/fonts.h"
#include "ui/render.h"
#include "ui/window.h"

using namespace tarvel;
using namespace tarvel::testing;

namespace {

const QString WORD = QStringLiteral("пролітати");

QTextEdit* txt(MainWindow& w) { return w.findChild<QTextEdit*>("txt"); }

// The number of the paragraph at the top of the view.
int top_block(MainWindow& w) { return txt(w)->cursorForPosition(QPoint(0, 0)).block().blockNumber(); }

}  // namespace

class ProgressiveTest : public QObject, public WindowFixture {
    Q_OBJECT

private slots:
    void init() {
        open_home(std::map<std::string, std::string>{{WORD.toStdString(), "prolitaty.html"}});
    }

    void cleanup() {
        services->translation_gate.open();
        QVERIFY(workers_end());
        services.reset();
        home.reset();
    }

    void article_first_then_translations_in_place() {
        auto w = open_window();
        w->resize(700, 400);

        services->translation_gate.close();
        w->findChild<QLineEdit*>("entry")->setText(WORD);
        QTest::keyClick(w->findChild<QLineEdit*>("entry"), Qt::Key_Return);

        // The article is up while every translation request is held back.
        QTRY_VERIFY_WITH_TIMEOUT(view_text(*w).startsWith(QStringLiteral("ПРОЛІТА́ТИ")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(services->translation_gate.waiting() > 0, 10000);
        QVERIFY(w->pane().busy());
        QCOMPARE(services->free_requests.load(), 0);
        QVERIFY(view_text(*w).contains(QString::fromStdString(std::string(PENDING_MARK))));
        QVERIFY(!view_text(*w).contains(QStringLiteral("訳:")));
        QCOMPARE(status_of(*w), QStringLiteral("日本語に翻訳中…"));
        const int blocks = txt(*w)->document()->blockCount();

        // The reader selects the headword and scrolls down meanwhile.
        QTextCursor selection(txt(*w)->document());
        selection.setPosition(0);
        selection.setPosition(5, QTextCursor::KeepAnchor);
        txt(*w)->setTextCursor(selection);
        const QString selected = txt(*w)->textCursor().selectedText();
        QScrollBar* bar = txt(*w)->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum() / 2);
        const int top = top_block(*w);
        QVERIFY(top > 0);

        services->translation_gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(!w->pane().busy(), 30000);

        QCOMPARE(status_of(*w), QStringLiteral("「пролітати」完了（Google翻訳（無料））"));
        QVERIFY(view_text(*w).contains(QStringLiteral("訳:")));
        QVERIFY(!view_text(*w).contains(QString::fromStdString(std::string(PENDING_MARK))));
        for (const ViewRow& row : w->pane().view().last_rows()) {
            for (const Span& span : row.spans) QVERIFY(span.kind != SpanKind::Pending);
        }
        // Filled in place: the same paragraphs, the same one at the top, the
        // selection still on the headword.
        QCOMPARE(txt(*w)->document()->blockCount(), blocks);
        QCOMPARE(top_block(*w), top);
        QCOMPARE(txt(*w)->textCursor().selectedText(), selected);
    }

    void cancelled_search_leaves_nothing_waiting() {
        auto w = open_window();

        w->pane().view().show({{RowKind::Def, {{SpanKind::Ja, "前の結果"}}, {}}});
        services->translation_gate.close();
        w->findChild<QLineEdit*>("entry")->setText(WORD);
        QTest::keyClick(w->findChild<QLineEdit*>("entry"), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(view_text(*w).contains(QString::fromStdString(std::string(PENDING_MARK))), 10000);

        w->cancel_search();
        QVERIFY(!w->pane().busy());
        // The earlier view comes back; nothing stays waiting.
        QCOMPARE(view_text(*w), QStringLiteral("前の結果\n"));
    }

    void filled_rows_match_a_view_drawn_whole() {
        // Filling the rows in place draws what showing them whole would.
        QTextEdit edit;
        TextFonts fonts(platform_families(), 14);
        ResultView view(&edit, fonts);
        const std::vector<ViewRow> pending = {
            {RowKind::Head, {{SpanKind::Head, "РУКА"}}, {}},
            {RowKind::Def, {{SpanKind::Num, "1. "}, {SpanKind::Pending, "Кисть."}}, {}},
            {RowKind::Ex, {{SpanKind::Uk, "Дай руку!"}}, {}},
            {RowKind::ExJa, {{SpanKind::Pending, "Дай руку!"}}, {}},
            {RowKind::Gap, {}, {}},
        };
        std::vector<ViewRow> filled = pending;
        filled[1].spans[1] = {SpanKind::Ja, "手"};
        filled[3].spans[0] = {SpanKind::Untranslated, "Дай руку!"};

        view.show(pending);
        QVERIFY(edit.toPlainText().contains(QStringLiteral("Кисть. 翻訳中…")));
        view.fill(filled);
        const QString in_place = edit.toHtml();
        QCOMPARE(view.last_rows(), filled);
        view.show(filled);
        QCOMPARE(in_place, edit.toHtml());
    }
};

TARVEL_UI_TEST(ProgressiveTest, "progressive")
#include "progressive_test.moc"
