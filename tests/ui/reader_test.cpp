// The "文章" tab: its place beside the dictionary, texts coming in and kept,
// the marks and what the learner's keys do to them, the word list, a click
// on a word, the preparation against the loopback site, the list's words to
// a loopback Anki, and --read.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>

#include "app/library.h"
#include "app/reader.h"
#include "app/reader_library.h"
#include "common/fake_anki.h"
#include "fixture.h"
#include "suite.h"
#include "ui/outside.h"
#include "ui/popup.h"
#include "ui/prepare_bar.h"
#include "ui/program.h"
#include "ui/reader_anki.h"
#include "ui/reader_tab.h"
#include "ui/reader_view.h"
#include "ui/recent_texts.h"
#include "ui/word_list.h"

using namespace tarvel;
using namespace tarvel::testing;

namespace {

// Pages the loopback site serves in each test, keyed by dictionary form. "кіт" has the not-found
// page, so a word missing from the dictionary can be tested. Косою needs two entries, коса and
// косий, which the request counts below rely on.
const std::map<std::string, std::string> READER_PAGES = {{"ліса", "lisa.html"},
                                                         {"коса", "kosa.html"},
                                                         {"косий", "kosyi.html"},
                                                         {"кіт", "not_found.html"},
                                                         {"долоня", "dolonia.html"}};

// The process id keeps runs side by side apart, and the counter keeps the tests of one run apart.
// It is incremented before use, so the first name ends in "-1".
QString reader_socket_name() {
    static int n = 0;
    return QStringLiteral("tarvel-ja-reader-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++n);
}

// Finds a child control by both object name and type, so a control of the right name but another
// class counts as missing. qFatal ends the process, which is why callers use the result without a
// null check.
template <typename T>
T* named(QWidget& w, const char* name) {
    T* found = w.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) qFatal("no control named %s", name);
    return found;
}

ReaderView& reader_view_of(MainWindow& w) { return w.reader().view(); }
// The library the window itself works on. Tests wrap it in a short-lived ReaderLibrary to check
// what was really stored, not just what the view shows.
std::shared_ptr<Library> library_of(MainWindow& w) { return w.pane().runner().services().library; }

// Opens `text` in the reader; whether it was read within the wait.
[[nodiscard]] bool read_in(MainWindow& w, const QString& text, const QString& title = {}) {
    // A refused text returns at once. Otherwise the status line beginning with 延べ, the word count,
    // is the sign that the words have been read and word indexes can be used.
    if (!w.reader().open_text(text, title)) return false;
    return QTest::qWaitFor([&] { return w.reader().status().startsWith(QStringLiteral("延べ")); }, 30000);
}

// The format the marks laid on the document at `position`.
QTextCharFormat mark_at(ReaderView& view, int position) {
    // The marks are extra formats on the block's layout and not part of the document's own
    // character formats, so a text cursor's charFormat() would not show them.
    const QTextBlock block = view.document()->findBlock(position);
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        // Layout ranges count from the start of their block. In a block that begins at 13,
        // document position 15 is offset 2.
        const int at = position - block.position();
        // The end is exclusive: a range with start 0 and length 4 covers offsets 0 to 3. The first
        // range that covers the offset decides.
        if (at >= range.start && at < range.start + range.length) return range.format;
    }
    // An empty format has no brush and no underline, so a position without marks reads as unmarked
    // in the checks below.
    return {};
}
// Looks only at the word's first character and takes it to stand for the whole word.
QTextCharFormat mark_of_word(ReaderView& view, std::size_t word) { return mark_at(view, view.span_of(word).first); }
// The background is what tells a 新出 word from the others; starred, known and looked-up words are
// expected to have none.
bool marked_new(ReaderView& view, std::size_t word) {
    return mark_of_word(view, word).hasProperty(QTextFormat::BackgroundBrush);
}

// Reads one column from top to bottom in the tree's current order, so the result shows sorting
// directly. Rows that were merely hidden would still be listed, so the filter test passes only if
// they leave the tree.
QStringList column(QTreeWidget* tree, int column) {
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) out << tree->topLevelItem(i)->text(column);
    return out;
}

}  // namespace

// QtTest runs the private slots as tests, with init and cleanup around each one and a slot ending
// in _data supplying the rows for its namesake. Each test builds its window or Program as a local,
// so it is gone before cleanup closes the home it uses.
class ReaderTest : public QObject, public WindowFixture {
    Q_OBJECT

    std::unique_ptr<MainWindow> open_reader(Conf extra = Conf::object()) {
        // The window opens on the dictionary tab, so the reader has to be brought forward before
        // keys and clicks are aimed at its view.
        auto w = open_window(extra);
        w->show_reader();
        return w;
    }

