// One click to Anki in the window, against a loopback AnkiConnect: the
// "＋Anki" button after "履歴" and Ctrl+Shift+A, the background check that
// turns it into "Anki にあり" (a click then opens Anki's browser, Shift+click
// adds anyway), nothing said while Anki is closed until the reader asks,
// the notes that wait and go later, and the settings dialog.
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include "app/anki.h"
#include "app/library.h"
#include "common/fake_anki.h"
#include "fixture.h"
#include "suite.h"
#include "text/home.h"
#include "ui/anki_button.h"
#include "ui/anki_dialog.h"
#include "ui/window.h"

using namespace tarvel;
using namespace tarvel::testing;

namespace {

// The words the tests search for, with the page that belongs to each.
const std::map<std::string, std::string> PAGES = {{"долоня", "dolonia.html"}, {"коса", "kosa.html"}};

QToolButton* anki_button(MainWindow& w) { return w.findChild<QToolButton*>("anki_btn"); }

// Reads the word field of the stored notes, in stored order. A note without that field throws.
std::vector<std::string> stored_words(FakeAnki& anki) {
    std::vector<std::string> words;
    for (const auto& note : anki.stored()) words.push_back(note.fields.at("単語"));
    return words;
}

// A loopback port nothing listens on, for an Anki to start on later.
int free_port() {
    // Starting a fake Anki and stopping it again yields a port number that was usable a moment
    // ago.
    FakeAnki probe;
    probe.start();
    const int port = probe.server.port;
    probe.stop();
    return port;
}

}  // namespace

// A test opens a window on a fake Anki, acts through the button, the shortcut or the dialog, and
// compares the status line with what the fake received. The home, the fake and the key store are
// made anew for each test.
class AnkiTest : public QObject, public WindowFixture {
    Q_OBJECT

    std::unique_ptr<FakeAnki> anki;
    // Shared with the windows that open_on() makes, so a test can read what the dialog stored.
    std::shared_ptr<MemoryKeyStore> keys;

    std::unique_ptr<MainWindow> open_on(const std::string& anki_url) {
        Conf extra = Conf::object();
        extra["anki_connect_url"] = anki_url;
        return open_window(extra, test_options(keys));
    }

    // The window has asked Anki about the result shown, and heard.
    [[nodiscard]] bool checked(MainWindow& w, AnkiState state) {
        // Waits up to 30 seconds for a shown result with the given state and no worker still
        // running. The last condition matters to the tests that count requests afterwards: a check
        // still under way could change the counts.
        return QTest::qWaitFor(
            [&] {
                return w.pane().shown() && w.pane().anki()->state_of(*w.pane().shown()) == state && !workers_running();
            },
            30000);
    }

private slots:
    void init() {
        open_home(PAGES);
        anki = std::make_unique<FakeAnki>();
        anki->start();
        keys = std::make_shared<MemoryKeyStore>();
    }

    // The order matters: the workers must end while the fake Anki, the services and the home they
    // may be using still exist. The test's window is a local variable and is already gone.
    void cleanup() {
        QVERIFY(workers_end());
        anki.reset();
        services.reset();
        home.reset();
    }

    // Follows the button through its states: disabled before a search, adding while the note is
    // absent, opening it once it is present, and adding again with Shift.
    void button_after_history_adds_then_opens_the_note() {
        auto w = open_on(anki->url());
        QToolButton* button = anki_button(*w);
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("＋Anki"));
        QVERIFY(!button->isEnabled());
        // Right after "履歴" in the search row.
        QLayout* row = w->findChild<QWidget*>("search_row")->layout();
        const int history = row->indexOf(w->findChild<QWidget*>("history_btn"));
        int next = history + 1;
        while (next < row->count() && !row->itemAt(next)->widget()) ++next;
        // The cast gives both sides the same type, which QCOMPARE needs.
        QCOMPARE(row->itemAt(next)->widget(), static_cast<QWidget*>(button));

