// Hearing a word in the window: ▶ after the transcription, Alt+P, a table's
// form with Alt+click or "発音", an example with "例文を読み上げ", and a
// desktop without sound. A stand-in voice records what would be heard.
#include <QMenu>
#include <QtTest>

#include "fixture.h"
#include "suite.h"
#include "ui/speech_parts.h"

using namespace tarvel;
using namespace tarvel::testing;

namespace {

// Runs a real window on a served page for "долоня" and compares what reaches the voice with the
// mnemonics expected for it. Each test gets a fresh home and voice from init(), and
// open_on_dolonia() hands the voice to a window and leaves it with the search done. The test then
// acts by key, click or context menu, calls heard(n) for the number of utterances, and compares
// said() as a whole. The last test passes no voice, so the program's own speech output runs
// instead.
const std::map<std::string, std::string> SOUND_PAGES = {{"долоня", "dolonia.html"}};

QTextEdit* sound_txt_of(MainWindow& w) { return w.findChild<QTextEdit*>("txt"); }

void click_view(MainWindow& w, const QString& text, Qt::KeyboardModifiers mods) {
    QTest::mouseClick(sound_txt_of(w)->viewport(), Qt::LeftButton, mods, point_over(sound_txt_of(w), text, 0));
}

// The action named `name` of the view's context menu at `text`, triggered;
// whether the menu had it.
bool choose_in_menu(MainWindow& w, const QString& text, const QString& name) {
    // The menu is owned here, so the action is triggered while its menu still exists; both are
    // gone on return.
    std::unique_ptr<QMenu> menu(w.pane().speech()->menu_at(point_over(sound_txt_of(w), text, 1)));
    for (QAction* action : menu->actions()) {
        if (action->text() != name) continue;
        action->trigger();
        return true;
    }
    return false;
}

}  // namespace

class SoundTest : public QObject, public WindowFixture {
    Q_OBJECT

    std::shared_ptr<RecordingVoice> voice;

    // A null result stands for a window not exposed or a search not finished. QVERIFY returns from
    // the function it stands in without a value, so it can't be used here; callers do QVERIFY(w)
    // before anything else.
    std::unique_ptr<MainWindow> open_on_dolonia(std::shared_ptr<SpeechOutput> with) {
        WindowOptions options = test_options();
        options.voice = std::move(with);
        auto w = open_window(Conf::object(), std::move(options));
        if (!QTest::qWaitForWindowExposed(w.get()) || !search_and_wait(*w, QStringLiteral("долоня"))) return nullptr;
        return w;
    }

    [[nodiscard]] bool heard(int count) { return voice->heard(count); }

private slots:
    void initTestCase() {
        // No sound server to be found, whatever the desktop running the tests has.
        qputenv("PULSE_SERVER", "unix:/nonexistent/tarvel-test-pulse");
    }

    // The voice is made anew for each test, so its counts and said() start empty: heard(1) means
    // the first sound of that test.
    void init() {
        open_home(SOUND_PAGES);
        voice = std::make_shared<RecordingVoice>();
    }

    void cleanup() { QVERIFY(close_home()); }

    void button_after_the_transcription_data() {
        QTest::addColumn<bool>("present");
        QTest::newRow("with the speech library") << true;
        QTest::newRow("without it") << false;
    }

    void button_after_the_transcription() {
        QFETCH(bool, present);
        // Set before the search, since the article is laid out with or without the button as the
        // search shows it.
        voice->present = present;
        auto w = open_on_dolonia(voice);
        QVERIFY(w);
        QCOMPARE(view_text(*w).contains(QStringLiteral("[dɔˈlɔnʲɑ] ▶")), present);
        // With no library the line above would also hold if the button stood elsewhere; this one
        // rules it out of the entire view.
        QCOMPARE(view_text(*w).contains(QStringLiteral("▶")), present);
        if (!present) return;
        // The pointer is a hand over it, as over a link.
        QWidget* page = sound_txt_of(*w)->viewport();
        const QPoint at = point_over(sound_txt_of(*w), QStringLiteral("▶"), 0);
        // A move with no button held, sent straight to the viewport, so the result doesn't depend
        // on where the real pointer is.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), page->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(page, &move);
        QCOMPARE(page->cursor().shape(), Qt::PointingHandCursor);
    }