    // A program of the test's own, on the socket `name`, with the test's settings.
    ProgramOptions program_options(const QString& name) {
        // The Program receives no settings from the caller; they go through the home's settings
        // file, which is therefore written here before the Program is constructed. The empty quit
        // function keeps a quit request from ending the test process.
        ProgramOptions options;
        options.window = test_options();
        options.instance_name = name;
        options.tray = false;
        options.quit = [] {};
        home->write_settings(dump_one_line(services->settings()));
        return options;
    }

private slots:
    // A new home for each test means the library starts without texts, which the exact counts of
    // saved texts below depend on.
    void init() { open_home(READER_PAGES); }
    void cleanup() { QVERIFY(close_home()); }

    void tabs_and_their_keys() {
        auto w = open_window();
        auto* tabs = w->findChild<QTabWidget*>("tabs");
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QStringLiteral("辞書"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("文章"));
        QCOMPARE(tabs->currentIndex(), 0);
        // Qt delivers shortcuts only to the active window, so the test waits for activation before
        // sending Control+2.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::keyClick(entry(*w), Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(tabs->currentWidget(), &w->reader());
        // Sent to the reader's view this time, where the first key went to the dictionary's entry:
        // the shortcuts have to work wherever the focus is.
        QTest::keyClick(&reader_view_of(*w), Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 0);
        QVERIFY(named<QCheckBox>(*w, "reader_stress")->isChecked());
    }

    // Pasted, the text shows every word 新出; K marks a word known at
    // every occurrence, and takes the mark off again; Alt+→ skips known words.
    void paste_marks_and_known() {
        auto w = open_reader();
        QApplication::clipboard()->setText(QStringLiteral("Рука і рука. Нога рукою."));
        ReaderView& view = reader_view_of(*w);
        view.setFocus();
        QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(QTest::qWaitFor([&] { return w->reader().status().startsWith(QStringLiteral("延べ")); }, 30000));
        // Five words but three dictionary forms, since Рука, рука and рукою all belong to рука.
        // Nothing is known yet, hence 3 新出 and 0%.
        QCOMPARE(w->reader().status(), QStringLiteral("延べ 5 語・異なり 3 語・新出 3 語（既知・既出 0%）"));
        QCOMPARE(view.toPlainText(), QStringLiteral("Рука і рука. Нога рукою."));
        for (std::size_t i = 0; i < 5; ++i) QVERIFY2(marked_new(view, i), qPrintable(QString::number(i)));

        // Word indexes count from 0 in text order: Рука 0, і 1, рука 2, Нога 3, рукою 4.
        view.go_to_word(2);
        QTest::keyClick(&view, Qt::Key_K);
        // Marking word 2 also clears 0 and 4, because the mark belongs to the dictionary form and
        // not to the spelling.
        for (std::size_t i : {0u, 2u, 4u}) QVERIFY(!marked_new(view, i));
        QVERIFY(marked_new(view, 1) && marked_new(view, 3));
        // The percentage counts occurrences: 3 of the 5 words are now known, which gives 60%,
        // while the 新出 figure counts the two forms left, і and нога.
        QCOMPARE(w->reader().status(), QStringLiteral("延べ 5 語・異なり 3 語・新出 2 語（既知・既出 60%）"));
        QVERIFY(ReaderLibrary(*library_of(*w)).states({"рука"}).at("рука").known);

        // Starting at 0, the first step stops at 1 and the second passes over the known word 2 to
        // reach 3. Going back from 3 passes over 2 again and stops at 1.
        view.go_to_word(0);
        QTest::keyClick(&view, Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(view.word_at_cursor(), 1);
        QTest::keyClick(&view, Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(view.word_at_cursor(), 3);
        QTest::keyClick(&view, Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(view.word_at_cursor(), 1);

        // The inflected рукою is used to take the mark off, and the first Рука has to become 新出
        // again with it.
        view.go_to_word(4);
        QTest::keyClick(&view, Qt::Key_K);
        QVERIFY(marked_new(view, 0) && marked_new(view, 4));
        QVERIFY(!ReaderLibrary(*library_of(*w)).states({"рука"}).at("рука").known);
    }

    // Occurrences out of view follow once the window is idle.
    void marks_out_of_view_follow() {
        auto w = open_reader();
        QString text;
        // 400 lines of three words make 1200 words, far more than fit in the window at once.
        for (int i = 0; i < 400; ++i) text += QStringLiteral("Рука і нога.\n");
        QVERIFY(read_in(*w, text));
        ReaderView& view = reader_view_of(*w);
        // Index 1197, the Рука of the last line, is an occurrence of the word marked at the top.
        // Index 1198 is an і, which has to keep its mark.
        const std::size_t last = view.reading()->words.size() - 3;
        QVERIFY(marked_new(view, last));
        view.go_to_word(0);
        QTest::keyClick(&view, Qt::Key_K);
        QVERIFY(!marked_new(view, 0));
        // The key press updates what is in view, and marks_pending() stays true while other blocks
        // are still waiting. The last line can be checked only after it turns false.
        QVERIFY(QTest::qWaitFor([&] { return !view.marks_pending(); }));
        QVERIFY(!marked_new(view, last));
        QVERIFY(marked_new(view, last + 1));
    }

    // A file dropped on the window opens in the reader.
    void dropped_file_opens() {
        auto w = open_window();
        home->write("dropped.txt", "Рука і нога");
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(home->path("dropped.txt")))});
        // The drag events are built by hand and sent straight to the window. The enter event has
        // to be accepted, since in a real drag Qt sends no drop to a widget that refused it.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.get(), &drop);
        QCOMPARE(w->findChild<QTabWidget*>("tabs")->currentWidget(), &w->reader());
        QVERIFY(QTest::qWaitFor([&] { return w->reader().status().startsWith(QStringLiteral("延べ 3 語")); }));
        // A dropped text is also stored in the library, not merely displayed.
        QCOMPARE(ReaderLibrary(*library_of(*w)).texts().size(), 1u);
    }

