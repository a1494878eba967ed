// The learner's own library in the window: the star before the entry and
// Ctrl+D, the history dialog's star column and its "★のみ" filter, the
// search in the text read ("本文も検索") opening a sense from its kept
// page, and the pages kept before the index existed indexed at the start.
#include <QAbstractItemModel>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QtTest>

#include "app/library.h"
#include "fixture.h"
#include "parse/page.h"
#include "suite.h"
#include "text/home.h"
#include "ui/history_dialog.h"
#include "ui/window.h"
#include "view/view.h"

using namespace tarvel;
using namespace tarvel::testing;

namespace {

const std::map<std::string, std::string> PAGES = {
    {"долоня", "dolonia.html"}, {"ліса", "lisa.html"}, {"яскравий", "yaskravyi.html"}};

// The Japanese the stand-in gives a page's sense `item`.
std::pair<std::string, std::string> sense_ja(const std::string& file, const std::string& word, std::size_t item,
                                             std::string ja) {
    const Article article = read_page(fixture_page(file), word).articles.at(0);
    return {sense_for_mt(article.items.at(item).text), std::move(ja)};
}

QPushButton* star_of(MainWindow& w) { return w.findChild<QPushButton*>("star_btn"); }

// The text of the first line in sight in the view.
QString top_line(MainWindow& w) {
    QTextEdit* txt = w.findChild<QTextEdit*>("txt");
    return txt->cursorForPosition(QPoint(4, 4)).block().text();
}

Clock::time_point at_minute(int m) { return Clock::time_point(std::chrono::minutes(29'000'000 + m)); }

}  // namespace

class LibraryTest : public QObject, public WindowFixture {
    Q_OBJECT

private slots:
    void init() {
        open_home(
            PAGES, std::map<std::string, std::string>{
                       sense_ja("dolonia.html", "долоня", 0, "手のひら。手の内側"),
                       sense_ja("yaskravyi.html", "яскравий", 23, "説得力や表現力で強い印象を与える")});
        make_data_dir();
    }

    void cleanup() { QVERIFY(close_home()); }