    void the_headword_is_said_with_its_stress_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Alt+P") << "key";
        QTest::newRow("▶") << "button";
    }

    void the_headword_is_said_with_its_stress() {
        QFETCH(QString, how);
        auto w = open_on_dolonia(voice);
        QVERIFY(w);
        if (how == "key") QTest::keyClick(entry(*w), Qt::Key_P, Qt::AltModifier);
        if (how == "button") click_view(*w, QStringLiteral("▶"), Qt::NoModifier);
        QVERIFY(heard(1));
        // One utterance exactly, in the headword's capitals and with its U+0301, whichever way it
        // was asked for.
        QCOMPARE(voice->said(), std::vector<std::string>{mnemonics_of("ДОЛО\u0301НЯ")});
    }

    void a_table_form_is_said_with_alt() {
        auto w = open_on_dolonia(voice);
        QVERIFY(w);
        const QString form = QStringLiteral("доло\u0301нями");
        click_view(*w, form, Qt::NoModifier);
        // Silence can't be waited for, so a wrongly started sound gets 50 ms to show up before the
        // count is read.
        QTest::qWait(50);
        QCOMPARE(voice->played, 0);
        click_view(*w, form, Qt::AltModifier);
        QVERIFY(heard(1));
        QVERIFY(choose_in_menu(*w, form, QStringLiteral("発音")));
        QVERIFY(heard(2));
        // Round brackets make two equal elements: the Alt+click and the menu must say the same
        // form.
        QCOMPARE(voice->said(), std::vector<std::string>(2, mnemonics_of("доло\u0301нями")));
        QVERIFY(!choose_in_menu(*w, QStringLiteral("доло\u0301нями"), QStringLiteral("例文を読み上げ")));
    }

    void an_example_is_read_as_the_reader_stresses_it() {
        auto w = open_on_dolonia(voice);
        QVERIFY(w);
        // The two menu entries exclude each other: an example has no "発音", as a table's form has
        // no "例文を読み上げ".
        QVERIFY(!choose_in_menu(*w, QStringLiteral("Баба Тимчиха"), QStringLiteral("発音")));
        QVERIFY(choose_in_menu(*w, QStringLiteral("Баба Тимчиха"), QStringLiteral("例文を読み上げ")));
        QVERIFY(heard(1));
        QCOMPARE(voice->said(),
                 std::vector<std::string>{mnemonics_of("Баба Тимчиха закрила лице доло\u0301нями")});
        // Of the five words only the last, доло́нями, carries a mark in the text expected above;
        // the other four are the 4 of the message.
        QCOMPARE(status_of(*w), QStringLiteral("強勢不明の語 4 語は強勢なしで読み上げました"));
    }

    void without_a_sound_server_the_status_says_so() {
        // The program's own voice: espeak-ng, and a desktop with no sound.
        auto w = open_on_dolonia(nullptr);
        QVERIFY(w);
        QTest::keyClick(entry(*w), Qt::Key_P, Qt::AltModifier);
        // Just the start is compared, as the reason after the colon depends on the system. The
        // attempt may take up to 10 seconds.
        QVERIFY(QTest::qWaitFor([&] { return status_of(*w).startsWith(QStringLiteral("音声を出力できません: ")); },
                                10000));
        QVERIFY2(!status_of(*w).contains(QLatin1Char('\n')), qPrintable(status_of(*w)));
    }
};

// Registered during static initialisation, before main. The name has to be unique: emplace() keeps
// the first suite of a name and drops a later one.
TARVEL_UI_TEST(SoundTest, "sound")
#include "sound_test.moc"