    // Control+D stars the word under the cursor (the star colour); a word
    // looked up in the dictionary is 既出 (underlined) once the marks are read again.
    void star_and_seen() {
        auto w = open_reader();
        QVERIFY(read_in(*w, QStringLiteral("Ліса і рука")));
        ReaderView& view = reader_view_of(*w);
        view.go_to_word(2);
        QTest::keyClick(&view, Qt::Key_D, Qt::ControlModifier);
        QVERIFY(library_of(*w)->starred("рука"));
        // Starring adds a foreground colour and takes the 新出 background away, so a starred word no
        // longer looks new.
        QVERIFY(mark_of_word(view, 2).hasProperty(QTextFormat::ForegroundBrush));
        QVERIFY(!marked_new(view, 2));

        QVERIFY(search_and_wait(*w, QStringLiteral("ліса")));
        // The marks are read again explicitly, since the lookup took place on the dictionary side
        // after the text had been marked.
        w->reader().refresh_marks();
        QCOMPARE(mark_of_word(view, 0).underlineStyle(), QTextCharFormat::SingleUnderline);
        QVERIFY(!marked_new(view, 0));
        // The word і was neither starred nor looked up, so reading the marks again must leave it
        // 新出.
        QVERIFY(marked_new(view, 1));
        // Its tooltip names the dictionary form and the mark.
        QVERIFY(word_tooltip(*view.reading(), 0).contains(QStringLiteral("既出")));
    }

    // A click on a word opens the program's popup for the word as written.
    void click_opens_the_popup() {
        auto program = std::make_unique<Program>(program_options(reader_socket_name()));
        MainWindow& w = program->window();
        w.show();
        w.show_reader();
        QVERIFY(read_in(w, QStringLiteral("Коса, ліса.")));
        ReaderView& view = reader_view_of(w);
        const QPoint at = point_over(&view, QStringLiteral("ліса"), 2);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
        // The popup may not exist until the first click asks for it, so the pointer is tested
        // before its visibility.
        QVERIFY(QTest::qWaitFor([&] { return program->existing_popup() && program->existing_popup()->isVisible(); }));
        Popup& popup = *program->existing_popup();
        // The pane holds its result only once the lookup has ended, so the wait comes before
        // shown() is dereferenced.
        QVERIFY(QTest::qWaitFor([&] { return !popup.pane().busy(); }, 30000));
        QVERIFY(popup.pane().shown());
        QCOMPARE(popup.pane().shown()->word, std::string("ліса"));
        // The click also moves the reader's cursor: Коса is word 0 and ліса is word 1.
        QCOMPARE(view.word_at_cursor(), 1);
        popup.close_popup();
        // A click between words looks nothing up.
        QVERIFY(view.word_at(point_over(&view, QStringLiteral(", "), 1)) < 0);
    }

