// Moving between words in the window: following words and cross
// references, back and forward from memory, the history dialog, and a page
// read again while the site cannot be reached.
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

#include "app/library.h"
#include "fixture.h"
#include "suite.h"
#include "text/home.h"
#include "ui/follow.h"
#include "ui/history_dialog.h"
#include "ui/window.h"

using namespace tarvel;
using namespace tarvel::testing;

namespace {

// Drives the window as a user would, with clicks, keys and drags, and judges each step by the word
// shown, the view's text and the number of requests the site has received. An unchanged count
// shows that a step was answered from memory or did nothing; one more shows a search. Two cases
// test the word functions alone, without a window. Words missing from this map can still be
// searched: the pane then shows the word asked for, which is enough to tell where a click led.
const std::map<std::string, std::string> PAGES = {
    {"відбір", "vidbir.html"}, {"долоня", "dolonia.html"}, {"ліса", "lisa.html"}};

QTextEdit* txt_of(MainWindow& w) { return w.findChild<QTextEdit*>("txt"); }
// Empty while the pane shows nothing, so a comparison fails cleanly instead of following a null
// pointer.
QString searched(MainWindow& w) {
    return w.pane().shown() ? QString::fromStdString(w.pane().shown()->word) : QString();
}

// The default offset of 1 aims inside the text rather than at its edge, where the neighbouring
// character could be hit.
QPoint point_of(MainWindow& w, const QString& text, int offset = 1) { return point_over(txt_of(w), text, offset); }

// Builds the event by hand because a move here needs both a held button and keyboard modifiers,
// which QTest::mouseMove() does not take. sendEvent() delivers at once, so the widget has handled
// the event when this returns.
void send_mouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
    // A move carries the buttons held; a release no longer holds its button.
    QMouseEvent e(type, QPointF(pos), target->mapToGlobal(QPointF(pos)),
                  type == QEvent::MouseMove ? Qt::NoButton : button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : button, mods);
    QApplication::sendEvent(target, &e);
}

// Only the order matters: a greater m is a later time.
Clock::time_point at_minute(int m) { return Clock::time_point(std::chrono::minutes(29'000'000 + m)); }

}  // namespace

// QObject has to be the first base, since moc requires it when a class has several.
class NavigateTest : public QObject, public WindowFixture {
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and again before each data row, so a row of
    // following() does not depend on what an earlier row searched.
    void init() { open_home(PAGES); }

    // A failed check here counts against the test that has just run.
    void cleanup() { QVERIFY(close_home()); }