    void the_star_before_the_entry() {
        // A word starred before it was ever looked up.
        Library(Library::default_path()).star("ліса");
        auto w = open_window();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QPushButton* star = star_of(*w);
        QVERIFY(star != nullptr);
        QVERIFY(!star->isEnabled());
        QCOMPARE(star->text(), QStringLiteral("☆"));

        QVERIFY(search_and_wait(*w, QStringLiteral("долоня")));
        QVERIFY(star->isEnabled());
        QCOMPARE(star->text(), QStringLiteral("☆"));
        QTest::mouseClick(star, Qt::LeftButton);
        QCOMPARE(star->text(), QStringLiteral("★"));
        QVERIFY(star->isChecked());
        QVERIFY(Library(Library::default_path()).starred("долоня"));
        // The focus stays in the entry, and Ctrl+D takes the star off.
        QVERIFY(entry(*w)->hasFocus());
        QTest::keyClick(entry(*w), Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(star->text(), QStringLiteral("☆"));
        QVERIFY(!Library(Library::default_path()).starred("долоня"));
        QTest::keyClick(entry(*w), Qt::Key_D, Qt::ControlModifier);
        QVERIFY(Library(Library::default_path()).starred("долоня"));

        QVERIFY(search_and_wait(*w, QStringLiteral("ліса")));
        QCOMPARE(star->text(), QStringLiteral("★"));
        // Nothing found: no headword to star.
        QVERIFY(search_and_wait(*w, QStringLiteral("немає")));
        QVERIFY(!star->isEnabled());
        QTest::keyClick(entry(*w), Qt::Key_D, Qt::ControlModifier);
        // Back to a result shown before: its star again.
        w->pane().go(-1);
        QCOMPARE(star->text(), QStringLiteral("★"));
        QVERIFY(star->isEnabled());
    }

    void the_history_dialogs_stars() {
        {
            Library library(Library::default_path());
            library.record_search({"пролітати", at_minute(1), true, {"ПРОЛІТА́ТИ"}, "пролітає"});
            library.record_search({"пролітати", at_minute(2), true, {"ПРОЛІТА́ТИ"}, "пролітає"});
            library.record_search({"пролітати", at_minute(3), true, {"ПРОЛІТА́ТИ"}, "пролітати"});
            library.record_search({"долоня", at_minute(4), true, {"ДОЛО́НЯ"}});
            library.star("рука");
        }
        auto w = open_window();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QVERIFY(search_and_wait(*w, QStringLiteral("долоня")));
        w->library().open_history();
        HistoryDialog* dialog = w->library().history_dialog();
        QTableView* table = dialog->table();
        using Words = std::vector<std::string>;
        QCOMPARE(dialog->shown_words(), (Words{"долоня", "пролітати"}));
        QAbstractItemModel* model = table->model();
        QCOMPARE(model->index(0, HistoryDialog::StarColumn).data().toString(), QStringLiteral("☆"));
        // The dictionary form, with the spellings typed in its tooltip.
        QCOMPARE(model->index(1, HistoryDialog::WordColumn).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("пролітати\n入力した形: пролітає（2回）、пролітати（1回）"));

        // A click on the star cell stars the word, and the window's star follows.
        QRect cell = table->visualRect(model->index(0, HistoryDialog::StarColumn));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(model->index(0, HistoryDialog::StarColumn).data().toString(), QStringLiteral("★"));
        QCOMPARE(star_of(*w)->text(), QStringLiteral("★"));
        QVERIFY(dialog->isVisible());

        // The starred only, a word never looked up among them.
        dialog->starred_only()->setChecked(true);
        QCOMPARE(dialog->shown_words(), (Words{"долоня", "рука"}));
        QCOMPARE(model->index(1, HistoryDialog::CountColumn).data().toString(), QStringLiteral("0"));
        QCOMPARE(model->index(1, HistoryDialog::LastColumn).data().toString(), QString());
        dialog->starred_only()->setChecked(false);
        QCOMPARE(dialog->shown_words(), (Words{"долоня", "пролітати"}));

        // The window's star reaches the list.
        QTest::keyClick(w.get(), Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(model->index(0, HistoryDialog::StarColumn).data().toString(), QStringLiteral("☆"));
    }

    void a_search_in_the_text_read_opens_the_sense() {
        auto w = open_window();
        for (const char* word : {"долоня", "яскравий", "ліса"}) QVERIFY(search_and_wait(*w, QString::fromUtf8(word)));
        const int asked = services->site.request_count();
        const int translated = services->free_requests;

        w->library().open_history();
        HistoryDialog* dialog = w->library().history_dialog();
        QVERIFY(!dialog->find_table()->isVisible());
        dialog->full_text()->setChecked(true);
        QVERIFY(dialog->find_table()->isVisible());
        // Typing searches once the typing pauses.
        dialog->filter()->setText(QStringLiteral("手のひら"));
        QCOMPARE(dialog->shown_hits().size(), std::size_t{0});
        QTRY_COMPARE(dialog->shown_hits().size(), std::size_t{1});
        QCOMPARE(dialog->shown_hits()[0].headword, std::string("ДОЛО́НЯ"));
        QCOMPARE(dialog->find_table()->model()->index(0, HistoryDialog::TextColumn).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("【手のひら】。手の内側"));
        // In Ukrainian too, stress marks or not.
        dialog->filter()->setText(QStringLiteral("хво́росту"));
        dialog->find_now();
        QCOMPARE(dialog->shown_hits().size(), std::size_t{1});
        QCOMPARE(dialog->shown_hits()[0].headword, std::string("ЛІ́СА"));

        // A query too long to search whole is cut, and the dialog says so.
        dialog->filter()->setText(QString(300, QChar(0x624B)));
        dialog->find_now();
        auto* note = dialog->findChild<QLabel*>(QStringLiteral("history_note"));
        QVERIFY(note && note->isVisible());
        QCOMPARE(note->text(), QString::fromStdString(query_cut_note()));

        // Enter shows the article of the sense found, from its kept page.
        dialog->filter()->setText(QStringLiteral("強い印象"));
        auto first_found = [&] {
            return dialog->shown_hits().empty() ? QString() : QString::fromStdString(dialog->shown_hits()[0].headword);
        };
        QTRY_COMPARE(first_found(), QStringLiteral("ЯСКРА́ВИЙ"));
        QCOMPARE(dialog->shown_hits().size(), std::size_t{1});
        QCOMPARE(dialog->shown_hits()[0].sense, std::string("4"));
        QTest::keyClick(dialog->filter(), Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
        QVERIFY(wait_idle(*w));
        QCOMPARE(QString::fromStdString(w->pane().shown()->word), QStringLiteral("яскравий"));
        QVERIFY(w->pane().shown()->stored_page_received.has_value());
        QCOMPARE(services->site.request_count(), asked);
        QCOMPARE(services->free_requests.load(), translated);
        QVERIFY2(top_line(*w).startsWith(QStringLiteral("4. ")), qPrintable(top_line(*w)));

        // The toggle off, the list of words is back with its filter.
        w->library().open_history();
        dialog->full_text()->setChecked(false);
        QVERIFY(dialog->table()->isVisible());
        dialog->filter()->setText(QStringLiteral("ЛО"));
        QCOMPARE(dialog->shown_words(), (std::vector<std::string>{"долоня"}));
    }

    void pages_kept_before_the_index_are_indexed_at_the_start() {
        {
            Library library(Library::default_path());
            library.store_page({"ліса", "http://site/", fixture_page("lisa.html"), at_minute(1)});
            QCOMPARE(library.pages_to_index(), std::size_t{1});
        }
        auto w = open_window();
        QVERIFY(workers_end());
        Library library(Library::default_path());
        QCOMPARE(library.pages_to_index(), std::size_t{0});
        QCOMPARE(library.find("хворосту").size(), std::size_t{1});
    }
};

TARVEL_UI_TEST(LibraryTest, "library")
#include "library_test.moc"