    void word_list_sorts_filters_and_leads_to_the_text() {
        auto w = open_reader();
        QVERIFY(read_in(*w, QStringLiteral("Кіт пес пес, пес кіт. Мама.")));
        WordList& list = w->reader().words();
        QTreeWidget* tree = list.tree();
        // The list starts in order of first occurrence: кіт appears first although пес is more
        // frequent, 3 against 2.
        QCOMPARE(column(tree, WordList::WordColumn), (QStringList{"кіт", "пес", "мама"}));
        QCOMPARE(column(tree, WordList::CountColumn), (QStringList{"2", "3", "1"}));
        QCOMPARE(column(tree, WordList::MarkColumn), (QStringList{"新出", "新出", "新出"}));
        // Entry 1 of the order box sorts by count, highest first: пес 3, кіт 2, мама 1.
        named<QComboBox>(*w, "reader_order")->setCurrentIndex(1);
        QCOMPARE(column(tree, WordList::WordColumn), (QStringList{"пес", "кіт", "мама"}));

        // Word 0 is Кіт, which is now in the second row, so the empty mark is expected in the
        // middle of the column.
        reader_view_of(*w).go_to_word(0);
        QTest::keyClick(&reader_view_of(*w), Qt::Key_K);
        QCOMPARE(column(tree, WordList::MarkColumn), (QStringList{"新出", "", "新出"}));
        named<QCheckBox>(*w, "reader_new_only")->setChecked(true);
        QCOMPARE(column(tree, WordList::WordColumn), (QStringList{"пес", "мама"}));

        // Taken after filtering, when мама has moved up to row 1. Clicking it leads to its first
        // occurrence, word 5, after two кіт and three пес.
        QTreeWidgetItem* mama = tree->topLevelItem(1);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(mama).center());
        QCOMPARE(reader_view_of(*w).word_at_cursor(), 5);
    }

    void refused_input_touches_nothing_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("said");
        // The length is given because a QByteArray made from a plain C string ends at the first
        // NUL, which would leave just "Рука" and nothing to refuse.
        QTest::newRow("NUL") << QByteArray("Рука\0нога", 14)
                             << QStringLiteral("テキストではありません（NUL バイトを含みます）");
        // 1 << 20 is 1,048,576, the largest size accepted, so this input is too large by exactly
        // one byte.
        QTest::newRow("too large") << QByteArray((1 << 20) + 1, 'a')
                                   << QStringLiteral("文章が大きすぎます（1,048,577 バイト、上限 1,048,576 バイト）");
    }
    void refused_input_touches_nothing() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, said);
        auto w = open_reader();
        // A text is opened first so that there is something to lose: after the refusal both the
        // view and the library must still hold "Ліс" alone.
        QVERIFY(read_in(*w, QStringLiteral("Ліс")));
        QVERIFY(!w->reader().open_bytes(bytes));
        QCOMPARE(w->reader().status(), said);
        QCOMPARE(reader_view_of(*w).toPlainText(), QStringLiteral("Ліс"));
        QCOMPARE(ReaderLibrary(*library_of(*w)).texts().size(), 1u);
        // The same from a file.
        const QString path = QString::fromStdString(home->path("refused.txt"));
        // toStdString() keeps the full length, including the NUL, so the file holds the same bytes
        // as the direct call was given.
        home->write("refused.txt", bytes.toStdString());
        QVERIFY(!w->reader().open_file(path));
        QCOMPARE(w->reader().status(), said);
        QCOMPARE(ReaderLibrary(*library_of(*w)).texts().size(), 1u);
    }

    void bytes_not_utf8_are_replaced_and_said() {
        auto w = open_reader();
        // 0xFF and 0xFE can never occur in UTF-8. Each becomes one U+FFFD, which gives the count
        // of 2 in the status and two replacement characters in the view.
        QVERIFY(w->reader().open_bytes(QByteArray("Рука \xff\xfe нога")));
        QVERIFY(QTest::qWaitFor([&] { return w->reader().status().startsWith(QStringLiteral("延べ")); }, 30000));
        QVERIFY(w->reader().status().endsWith(QStringLiteral("（UTF-8 でない 2 バイトを U+FFFD に置き換えました）")));
        QCOMPARE(reader_view_of(*w).toPlainText(), QStringLiteral("Рука \uFFFD\uFFFD нога"));
    }

    // Each text is kept with its title, reopens where it was left, and goes
    // from the library when deleted from "最近の文章".
    void texts_are_kept_reopened_and_deleted() {
        auto w = open_reader();
        QString long_text;
        for (int i = 0; i < 300; ++i) long_text += QStringLiteral("Рядок %1: рука і нога.\n").arg(i);
        QVERIFY(read_in(*w, long_text));
        ReaderView& view = reader_view_of(*w);
        // An offset in the string serves as a document position here, because a line break takes
        // one position in both and no stress marks have been inserted.
        view.set_top_position(static_cast<int>(long_text.indexOf(QStringLiteral("Рядок 150:"))));
        // The position is read back because the view may settle on a line start other than the one
        // asked for. The later checks compare with where it really stopped.
        const int left_at = view.top_position();
        QVERIFY(left_at > 0);
        // Opening another text is the step that must save the first one's position; nothing else
        // in the test asks for it.
        QVERIFY(read_in(*w, QStringLiteral("Інший текст"), QStringLiteral("画面 10:42")));
        const std::vector<SavedText> texts = ReaderLibrary(*library_of(*w)).texts();
        QCOMPARE(texts.size(), 2u);
        // The newest text comes first. A title that was passed in is used as it is, and without
        // one the first line of the text becomes the title.
        QCOMPARE(texts[0].title, std::string("画面 10:42"));
        QCOMPARE(texts[1].title, std::string("Рядок 0: рука і нога."));
        QCOMPARE(texts[1].scroll, left_at);

        w->reader().show_recent();
        auto* recent = w->findChild<RecentTexts*>("recent_texts");
        QVERIFY(recent);
        QCOMPARE(recent->list()->count(), 2);
        recent->list()->setCurrentRow(1);
        recent->open_chosen();
        // The document is awaited before the status, since the status of the text being replaced
        // begins with 延べ as well and would satisfy that wait too early.
        QVERIFY(QTest::qWaitFor([&] { return view.toPlainText().startsWith(QStringLiteral("Рядок 0")); }));
        QVERIFY(QTest::qWaitFor([&] { return w->reader().status().startsWith(QStringLiteral("延べ")); }));
        QCOMPARE(view.top_position(), left_at);

        w->reader().show_recent();
        // The dialog is looked up anew after the first one was used to open a text, so the old
        // pointer is not relied on.
        recent = w->findChild<RecentTexts*>("recent_texts");
        QVERIFY(QTest::qWaitFor([&] { return recent->list()->count() == 2; }));
        recent->list()->setCurrentRow(1);
        recent->delete_chosen();
        QCOMPARE(recent->list()->count(), 1);
        QCOMPARE(ReaderLibrary(*library_of(*w)).texts().size(), 1u);
        recent->close();
    }

    // "辞書で準備" keeps every page the text needs; the stress marks, the
    // ambiguity and "辞書になし" appear in place; "強勢記号" takes the marks off.
    void prepare_fills_the_text_in() {
        // An interval of 0 removes the pause between words, so the run is not slowed down.
        auto w = open_reader(Conf::parse(R"({"export_interval_s": 0})"));
        QVERIFY(read_in(*w, QStringLiteral("Косою коса ліса, кіт.")));
        ReaderView& view = reader_view_of(*w);
        QVERIFY(!view.toPlainText().contains(QChar(0x301)));
        named<QPushButton>(*w, "reader_prepare")->click();
        QVERIFY(w->reader().preparation().running());
        QVERIFY(QTest::qWaitFor([&] { return !w->reader().preparation().running(); }, 30000));
        QVERIFY(QTest::qWaitFor([&] { return w->reader().status().contains(QStringLiteral("準備しました")); }));
        // Only ліса gains a stress mark, U+0301 after the і. Косою could come from two dictionary
        // forms, коса has two possible stresses and кіт has no entry, so those stay as written.
        QCOMPARE(view.toPlainText(), QStringLiteral("Косою коса лі\u0301са, кіт."));
        // Two dictionary forms for косою, two stresses for коса.
        QVERIFY(word_tooltip(*view.reading(), 0).contains(QStringLiteral("коса")));
        QVERIFY(word_tooltip(*view.reading(), 0).contains(QStringLiteral("коси\u0301й")));
        QCOMPARE(mark_of_word(view, 1).underlineStyle(), QTextCharFormat::DotLine);
        QVERIFY(word_tooltip(*view.reading(), 1).contains(QStringLiteral("ко\u0301са / коса\u0301")));
        const QStringList ja = column(w->reader().words().tree(), WordList::JapaneseColumn);
        // The list is in text order, so its last row is кіт, the word whose page was not found.
        QCOMPARE(ja.last(), QStringLiteral("辞書になし"));

        // Unchecking the box restores the text as it was read and also writes the choice to the
        // settings file.
        named<QCheckBox>(*w, "reader_stress")->setChecked(false);
        QCOMPARE(view.toPlainText(), QStringLiteral("Косою коса ліса, кіт."));
        QVERIFY(QString::fromStdString(home->settings()).contains(QStringLiteral("\"reader_stress\": false")));
    }

    // "中止" ends the run before the next word; started again, it fetches
    // only what it had not, and closing the window stops it.
    void prepare_stops_and_resumes() {
        // A pause of one second between words leaves time to press the stop button before the next
        // request goes out.
        auto w = open_reader(Conf::parse(R"({"export_interval_s": 1})"));
        QVERIFY(read_in(*w, QStringLiteral("Косою ліса, кіт.")));
        PrepareBar& bar = w->reader().preparation();
        named<QPushButton>(*w, "reader_prepare")->click();
        QVERIFY(named<QProgressBar>(*w, "reader_progress")->isVisible());
        // Stopped in the pause after the first word (a request stopped on its way is asked again).
        auto* progress = named<QProgressBar>(*w, "reader_progress");
        QVERIFY(QTest::qWaitFor([&] { return progress->value() >= 1; }, 30000));
        named<QPushButton>(*w, "reader_stop")->click();
        QVERIFY(QTest::qWaitFor([&] { return !bar.running(); }, 30000));
        QVERIFY(QTest::qWaitFor([&] { return w->reader().status().contains(QStringLiteral("準備を中止しました")); }));
        const int fetched = services->site.request_count();
        // The whole text takes four requests: коса and косий for Косою, then ліса and кіт. Fewer
        // than four shows the run really was cut short.
        QVERIFY(fetched < 4);

        named<QPushButton>(*w, "reader_prepare")->click();
        QVERIFY(QTest::qWaitFor([&] { return !bar.running(); }, 30000));
        QVERIFY(QTest::qWaitFor([&] { return w->reader().status().contains(QStringLiteral("準備しました")); }));
        // The total over both runs is exactly four, so the second run asked for no page that the
        // first had already kept.
        QCOMPARE(services->site.request_count(), 4);

        // A run under way stops with the window's close.
        QVERIFY(read_in(*w, QStringLiteral("Рука нога")));
        named<QPushButton>(*w, "reader_prepare")->click();
        QVERIFY(bar.running());
        // Closing only hides the window here; it stays owned by w, so the bar can still be asked
        // whether the run has ended.
        w->close();
        QVERIFY(QTest::qWaitFor([&] { return !bar.running(); }, 30000));
    }

    void read_options_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("kind");  // -1 for a usage error
        QTest::newRow("file") << QStringList{"--read", "a.txt"} << static_cast<int>(StartRequest::Kind::Read);
        QTest::newRow("stdin") << QStringList{"--read", "-"} << static_cast<int>(StartRequest::Kind::Read);
        QTest::newRow("selection") << QStringList{"--read", "--selection"}
                                   << static_cast<int>(StartRequest::Kind::ReadSelection);
        // The remaining rows are usage errors: a missing file name, --read combined with --popup,
        // and a word left over after the file.
        QTest::newRow("no file") << QStringList{"--read"} << -1;
        QTest::newRow("popup") << QStringList{"--popup", "--read", "a.txt"} << -1;
        QTest::newRow("and a word") << QStringList{"--read", "a.txt", "рука"} << -1;
    }
    void read_options() {
        QFETCH(QStringList, args);
        QFETCH(int, kind);
        std::vector<std::string> list;
        for (const QString& a : args) list.push_back(a.toStdString());
        const StartArgs start = parse_start_args(list);
        // After a usage error the request has no meaning, so its kind is compared only for rows
        // that are expected to run.
        if (kind < 0) {
            QCOMPARE(start.action, StartArgs::Action::Usage);
            return;
        }
        QCOMPARE(start.action, StartArgs::Action::Run);
        QCOMPARE(static_cast<int>(start.request.kind), kind);
    }

    // --read FILE: the file's text, handed over the socket (far longer than
    // a word may be), opens in the running window's reader.
    void read_is_handed_over() {
        const QString path = QString::fromStdString(home->path("text.txt"));
        // Each repeat is 22 bytes but 13 characters, so the loop stops at 27,273 repeats: 600,006
        // bytes, still below the limit of 1,048,576.
        std::string text;
        while (text.size() < 600000) text += "Рука і нога. ";
        home->write("text.txt", text);
        StartRequest request{StartRequest::Kind::Read, path};
        // load_read_text returns a message on failure and nothing on success, so the negation
        // means the file was read. The next check compares byte counts, as the request carries
        // UTF-8.
        QVERIFY(!load_read_text(request));
        QCOMPARE(request.text.size(), static_cast<qsizetype>(text.size()));

        program_name_ = reader_socket_name();
        Program program(program_options(program_name_));
        QVERIFY(program.listen());
        program.start({});
        // Written by the sending thread and polled by this one, hence atomic. -1 means that no
        // answer has come yet.
        std::atomic<int> answer{-1};
        // send() blocks until it is answered, and the answer comes from the Program on this
        // thread. Sending from here would keep the event loop from running, so a second thread
        // does it.
        std::thread sender([&] { answer = static_cast<int>(SingleInstance(program_name_).send(request, 20000)); });
        MainWindow& w = program.window();
        QVERIFY(QTest::qWaitFor([&] { return answer.load() >= 0; }, 30000));
        sender.join();
        QCOMPARE(answer.load(), static_cast<int>(SingleInstance::Answer::Taken));
        QVERIFY(QTest::qWaitFor([&] { return w.reader().status().startsWith(QStringLiteral("延べ")); }, 30000));
        QCOMPARE(w.reader().view().toPlainText().size(), QString::fromStdString(text).size());
        QCOMPARE(w.findChild<QTabWidget*>("tabs")->currentWidget(), &w.reader());

        // --read --selection: the selected text, read by the running program.
        QApplication::clipboard()->setText(QStringLiteral("Нога і рука"));
        // A separate selection clipboard exists only on some platforms, such as X11. Where there
        // is one it gets the same text, so the result does not depend on which of the two is read.
        if (QApplication::clipboard()->supportsSelection()) {
            QApplication::clipboard()->setText(QStringLiteral("Нога і рука"), QClipboard::Selection);
        }
        program.handle({StartRequest::Kind::ReadSelection, {}});
        QVERIFY(QTest::qWaitFor([&] { return w.reader().view().toPlainText() == QStringLiteral("Нога і рука"); }));

        // A file larger than the reader takes is refused before anything is handed over.
        home->write("large.txt", std::string((1 << 20) + 10, 'a'));
        StartRequest large{StartRequest::Kind::Read, QString::fromStdString(home->path("large.txt"))};
        // value_or("") turns a missing message into an empty string, so accepting the file would
        // fail the comparison.
        QCOMPARE(load_read_text(large).value_or(""),
                 std::string("文章が大きすぎます（1,048,586 バイト、上限 1,048,576 バイト）"));
    }

    // The real program's later start: `tarvel-ja --read -` hands standard
    // input to the running window; a file too large ends it at once.
    void binary_read_hands_standard_input_over() {
        QTemporaryDir sockets;
        // The socket lies in a temporary directory under the name the second process will look
        // for, and XDG_RUNTIME_DIR below points that process to the same directory.
        Program program(program_options(QDir(sockets.path()).filePath(QStringLiteral("tarvel-ja.socket"))));
        QVERIFY(program.listen());
        program.start({});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child process gets the test's home, so it neither reads nor changes the settings of
        // the user running the tests.
        env.insert(QStringLiteral("HOME"), QString::fromStdString(home->path("")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), sockets.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(TARVEL_UI_BIN), {QStringLiteral("--read"), QStringLiteral("-")});
        QVERIFY(second.waitForStarted());
        second.write(QStringLiteral("Рука і нога.").toUtf8());
        // Closing the channel gives the child its end of input; without that it would go on
        // waiting for more text.
        second.closeWriteChannel();
        // qWaitFor keeps this process's event loop running, which the Program needs to answer the
        // child. waitForFinished() would block it.
        QVERIFY(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000));
        QCOMPARE(second.exitCode(), 0);
        MainWindow& w = program.window();
        QVERIFY(QTest::qWaitFor([&] { return w.reader().status().startsWith(QStringLiteral("延べ 3 語")); }));
        QCOMPARE(w.reader().view().toPlainText(), QStringLiteral("Рука і нога."));

        home->write("large.txt", std::string((1 << 20) + 1, 'a'));
        QProcess large;
        large.setProcessEnvironment(env);
        large.start(QStringLiteral(TARVEL_UI_BIN),
                    {QStringLiteral("--read"), QString::fromStdString(home->path("large.txt"))});
        // A blocking wait is enough here, because the file is refused in the child before it needs
        // anything from the running Program.
        QVERIFY(large.waitForFinished(30000));
        QCOMPARE(large.exitCode(), 2);
        QVERIFY(QString::fromUtf8(large.readAllStandardError()).contains(QStringLiteral("文章が大きすぎます")));
    }

    // "Anki に追加" sends the words selected in the list, looked up first,
    // each note's 文脈 the sentence of the word's first occurrence with the word in bold.
    void selected_words_go_to_anki_with_their_sentence() {
        // Declared before the window, so it is destroyed after it and still answers while the
        // window shuts down.
        FakeAnki anki;
        anki.start();
        auto w = open_reader(anki_conf(anki));
        QVERIFY(read_in(*w, QStringLiteral("Рука і долоня. А ліса тут, і долоня теж.")));
        select_words(*w, {QStringLiteral("долоня"), QStringLiteral("ліса")});
        named<QPushButton>(*w, "reader_anki")->click();
        QVERIFY(w->reader().anki().running());
        QVERIFY(w->reader().status().startsWith(QStringLiteral("Anki に送っています: 0/2 語")));
        // A second press while it runs does nothing.
        named<QPushButton>(*w, "reader_anki")->click();
        QVERIFY(QTest::qWaitFor([&] { return !w->reader().anki().running(); }, 30000));
        QVERIFY2(w->reader().status().startsWith(QStringLiteral("Anki に追加しました: долоня、ліса")),
                 qPrintable(w->reader().status()));
        const std::map<std::string, std::string> contexts = anki_contexts(anki);
        QCOMPARE(contexts.size(), 2u);
        // долоня occurs in both sentences; the first one is used, without the space that follows
        // it.
        QCOMPARE(contexts.at("долоня"), std::string("Рука і <b>долоня</b>."));
        QCOMPARE(contexts.at("ліса"), std::string("А <b>ліса</b> тут, і долоня теж."));
        // Two words cost two pages: рука and the other unselected words are not looked up.
        QCOMPARE(services->site.request_count(), 2);
    }

    // With nothing selected, the 新出 words go once the learner agrees; a
    // known word stays behind, a "no" sends nothing, and closing the window stops it.
    void new_words_go_to_anki_after_a_question() {
        FakeAnki anki;
        anki.start();
        QStringList asked;
        bool agree = false;
        WindowOptions options = test_options();
        // The callback holds references to asked and agree, which are declared before the window
        // so that they outlive it. Changing agree later changes the next answer.
        options.confirm = [&](QWidget*, const QString& question) {
            asked << question;
            return agree;
        };
        auto w = open_window(anki_conf(anki), std::move(options));
        w->show_reader();
        // With і known, only долоня and ліса remain 新出, which is the 2 in the question.
        ReaderLibrary(*library_of(*w)).mark_known("і");
        QVERIFY(read_in(*w, QStringLiteral("Долоня і ліса.")));
        named<QPushButton>(*w, "reader_anki")->click();
        QCOMPARE(asked, QStringList{QStringLiteral("新出の 2 語を Anki に追加しますか？")});
        QVERIFY(!w->reader().anki().running());
        QCOMPARE(anki.count("addNote"), 0u);

        agree = true;
        named<QPushButton>(*w, "reader_anki")->click();
        QCOMPARE(asked.size(), 2);
        QVERIFY(QTest::qWaitFor([&] { return !w->reader().anki().running(); }, 30000));
        const std::map<std::string, std::string> contexts = anki_contexts(anki);
        QCOMPARE(contexts.size(), 2u);
        // The bold part keeps the capital letter from the text, while the note is filed under the
        // dictionary form долоня.
        QCOMPARE(contexts.at("долоня"), std::string("<b>Долоня</b> і ліса."));
        QCOMPARE(contexts.at("ліса"), std::string("Долоня і <b>ліса</b>."));

        // A sending under way stops with the window's close, the word held up dropped.
        QVERIFY(read_in(*w, QStringLiteral("Рука тут.")));
        services->gate.close();
        named<QPushButton>(*w, "reader_anki")->click();
        // The window is closed only once a request is really held at the gate, so the stop comes
        // in the middle of a lookup and not before it.
        QVERIFY(QTest::qWaitFor([&] { return services->gate.waiting() == 1; }, 30000));
        w->close();
        QVERIFY(QTest::qWaitFor([&] { return !w->reader().anki().running(); }, 30000));
        services->gate.open();
        QCOMPARE(w->reader().status(), QStringLiteral("Anki への送信を中止しました"));
        // Still the two notes from before: the word that was held up was not added after the gate
        // opened.
        QCOMPARE(anki.stored().size(), 2u);
    }

private:
    // Points the window at the fake Anki and removes the pause between words.
    static Conf anki_conf(FakeAnki& anki) {
        Conf conf = Conf::object();
        conf["anki_connect_url"] = anki.url();
        conf["export_interval_s"] = 0;
        return conf;
    }

    // Selects the list's rows of `words`, and those only.
    static void select_words(MainWindow& w, const QStringList& words) {
        QTreeWidget* tree = w.reader().words().tree();
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = tree->topLevelItem(i);
            // setSelected is called with false for the other rows too, so an earlier selection
            // does not remain.
            item->setSelected(words.contains(item->text(WordList::WordColumn)));
        }
    }

    // Each note's "文脈", by its "単語".
    static std::map<std::string, std::string> anki_contexts(FakeAnki& anki) {
        std::map<std::string, std::string> out;
        // at() throws if a note lacks either field. emplace keeps the first note for a word, so a
        // duplicate would not show in the map's size.
        for (const auto& note : anki.stored()) out.emplace(note.fields.at("単語"), note.fields.at("文脈"));
        return out;
    }
    // Kept as a member so that the name outlives the thread that reads it while sending.
    QString program_name_;
};

TARVEL_UI_TEST(ReaderTest, "reader")
#include "reader_test.moc"