    // `at` counts UTF-16 units from 0, and a combining stress mark takes a unit of its own. An
    // empty `word` means that there is nothing to follow at that place.
    void words_at_a_point_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("word");
        QTest::newRow("inside") << "Ми відібрали зерно" << 5 << "відібрали";
        QTest::newRow("stressed") << "доло\u0301ня, і" << 2 << "доло\u0301ня";
        QTest::newRow("apostrophe inside") << "м'ята росте" << 0 << "м'ята";
        // Apostrophes around a word are cut off, while the one inside м'ята in the row above
        // belongs to the word.
        QTest::newRow("quotes around") << "'слово'" << 3 << "слово";
        // Unit 6 lies after the hyphen, yet the whole compound is expected.
        QTest::newRow("hyphenated") << "будь-який день" << 6 << "будь-який";
        QTest::newRow("space") << "два слова" << 3 << "";
        QTest::newRow("japanese") << "手のひら" << 1 << "";
        QTest::newRow("latin") << "Oxford" << 2 << "";
        // The last letter is at 4, so 5 is just outside the text and gives no word, not the
        // nearest one.
        QTest::newRow("past the end") << "слово" << 5 << "";
    }

    void words_at_a_point() {
        QFETCH(QString, text);
        QFETCH(int, at);
        QFETCH(QString, word);
        QCOMPARE(word_at(text, at), word);
    }

    // A link decides first, and it is found even when the clicked word carries a stress mark.
    // Without a link the word itself is tidied: stress marks, closing punctuation and a trailing
    // number go, and a word all in capitals becomes lower case. A single leading capital stays, as
    // in Київ, so Дія turns into дія only through its link. Text with no word in it gives an empty
    // target, meaning no search.
    void what_a_word_searches() {
        const WordLinks links = {{"відібрали", "відбирати"}, {"Дія", "дія"}, {"брати участь", "брати"}};
        const std::pair<const char*, const char*> cases[] = {
            {"відібрали", "відбирати"},
            {"відібра\u0301ли", "відбирати"},
            {"Дія", "дія"},
            {"зерно", "зерно"},
            {"зе\u0301рно", "зерно"},
            {"ВІДБІ\u0301Р", "відбір"},
            {"Київ", "Київ"},
            {"ви\u0301бір.", "вибір"},
            {"брати  участь", "брати"},
            {"рука 2", "рука"},
            {"...", ""},
        };
        for (const auto& [word, target] : cases) QCOMPARE(follow_target(links, word), std::string(target));
    }

    // `how` names the gesture, `text` the place in the page where it lands, and an empty `target`
    // says that the gesture must not start a search.
    void following_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("target");
        QTest::newRow("cross reference") << "click" << "ви\u0301бір" << "вибір";
        QTest::newRow("linked example word") << "ctrl" << "відібрали" << "відбирати";
        QTest::newRow("unlinked example word") << "ctrl" << "зерно" << "зерно";
        QTest::newRow("double-click") << "double" << "зерно" << "зерно";
        // Only the first letters are looked for, but the whole headword is followed. It is the
        // word already shown, and the site is still expected to be asked once more.
        QTest::newRow("headword") << "ctrl" << "ВІДБ" << "відбір";
        QTest::newRow("plain click on a word") << "click" << "зерно" << "";
        QTest::newRow("japanese text") << "ctrl" << "訳:" << "";
    }

    void following() {
        QFETCH(QString, how);
        QFETCH(QString, text);
        QFETCH(QString, target);
        auto w = open_window();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(search_and_wait(*w, QStringLiteral("відбір")));
        QCOMPARE(searched(*w), QStringLiteral("відбір"));
        // Taken after the first search, so that only requests caused by the gesture are counted.
        int requests = services->site.request_count();

        QWidget* page = txt_of(*w)->viewport();
        QPoint pos = point_of(*w, text);
        // Without a usable point the gesture would miss the text, and the rows that expect no
        // search would pass for nothing; the view's text is printed to show why.
        QVERIFY2(pos.x() >= 0, qPrintable(view_text(*w)));
        if (how == "click") QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, pos);
        if (how == "ctrl") QTest::mouseClick(page, Qt::LeftButton, Qt::ControlModifier, pos);
        if (how == "double") QTest::mouseDClick(page, Qt::LeftButton, Qt::NoModifier, pos);
        QVERIFY(wait_idle(*w));
        // Lets events still in the queue run, so that a search started late cannot slip past the
        // checks below.
        QCoreApplication::processEvents();
        if (target.isEmpty()) {
            QCOMPARE(services->site.request_count(), requests);
            QCOMPARE(searched(*w), QStringLiteral("відбір"));
        } else {
            // Exactly one more request: a double-click must not search once for each of its
            // clicks.
            QCOMPARE(services->site.request_count(), requests + 1);
            QCOMPARE(searched(*w), target);
            QCOMPARE(entry(*w)->text(), target);
        }
    }

    void references_look_like_links() {
        auto w = open_window();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(search_and_wait(*w, QStringLiteral("відбір")));
        QTextCursor found = txt_of(*w)->document()->find(QStringLiteral("ви\u0301бір"));
        QVERIFY(!found.isNull());
        QTextCursor inside(txt_of(*w)->document());
        // A cursor's charFormat() describes the character before it, so one past the start reads
        // the link's first letter; at the start itself it would read the text in front of the
        // link.
        inside.setPosition(found.selectionStart() + 1);
        QTextCharFormat f = inside.charFormat();
        QVERIFY(f.isAnchor());
        QCOMPARE(f.anchorHref(), QStringLiteral("ви\u0301бір"));
        QVERIFY(f.fontUnderline());
        QCOMPARE(f.foreground().color(), txt_of(*w)->palette().color(QPalette::Link));
        // Nothing else of the page is a link.
        int anchors = 0;
        for (QTextBlock b = txt_of(*w)->document()->begin(); b.isValid(); b = b.next()) {
            // A fragment is a run of text in one format, so the link counts once however many
            // letters it has.
            for (auto it = b.begin(); !it.atEnd(); ++it) anchors += it.fragment().charFormat().isAnchor();
        }
        QCOMPARE(anchors, 1);
        // A size change keeps the link.
        w->pane().zoom().step(2);
        inside.setPosition(found.selectionStart() + 1);
        QCOMPARE(inside.charFormat().anchorHref(), QStringLiteral("ви\u0301бір"));
        QVERIFY(inside.charFormat().fontUnderline());

        // The pointing hand over the link always, over other words with Control held.
        QWidget* page = txt_of(*w)->viewport();
        // The shapes agree with what a click does in following(): the reference reacts to a plain
        // click, зерно only with Control, and the Japanese label not at all.
        const std::tuple<QString, Qt::KeyboardModifiers, Qt::CursorShape> hovers[] = {
            {QStringLiteral("ви\u0301бір"), Qt::NoModifier, Qt::PointingHandCursor},
            {QStringLiteral("зерно"), Qt::NoModifier, Qt::IBeamCursor},
            {QStringLiteral("зерно"), Qt::ControlModifier, Qt::PointingHandCursor},
            {QStringLiteral("訳:"), Qt::ControlModifier, Qt::IBeamCursor},
        };
        for (const auto& [text, mods, shape] : hovers) {
            send_mouse(page, QEvent::MouseMove, point_of(*w, text), Qt::NoButton, mods);
            QCOMPARE(page->cursor().shape(), shape);
        }
        // Text can still be selected by dragging across a word, without a search.
        int requests = services->site.request_count();
        // Both ends lie in the same word and Control is held, so without the move between them
        // this would be a click that searches зерно.
        QPoint from = point_of(*w, QStringLiteral("зерно"), 0);
        QPoint to = point_of(*w, QStringLiteral("зерно"), 4);
        send_mouse(page, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::ControlModifier);
        send_mouse(page, QEvent::MouseMove, to, Qt::LeftButton, Qt::ControlModifier);
        send_mouse(page, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::ControlModifier);
        // No waiting is needed: send_mouse() has already run the handlers, so a search begun by
        // the release would show here.
        QVERIFY(!w->pane().busy());
        QCOMPARE(services->site.request_count(), requests);
        QVERIFY(txt_of(*w)->textCursor().hasSelection());
    }

    void back_and_forward_from_memory() {
        auto w = open_window();
        // A small window makes the article taller than the view; otherwise there would be no
        // scroll position to bring back.
        w->resize(700, 400);
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        auto* back = w->findChild<QPushButton*>("back_btn");
        auto* forward = w->findChild<QPushButton*>("forward_btn");
        QVERIFY(!back->isEnabled());
        QVERIFY(!forward->isEnabled());

        QVERIFY(search_and_wait(*w, QStringLiteral("долоня")));
        QString dolonia = view_text(*w);
        QScrollBar* bar = txt_of(*w)->verticalScrollBar();
        w->pane().view().set_scroll_fraction(0.4);
        QVERIFY(bar->value() > 0);
        // Read back instead of using 0.4, because the scroll bar holds whole numbers and the
        // fraction reached may differ slightly from the one asked for.
        double scrolled = w->pane().view().scroll_fraction();
        QVERIFY(search_and_wait(*w, QStringLiteral("ліса")));
        QString lisa = view_text(*w);
        QVERIFY(back->isEnabled());
        QVERIFY(!forward->isEnabled());
        w->pane().view().set_scroll_fraction(0.2);
        double lisa_scrolled = w->pane().view().scroll_fraction();
        // Both pages have been fetched by now, so the five steps back and forward below must leave
        // this number as it is.
        const int requests = services->site.request_count();

        // The button, the keys and the mouse's own buttons, each at once.
        back->click();
        // Compared with no wait in between: the earlier result has to be in place by the time
        // click() returns.
        QCOMPARE(view_text(*w), dolonia);
        QCOMPARE(w->pane().view().scroll_fraction(), scrolled);
        QCOMPARE(entry(*w)->text(), QStringLiteral("долоня"));
        QCOMPARE(searched(*w), QStringLiteral("долоня"));
        QVERIFY2(status_of(*w).startsWith(QStringLiteral("「долоня」")), qPrintable(status_of(*w)));
        QVERIFY(!back->isEnabled());
        QVERIFY(forward->isEnabled());

        QTest::keyClick(entry(*w), Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(view_text(*w), lisa);
        QCOMPARE(w->pane().view().scroll_fraction(), lisa_scrolled);
        QTest::keyClick(entry(*w), Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(view_text(*w), dolonia);
        QTest::mouseClick(txt_of(*w)->viewport(), Qt::ForwardButton);
        QCOMPARE(view_text(*w), lisa);
        QTest::mouseClick(txt_of(*w)->viewport(), Qt::BackButton);
        QCOMPARE(view_text(*w), dolonia);
        QCOMPARE(services->site.request_count(), requests);

        // A new search after going back drops the steps ahead.
        QVERIFY(search_and_wait(*w, QStringLiteral("відбір")));
        // The steps were долоня and ліса, with долоня shown. The new search replaces ліса, leaving
        // долоня and відбір, so the count stays at 2.
        QCOMPARE(w->pane().steps().size(), std::size_t(2));
        QVERIFY(!forward->isEnabled());
        back->click();
        QCOMPARE(view_text(*w), dolonia);
        QVERIFY(!back->isEnabled());
    }

    void a_stored_page_while_the_site_is_down() {
        auto w = open_window();
        QVERIFY(search_and_wait(*w, QStringLiteral("долоня")));
        QString online = view_text(*w);
        QVERIFY(online.startsWith(QStringLiteral("ДОЛО́НЯ")));
        // From here on долоня can come only from the page kept by the search above, while ліса has
        // not been fetched in this home.
        services->site.stop();

        // search_and_wait() reports that the search ended, not that it found anything, so the
        // status line has to show the failure.
        QVERIFY(search_and_wait(*w, QStringLiteral("ліса")));
        QVERIFY2(status_of(*w).startsWith(QStringLiteral("エラー: サイトに接続できませんでした")), qPrintable(status_of(*w)));

        QVERIFY(search_and_wait(*w, QStringLiteral("долоня")));
        // The text in the brackets varies, so the pattern accepts anything up to the closing
        // bracket.
        QRegularExpression offline(QStringLiteral("^「долоня」保存済みのページ（[^）]+）— オフライン"));
        QVERIFY2(offline.match(status_of(*w)).hasMatch(), qPrintable(status_of(*w)));
        QCOMPARE(view_text(*w), online);
        // A result read from the store carries the time its page was received, which tells it
        // apart from a fresh one with the same text.
        QVERIFY(w->pane().shown()->stored_page_received.has_value());
    }

    void the_history_dialog() {
        // The data directory has to exist before the library is opened in it, as no window has
        // been started yet.
        make_data_dir();
        {
            Library library(Library::default_path());
            // These give долоня 3 searches, the last at minute 5, ліса 2 with the last at 6, and
            // рука 1 at 4. The order by time therefore differs from the order by count, and a sort
            // that did nothing would be noticed.
            const std::pair<const char*, int> searches[] = {
                {"долоня", 1}, {"ліса", 2}, {"долоня", 3}, {"рука", 4}, {"долоня", 5}, {"ліса", 6}};
            for (const auto& [word, minute] : searches) library.record_search({word, at_minute(minute), true, {}});
        }
        std::vector<QString> asked;
        bool answer = false;
        WindowOptions options = test_options();
        // Captures `asked` and `answer` by reference, so both are declared before the window and
        // outlive it. Changing `answer` later changes the reply without opening a new window.
        options.confirm = [&](QWidget*, const QString& question) {
            asked.push_back(question);
            return answer;
        };
        auto w = open_window(Conf::object(), options);
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::keyClick(entry(*w), Qt::Key_H, Qt::ControlModifier);
        HistoryDialog* dialog = w->library().history_dialog();
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->isVisible());
        using Words = std::vector<std::string>;
        // Newest first; by count from the count column's header.
        QCOMPARE(dialog->shown_words(), (Words{"ліса", "долоня", "рука"}));
        QTableView* table = dialog->table();
        QCOMPARE(table->model()->index(1, HistoryDialog::CountColumn).data().toString(), QStringLiteral("3"));
        // Row 0 is ліса here and moves to row 1 once the rows are sorted by count, so a selection
        // kept by row number would end up on долоня.
        table->selectRow(0);
        table->sortByColumn(HistoryDialog::CountColumn, Qt::DescendingOrder);
        QCOMPARE(dialog->shown_words(), (Words{"долоня", "ліса", "рука"}));
        // The selection follows its word.
        QCOMPARE(dialog->selected_words(), (Words{"ліса"}));
        table->sortByColumn(HistoryDialog::WordColumn, Qt::AscendingOrder);
        QCOMPARE(dialog->shown_words(), (Words{"долоня", "ліса", "рука"}));
        table->sortByColumn(HistoryDialog::LastColumn, Qt::AscendingOrder);
        QCOMPARE(dialog->shown_words(), (Words{"рука", "долоня", "ліса"}));
        // Puts the newest first again, an order the row numbers further down rely on.
        table->sortByColumn(HistoryDialog::LastColumn, Qt::DescendingOrder);

        // Typing filters; Enter searches the word and closes the list.
        dialog->filter()->setText(QStringLiteral("ЛО"));
        // The filter ignores case and matches inside a word: ЛО is found in the middle of долоня.
        QCOMPARE(dialog->shown_words(), (Words{"долоня"}));
        QTest::keyClick(dialog->filter(), Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
        QVERIFY(wait_idle(*w));
        QCOMPARE(searched(*w), QStringLiteral("долоня"));
        // The history was written straight into the library, so this is the first request the site
        // gets in this case.
        QCOMPARE(services->site.request_count(), 1);

        // Delete asks first; a no keeps the word.
        w->findChild<QPushButton*>("history_btn")->click();
        QVERIFY(dialog->isVisible());
        // Empties the filter used before, so that all three words are listed again.
        dialog->filter()->clear();
        // The search just made moves долоня ahead of ліса.
        QCOMPARE(dialog->shown_words(), (Words{"долоня", "ліса", "рука"}));
        table->setFocus();
        table->selectRow(1);
        QCOMPARE(dialog->selected_words(), (Words{"ліса"}));
        QTest::keyClick(table, Qt::Key_Delete);
        // The whole list is compared, which also shows that the question was put only once.
        QCOMPARE(asked, (std::vector<QString>{QStringLiteral("「ліса」の履歴を削除しますか？")}));
        QCOMPARE(dialog->shown_words(), (Words{"долоня", "ліса", "рука"}));
        answer = true;
        QTest::keyClick(table, Qt::Key_Delete);
        QCOMPARE(dialog->shown_words(), (Words{"долоня", "рука"}));

        // A double-click searches too.
        QRect cell = table->visualRect(table->model()->index(1, HistoryDialog::WordColumn));
        // With ліса deleted, row 1 is рука. The presses and releases are sent as well, as a view
        // may act on them before the double-click arrives.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
                                  QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            send_mouse(table->viewport(), type, cell.center(), Qt::LeftButton, Qt::NoModifier);
        }
        QVERIFY(wait_idle(*w));
        QCOMPARE(searched(*w), QStringLiteral("рука"));

        // Clearing everything asks once.
        w->library().open_history();
        // Drops the two questions about ліса, so the next comparison sees only the one about
        // clearing. `answer` is still true, so the clearing goes ahead.
        asked.clear();
        w->findChild<QPushButton*>("history_clear")->click();
        QCOMPARE(asked, (std::vector<QString>{QStringLiteral("履歴をすべて消去しますか？")}));
        QCOMPARE(dialog->shown_words(), Words{});
        // Opens the library anew to show that the entries are gone from the store and not just
        // from the dialog's list.
        Library library(Library::default_path());
        QVERIFY(library.history(HistoryOrder::Recent).empty());
    }
};

TARVEL_UI_TEST(NavigateTest, "navigate")
#include "navigate_test.moc"