        QVERIFY(search_and_wait(*w, QStringLiteral("долоня")));
        QVERIFY(checked(*w, AnkiState::Absent));
        // Kept to show below that the background check leaves the status line as the search set
        // it.
        const QString found = status_of(*w);
        QVERIFY(button->isEnabled());
        // Asked, Anki has no such deck yet: it has none of the notes. The
        // check makes nothing in Anki and says nothing.
        QCOMPARE(anki->count("deckNames"), 1u);
        QCOMPARE(anki->count("createDeck") + anki->count("addNote"), 0u);
        QCOMPARE(status_of(*w), found);

        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(status_of(*w), QStringLiteral("Anki に追加しました: долоня（デッキ tarvel-ja）"));
        QVERIFY(checked(*w, AnkiState::Present));
        QCOMPARE(button->text(), QStringLiteral("Anki にあり"));
        QCOMPARE(stored_words(*anki), std::vector<std::string>{"долоня"});
        const auto note = anki->stored().at(0);
        // The headword field has the dictionary's form, in capitals with the stress mark, while
        // the word field above has the word searched for.
        QCOMPARE(note.fields.at("見出し"), std::string("ДОЛО́НЯ"));
        QVERIFY(
            note.fields.at("例文").starts_with("<div class=\"ex\"><i>Баба Тимчиха закрила лице долонями</i><br>訳:"));

        // Now a click opens the note in Anki's browser.
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(anki->browsed.size(), std::size_t(1));
        // The browser is asked for the note by its id, not by its word.
        QCOMPARE(anki->browsed.at(0), "nid:" + std::to_string(note.id));
        QCOMPARE(anki->count("addNote"), 1u);

        // Shift+click adds another all the same.
        QVERIFY(workers_end());
        QTest::mouseClick(button, Qt::LeftButton, Qt::ShiftModifier);
        QTRY_COMPARE(anki->stored().size(), std::size_t(2));
        // Anki would refuse a second note of the same word, so the request has to allow duplicates
        // explicitly.
        QCOMPARE(anki->calls("addNote").back().at("params").at("note").at("options").at("allowDuplicate"), true);
    }

    // One search gives four articles and so four notes, told apart by superscript numbers. One key
    // press adds them all, and the status line names them together.
    void shortcut_adds_every_homonym() {
        auto w = open_on(anki->url());
        QVERIFY(search_and_wait(*w, QStringLiteral("коса")));
        QVERIFY(checked(*w, AnkiState::Absent));
        QTest::keyClick(entry(*w), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(status_of(*w),
                     QStringLiteral("Anki に追加しました: коса¹、коса²、коса³、коса⁴（デッキ tarvel-ja）"));
        QCOMPARE(stored_words(*anki), (std::vector<std::string>{"коса¹", "коса²", "коса³", "коса⁴"}));
        QVERIFY(checked(*w, AnkiState::Present));
        // A shortcut on a result Anki has opens it, all four notes.
        QTest::keyClick(entry(*w), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(anki->browsed.size(), std::size_t(1));
        // Three commas separate four ids in a single query.
        QCOMPARE(std::count(anki->browsed[0].begin(), anki->browsed[0].end(), ','), 3);
    }

    void a_note_anki_has_is_known_before_the_click() {
        {
            // Adds the note directly through AnkiLink, from a result built by hand and without a
            // library, as if it had been in Anki before the window opened.
            AnkiTarget target;
            target.url = anki->url();
            SearchResult made;
            made.outcome = SearchOutcome::Found;
            made.articles.push_back(Article{"ДОЛО́НЯ", ", і, ж.", {}, {}, {}});
            made.rows = {{RowKind::Head, {{SpanKind::Head, "ДОЛО́НЯ"}}, {}}};
            AnkiLink(target, nullptr).add(notes_of(made, "долоня"), Duplicates::Refuse);
        }
        // Clears the requests made while adding, so that the count of findNotes below covers the
        // window's check alone.
        anki->forget_requests();
        auto w = open_on(anki->url());
        QVERIFY(search_and_wait(*w, QStringLiteral("долоня")));
        QVERIFY(checked(*w, AnkiState::Present));
        QCOMPARE(anki_button(*w)->text(), QStringLiteral("Anki にあり"));
        const auto finds = anki->calls("findNotes");
        QCOMPARE(finds.size(), std::size_t(1));
        // The search is limited to the deck and note type of the settings, so the same word in
        // another deck would not count as present.
        QCOMPARE(finds[0].at("params").at("query"), "\"deck:tarvel-ja\" \"note:tarvel-ja\" \"単語:долоня\"");
        QVERIFY(anki->browsed.empty());
    }

    // The background check fails silently; only a request by the reader brings the message. The
    // note then waits, and is delivered by the check that follows a later search.
    void closed_anki_says_nothing_until_asked_then_the_note_waits() {
        const int port = free_port();
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
        auto w = open_on(url);
        QVERIFY(search_and_wait(*w, QStringLiteral("долоня")));
        // The check has to be over before the status is read, or a message that comes late would
        // be missed.
        QVERIFY(workers_end());
        const QString found = status_of(*w);
        QVERIFY2(!found.contains(QStringLiteral("Anki")), qPrintable(found));
        QCOMPARE(anki_button(*w)->text(), QStringLiteral("＋Anki"));

        // The shortcut is the reader's request, so now the window says that Anki is closed and
        // that one note waits.
        QTest::keyClick(entry(*w), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(status_of(*w), QStringLiteral("Anki が起動していません。起動したら送ります（未送信 1 件）"));
        QVERIFY(workers_end());
        // The count follows the statuses while it is not zero.
        QVERIFY(search_and_wait(*w, QStringLiteral("коса")));
        QVERIFY2(status_of(*w).endsWith(QStringLiteral(" — Anki 未送信 1 件")), qPrintable(status_of(*w)));
        QVERIFY(workers_end());

        // Anki starts: the next result's check delivers the note first.
        FakeAnki later;
        // Must be the port in the window's address, which was fixed when the window opened.
        later.start_on(port);
        QVERIFY(search_and_wait(*w, QStringLiteral("долоня")));
        // No click came before this: the search alone led to the delivery.
        QTRY_COMPARE(stored_words(later), std::vector<std::string>{"долоня"});
        QTRY_COMPARE(status_of(*w), QStringLiteral("Anki に追加しました: долоня（デッキ tarvel-ja）"));
        QVERIFY(checked(*w, AnkiState::Present));
        QCOMPARE(w->pane().anki()->waiting(), std::int64_t(0));
        QVERIFY(workers_end());
    }

    // A note that could not be sent is left in the library at its default path. The window opened
    // next finds it there and sends it without a search or a click.
    void waiting_notes_go_when_the_window_starts() {
        make_data_dir();
        {
            AnkiTarget closed;
            // The test counts on nothing answering at port 1, and checks below that the outcome
            // was unreachable.
            closed.url = "http://127.0.0.1:1/";
            auto library = std::make_shared<Library>(Library::default_path());
            SearchResult made;
            made.outcome = SearchOutcome::Found;
            made.articles.push_back(Article{"РУ́КА", ", и, ж.", {}, {}, {}});
            made.rows = {{RowKind::Head, {{SpanKind::Head, "РУ́КА"}}, {}}};
            AnkiOutcome outcome = AnkiLink(closed, library).add(notes_of(made, "рука"), Duplicates::Refuse);
            QVERIFY(outcome.unreachable);
        }
        auto w = open_on(anki->url());
        QTRY_COMPARE(stored_words(*anki), std::vector<std::string>{"рука"});
        QTRY_COMPARE(status_of(*w), QStringLiteral("Anki に追加しました: рука（デッキ tarvel-ja）"));
    }

    // Here Anki answers but refuses the note. Its own message is shown, and the note is kept to
    // wait, as the count of one in the status says.
    void ankis_error_is_said_and_logged() {
        anki->add_error = "collection is not available";
        auto w = open_on(anki->url());
        QVERIFY(search_and_wait(*w, QStringLiteral("долоня")));
        QVERIFY(checked(*w, AnkiState::Absent));
        anki_button(*w)->click();
        QTRY_COMPARE(status_of(*w), QStringLiteral("Anki のエラー: collection is not available（未送信 1 件）"));
        // A missing log reads as an empty string, so the check below fails with a message instead
        // of an exception.
        const std::string log = home->read("tarvel_ja_error.log").value_or("");
        QVERIFY2(log.find("AnkiConnect addNote: collection is not available — {") != std::string::npos, log.c_str());
    }

    // Goes through the whole path: the menu opens the dialog, a bad address is refused, good
    // values are saved, and the next note uses them.
    void settings_dialog_from_the_menu() {
        anki->decks.push_back("Українська");
        auto w = open_on(anki->url());
        QMenu* menu = anki_button(*w)->menu();
        QVERIFY(menu);
        QAction* open = menu->findChild<QAction*>("anki_settings_action");
        QVERIFY(open);
        QCOMPARE(open->text(), QStringLiteral("Anki 設定…"));
        open->trigger();
        auto* dialog = w->findChild<AnkiDialog*>("anki_dialog");
        QVERIFY(dialog && dialog->isVisible());
        auto* deck = dialog->findChild<QComboBox*>("anki_deck");
        QCOMPARE(deck->currentText(), QStringLiteral("tarvel-ja"));
        // The list is Anki's decks, once it has answered.
        QTRY_COMPARE(deck->count(), 3);
        QCOMPARE(deck->itemText(1), QStringLiteral("Українська"));
        QCOMPARE(dialog->findChild<QLineEdit*>("anki_url")->text(), QString::fromStdString(anki->url()));

        // An address that is not http is refused, the dialog stays.
        dialog->findChild<QLineEdit*>("anki_url")->setText(QStringLiteral("127.0.0.1:8765"));
        dialog->findChild<QPushButton*>("anki_save")->click();
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->findChild<QLabel*>("anki_note")->text().contains(QStringLiteral("http://")));

        dialog->findChild<QLineEdit*>("anki_url")->setText(QString::fromStdString(anki->url()));
        deck->setCurrentText(QStringLiteral("Українська"));
        dialog->findChild<QComboBox*>("anki_note_type")->setCurrentText(QStringLiteral("Слова"));
        // The spaces around the key are there on purpose: the key store must receive "k-7" without
        // them.
        dialog->findChild<QLineEdit*>("anki_key")->setText(QStringLiteral(" k-7 "));
        dialog->findChild<QPushButton*>("anki_save")->click();
        // Waits for the dialog object itself to go, not just for it to be hidden.
        QTRY_VERIFY(!w->findChild<AnkiDialog*>("anki_dialog"));

        // The members in the settings file, the key in the key store only.
        const Settings saved = load_settings(home->settings_path());
        QCOMPARE(saved.anki_deck, std::string("Українська"));
        QCOMPARE(saved.anki_note_type, std::string("Слова"));
        QVERIFY(!saved.record.contains("anki_connect_key"));
        // Retried, since the key may reach the store a little after the dialog has closed.
        QTRY_COMPARE(keys->entries[ANKI_KEY_ACCOUNT], std::string("k-7"));

        // And the next add goes there, with the key.
        anki->key = "k-7";
        QVERIFY(search_and_wait(*w, QStringLiteral("долоня")));
        QVERIFY(checked(*w, AnkiState::Absent));
        anki_button(*w)->click();
        QTRY_COMPARE(status_of(*w), QStringLiteral("Anki に追加しました: долоня（デッキ Українська）"));
        QCOMPARE(anki->stored().at(0).model, std::string("Слова"));
        // The key stands at the top level of the request, beside "params" and not inside it.
        QCOMPARE(anki->calls("addNote").at(0).at("key"), "k-7");
    }

    // The dialog opens even when Anki cannot be reached, and tells the reader so in its note line
    // once the attempt has failed.
    void a_dialog_without_anki_says_so() {
        auto w = open_on("http://127.0.0.1:1/");
        w->open_anki_settings();
        auto* dialog = w->findChild<AnkiDialog*>("anki_dialog");
        QVERIFY(dialog);
        QTRY_COMPARE(dialog->findChild<QLabel*>("anki_note")->text(), QStringLiteral("Anki が起動していません"));
        dialog->reject();
    }
};

// The class with Q_OBJECT is declared in a source file, not in a header, so the moc output has to
// be included after it.
TARVEL_UI_TEST(AnkiTest, "anki")
#include "anki_test.moc"
