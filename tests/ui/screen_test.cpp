// Reading a screen area: the overlay's rectangle, what the text read opens,
// and the request from the command line and from another start.
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

#include "common/rendered_text.h"
#include "fixture.h"
#include "ocr/reader.h"
#include "screen_fixture.h"
#include "suite.h"
#include "ui/outside.h"
#include "ui/popup.h"
#include "ui/program.h"
#include "ui/screen_area.h"
#include "ui/screen_grab.h"
#include "ui/screen_reading.h"

using namespace tarvel;
using namespace tarvel::testing;

namespace {

// A fixed size for the tests that only calculate, so their numbers don't depend on the machine.
// Tests that open the overlay use shown_screen() instead.
const QRect SCREEN(0, 0, 1400, 900);

// The screen the overlay covers when shown full screen.
QRect shown_screen() { return QGuiApplication::primaryScreen()->geometry(); }

// Process id and counter together keep the names apart, between test runs at the same time and
// between programs within one run, so that no program answers for another.
QString test_name() {
    static int n = 0;
    return QStringLiteral("tarvel-ja-screen-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++n);
}

// A screen of `size` showing `picture` at `at`, on white.
QImage screen_with(const QImage& picture, QPoint at, QSize size = shown_screen().size()) {
    QImage screen(size, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so it is filled before anything is drawn. Drawing a
    // null picture adds nothing, which makes screen_with(QImage(), {}) a blank white screen.
    screen.fill(Qt::white);
    QPainter painter(&screen);
    painter.drawImage(at, picture);
    return screen;
}

// A grabber that hands over `screen` at once, as X11's does.
ScreenGrabber grabber_of(QImage screen) {
    // The picture is captured by value, so the grabber can be used again and again. `done` runs
    // before the call returns, so tests can ask for the picker right after start(). The failure
    // callback is left unused.
    return [screen](QObject&, std::function<void(ScreenShot)> done, std::function<void(const QString&)>) {
        done(ScreenShot{screen, QRect(QPoint(), screen.size())});
    };
}

void press(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    // sendEvent() delivers straight to the widget and returns when it has been handled, so no real
    // pointer is needed and the result can be checked on the next line.
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(at), w->mapToGlobal(QPointF(at)), button, button, {});
    QApplication::sendEvent(w, &e);
}
void move_to(QWidget* w, QPoint at) {
    // A move has no button that caused it, only buttons held down; with an empty last mask it
    // would not count as a drag.
    QMouseEvent e(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(w, &e);
}
void release(QWidget* w, QPoint at) {
    QMouseEvent e(QEvent::MouseButtonRelease, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, Qt::NoButton,
                  {});
    QApplication::sendEvent(w, &e);
}
void drag(QWidget* w, QPoint from, QPoint to) {
    press(w, from);
    // One stop halfway, as a real drag reports more than one position.
    move_to(w, (from + to) / 2);
    move_to(w, to);
    release(w, to);
}
void click(QWidget* w, QPoint at) {
    press(w, at);
    release(w, at);
}

// What the overlay told.
struct Picked {
    std::optional<QRect> area;
    // Counted and not just flagged, so a second cancel would be noticed.
    int cancels = 0;
};

// The callbacks keep a reference to `picked`, so it has to be declared before the picker in a test
// and outlive it. They are set before open(), so nothing the overlay tells can be missed.
std::unique_ptr<AreaPicker> open_picker(Picked& picked) {
    auto picker = std::make_unique<AreaPicker>(screen_with(QImage(), {}), shown_screen());
    picker->chosen = [&picked](const QRect& area) { picked.area = area; };
    picker->cancelled = [&picked] { ++picked.cancels; };
    picker->open();
    return picker;
}

// What the screen reader told.
struct Told {
    std::vector<std::string> words;
    std::vector<std::pair<QString, QString>> texts;
    std::vector<QString> said;
    int cancels = 0;
    // Any outcome makes this larger than zero, a cancel included, so a wait on it ends whichever
    // way the reading goes. Which outcome it was is for the test to check.
    int count() const { return static_cast<int>(words.size() + texts.size() + said.size()) + cancels; }
};

// The callbacks stand for, in this order: one word, a longer text with its title, a status message
// and a cancel. They write into `told` by reference; assigning an empty Told between readings
// clears it without breaking them.
ScreenReader::Target target_for(Told& told) {
    return {[&told](const std::string& word) { told.words.push_back(word); },
            [&told](const QString& text, const QString& title) { told.texts.emplace_back(text, title); },
            [&told](const QString& text) { told.said.push_back(text); }, [&told] { ++told.cancels; }};
}

QString nothing_read() { return QString::fromUtf8(ocr::NOTHING_READ_NOTE.data()); }

}  // namespace

class ScreenTest : public QObject, public WindowFixture {
    Q_OBJECT

    int quits = 0;
    QString name_;

    // Each program gets a fresh name, kept in name_ so that a test can address the same program as
    // a second start would.
    std::unique_ptr<Program> open_program(QImage screen) {
        name_ = test_name();
        return screen_program(*this, name_, quits, grabber_of(std::move(screen)));
    }

    // Reads the area of `screen` dragged from `from` to `to`; whether something was told in time.
    [[nodiscard]] static bool read_area(ScreenReader& reader, const Told& told, QPoint from, QPoint to) {
        // The test grabber answers at once, so a missing picker here is already a failure and not
        // a matter of waiting. Equal points mean a click. The wait is long because the text
        // recognition really runs.
        reader.start();
        if (reader.picker() == nullptr) return false;
        if (from == to) {
            click(reader.picker(), from);
        } else {
            drag(reader.picker(), from, to);
        }
        return QTest::qWaitFor([&] { return told.count() > 0; }, 30000);
    }

private slots:
    void init() {
        open_home({});
        quits = 0;
    }
    void cleanup() { QVERIFY(close_home()); }

    void click_box_is_centred_and_kept_on_the_screen_data() {
        QTest::addColumn<QPoint>("click");
        QTest::addColumn<QRect>("bounds");
        QTest::addColumn<QRect>("box");
        // The box is 600 by 120 around the click: 700 - 300 = 400 and 450 - 60 = 390. Near an edge
        // it is moved and not cut: 5 - 300 would be negative and becomes 0, and at the far corner
        // it ends up at 1400 - 600 = 800 and 900 - 120 = 780.
        QTest::newRow("middle") << QPoint(700, 450) << SCREEN << QRect(400, 390, 600, 120);
        QTest::newRow("top left corner") << QPoint(5, 5) << SCREEN << QRect(0, 0, 600, 120);
        QTest::newRow("bottom right corner") << QPoint(1399, 899) << SCREEN << QRect(800, 780, 600, 120);
        // The limits are those of the given screen, not zero: 1450 - 300 = 1150 lies on the screen
        // to the left, so the box starts at 1400.
        QTest::newRow("second screen") << QPoint(1450, 20) << QRect(1400, 0, 1024, 768) << QRect(1400, 0, 600, 120);
        QTest::newRow("screen narrower than the box")
            << QPoint(100, 100) << QRect(0, 0, 400, 300) << QRect(0, 40, 400, 120);
    }
    void click_box_is_centred_and_kept_on_the_screen() {
        QFETCH(QPoint, click);
        QFETCH(QRect, bounds);
        QFETCH(QRect, box);
        QCOMPARE(click_box(click, bounds), box);
    }

    void picture_area_follows_the_picture_scale_data() {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("same size") << QRect(10, 20, 30, 40) << SCREEN.size() << QRect(10, 20, 30, 40);
        QTest::newRow("twice as fine") << QRect(10, 20, 30, 40) << SCREEN.size() * 2 << QRect(20, 40, 60, 80);
        // The area reaches to 1500 and 1050, beyond the picture's 1400 by 900, so 100 by 50 pixels
        // are left of it.
        QTest::newRow("cut to the picture") << QRect(1300, 850, 200, 200) << SCREEN.size() << QRect(1300, 850, 100, 50);
    }
    void picture_area_follows_the_picture_scale() {
        QFETCH(QRect, area);
        QFETCH(QSize, picture);
        QFETCH(QRect, expected);
        QCOMPARE(picture_area(area, SCREEN.size(), picture), expected);
    }

    // The dragged rectangle, whichever way it was dragged, in the picture's pixels.
    void a_drag_chooses_its_rectangle() {
        Picked picked;
        auto picker = open_picker(picked);
        QCOMPARE(picker->cursor().shape(), Qt::CrossCursor);
        // Dragged up and to the left, so the start is the bottom right corner. The result has to
        // be turned round to a positive size, and a QRect made from two points includes both of
        // them.
        drag(picker.get(), QPoint(300, 200), QPoint(100, 150));
        QVERIFY(picked.area);
        QCOMPARE(*picked.area, QRect(QPoint(100, 150), QPoint(300, 200)));
        QVERIFY(!picker->isVisible());
        QCOMPARE(picked.cancels, 0);
    }

    // A click, or a drag shorter than a shaking hand's, takes the box around it.
    void a_click_takes_the_box_around_it() {
        Picked picked;
        auto picker = open_picker(picked);
        QCOMPARE(picker->geometry(), shown_screen());
        // Ten pixels from the right edge and the top, the box cannot be centred: it is pushed back
        // to end at the edge, at width - 600, and down to 0. The drag of two pixels by one counts
        // as a click.
        const int right = shown_screen().width() - 10;
        drag(picker.get(), QPoint(right, 10), QPoint(right + 2, 11));
        QVERIFY(picked.area);
        QCOMPARE(*picked.area, QRect(shown_screen().width() - 600, 0, 600, 120));
    }

    void escape_and_a_right_click_cancel() {
        for (const bool escape : {true, false}) {
            Picked picked;
            auto picker = open_picker(picked);
            // The drag is under way when the cancel comes, so there is a rectangle that could be
            // chosen by mistake.
            press(picker.get(), QPoint(100, 100));
            move_to(picker.get(), QPoint(400, 300));
            if (escape) {
                QTest::keyClick(picker.get(), Qt::Key_Escape);
            } else {
                // The right button goes down while the left one's drag has not been released yet.
                press(picker.get(), QPoint(400, 300), Qt::RightButton);
            }
            QCOMPARE(picked.cancels, 1);
            QVERIFY(!picked.area);
            QVERIFY(!picker->isVisible());
            // Nothing more once it has ended.
            release(picker.get(), QPoint(400, 300));
            QVERIFY(!picked.area);
        }
    }

    // The screen is dimmed but for the rectangle, which has a frame.
    void the_rectangle_shows_undimmed_in_a_frame() {
        Picked picked;
        auto picker = open_picker(picked);
        press(picker.get(), QPoint(100, 100));
        move_to(picker.get(), QPoint(500, 300));
        QCOMPARE(picker->marked(), QRect(QPoint(100, 100), QPoint(500, 300)));
        const QImage shown = picker->grab().toImage();
        // A point inside the rectangle still has the full white of the blank screen.
        QCOMPARE(QColor(shown.pixel(300, 200)), QColor(Qt::white));
        const QColor outside(shown.pixel(700, 500));
        QVERIFY2(outside.lightness() < 160, qPrintable(outside.name()));
        // The rectangle starts at 100, so 99 is the first pixel outside it: the frame is drawn
        // around the area and covers none of it. The colour is only tested for being clearly blue.
        const QColor frame(shown.pixel(99, 200));
        QVERIFY2(frame.blue() > 200 && frame.red() < 100, qPrintable(frame.name()));
    }

    void what_the_text_opens_data() {
        QTest::addColumn<QString>("cleaned");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("word");
        // Without a letter there is nothing to open, whether the text is empty or just marks. One
        // word is looked up in lower case, without the quotes, comma and dash around it, but with
        // its inner apostrophe. With two words the kind is Text, and `word` still holds the first.
        QTest::newRow("nothing") << QString() << int(ScreenText::Kind::Nothing) << QString();
        QTest::newRow("marks only") << QStringLiteral("| — .") << int(ScreenText::Kind::Nothing) << QString();
        QTest::newRow("one word") << QStringLiteral("Рука") << int(ScreenText::Kind::Word) << QStringLiteral("рука");
        QTest::newRow("one word in quotes")
            << QStringLiteral("«сім’я», —") << int(ScreenText::Kind::Word) << QStringLiteral("сім’я");
        QTest::newRow("two words") << QStringLiteral("Добрий день") << int(ScreenText::Kind::Text)
                                   << QStringLiteral("добрий");
    }
    void what_the_text_opens() {
        QFETCH(QString, cleaned);
        QFETCH(int, kind);
        QFETCH(QString, word);
        const ScreenText read = screen_text(cleaned.toStdString());
        QCOMPARE(int(read.kind), kind);
        QCOMPARE(QString::fromStdString(read.word), word);
        // Hour and minute always have two digits, so 9:05 is written 09:05.
        QCOMPARE(screen_text_title(QTime(9, 5)), QStringLiteral("画面 09:05"));
    }

    // Real Tesseract on text Qt drew: one word, a paragraph, nothing.
    void one_word_many_words_or_nothing() {
        const QImage word = rendered({"Вишня", 22});
        const QImage text = rendered({"Ґанок біля хати. Дівчина співає пісню.", 18});
        const QImage screen = screen_with(text, QPoint(100, 400));
        QImage both = screen;
        // `both` shares its pixels with `screen` until this first drawing, which gives it a copy
        // of its own. The painter is a temporary and is gone at the end of the line, so the
        // picture is complete when the grabber takes it.
        QPainter(&both).drawImage(QPoint(100, 100), word);

        Told told;
        // The program's word test says which of г and ґ a word has.
        auto known = [] {
            // `known` is a function that returns the word test, not the test itself. Just "ґанок"
            // passes, compared in lower case; the other words are refused and must still come out
            // as they were drawn.
            return ocr::KnownWord([](std::string_view w) { return QString::fromUtf8(w).toLower() == u"ґанок"; });
        };
        ScreenReader reader(target_for(told), grabber_of(both), known);
        // Ten pixels of white are left around the drawn word; the paragraph below is framed in the
        // same way.
        QVERIFY(read_area(reader, told, QPoint(90, 90), QPoint(100 + word.width(), 110 + word.height())));
        QCOMPARE(told.words, std::vector<std::string>{"вишня"});
        QVERIFY(!reader.busy());

        told = {};
        QVERIFY(read_area(reader, told, QPoint(90, 390), QPoint(110 + text.width(), 410 + text.height())));
        QCOMPARE(told.texts.size(), std::size_t(1));
        QCOMPARE(told.texts[0].first, QStringLiteral("Ґанок біля хати. Дівчина співає пісню."));
        QVERIFY(told.texts[0].second.startsWith(QStringLiteral("画面 ")));

        told = {};
        // The box of this click reaches from 240 to 360 in height and so ends above the paragraph,
        // which starts at 400.
        QVERIFY(read_area(reader, told, QPoint(700, 300), QPoint(700, 300)));
        QCOMPARE(told.said, std::vector<QString>{nothing_read()});
        QVERIFY(told.words.empty() && told.texts.empty());
    }

    // Without the Ukrainian data the status names the package.
    void missing_data_names_the_package() {
        QTemporaryDir empty;
        Told told;
        const QImage screen = screen_with(rendered({"Вишня", 22}), QPoint(100, 100));
        // The last argument is the folder of the language data, here an empty one, so the reading
        // fails for want of data although the word lies under the click.
        ScreenReader reader(target_for(told), grabber_of(screen), {}, empty.path().toStdString());
        QVERIFY(read_area(reader, told, QPoint(150, 120), QPoint(150, 120)));
        QCOMPARE(told.said.size(), std::size_t(1));
        QVERIFY2(told.said[0].contains(QStringLiteral("tesseract-ocr-ukr")), qPrintable(told.said[0]));
    }

    void the_command_line_asks_for_the_screen() {
        const StartArgs plain = parse_start_args({"--ocr"});
        QCOMPARE(int(plain.action), int(StartArgs::Action::Run));
        QCOMPARE(plain.request, (StartRequest{StartRequest::Kind::Screen, {}, StartRequest::Where::Popup}));
        const StartArgs saved = parse_start_args({"--ocr-save", "shot.png"});
        QCOMPARE(int(saved.request.kind), int(StartRequest::Kind::Screen));
        // A relative path is made absolute against the directory of the process that was given it.
        // The request may be handed to a program already running in another directory, where
        // "shot.png" would be a different file.
        QCOMPARE(saved.request.save_path, QDir::current().absoluteFilePath(QStringLiteral("shot.png")));
        // Refused are a word next to --ocr, a missing path, a path ending in .txt, and --ocr
        // together with --selection.
        for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
                 {"--ocr", "слово"}, {"--ocr-save"}, {"--ocr-save", "shot.txt"}, {"--ocr", "--selection"}}) {
            QCOMPARE(int(parse_start_args(wrong).action), int(StartArgs::Action::Usage));
        }
    }

    // A later start's --ocr-save reaches the running program, whose overlay
    // opens; a click saves the area, and a blank one says that nothing was read.
    void another_start_hands_over_the_screen_request() {
        auto program = open_program(screen_with(QImage(), {}));
        // It has to listen before the second start sends anything.
        QVERIFY(program->listen());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("area.png"));
        std::atomic<int> answer{-1};
        // The sending waits for an answer that this thread's event loop has to give, so doing it
        // here would block both sides. The qWaitFor() below keeps the loop running meanwhile, and
        // `answer` stays at -1 until the reply is in.
        std::thread second([&] {
            answer = static_cast<int>(SingleInstance(name_).send(
                StartRequest{StartRequest::Kind::Screen, {}, StartRequest::Where::Popup, path}));
        });
        QVERIFY(QTest::qWaitFor([&] { return answer >= 0; }, 10000));
        second.join();
        QCOMPARE(answer.load(), int(SingleInstance::Answer::Taken));
        // By the time the answer has arrived the overlay is already open, so there is no further
        // wait.
        AreaPicker* picker = program->screen_reader().picker();
        QVERIFY(picker != nullptr && picker->isVisible());
        click(picker, QPoint(400, 300));
        QVERIFY(QTest::qWaitFor([&] { return !program->screen_reader().busy(); }, 30000));
        // The picture has as many pixels as the screen, so the saved area is exactly the size of
        // the click box, without scaling. The file is complete once the reader is no longer busy.
        QCOMPARE(QImage(path).size(), CLICK_BOX);
        Popup* popup = program->existing_popup();
        QVERIFY(popup != nullptr && popup->isVisible());
        QCOMPARE(popup->findChild<QLabel*>("status")->text(), nothing_read());
    }

    // A program started for the screen alone ends when the overlay is cancelled.
    // The popup that goes as the overlay comes up ends nothing.
    void a_cancelled_start_ends_the_program() {
        auto program = open_program(screen_with(QImage(), {}));
        const StartRequest ocr = parse_start_args({"--ocr"}).request;
        program->start(ocr);
        // Asking for the screen alone opens no main window, so after the cancel nothing is left to
        // keep the program running.
        QVERIFY(program->existing_window() == nullptr);
        QTest::keyClick(program->screen_reader().picker(), Qt::Key_Escape);
        // `quit` only counts here, so the same program can go on after it has asked to end.
        QVERIFY(QTest::qWaitFor([&] { return quits == 1; }, 5000));

        program->handle(ocr);
        click(program->screen_reader().picker(), QPoint(100, 100));
        // The blank screen gives no text, but the popup opens to say so, and from then on the
        // program has something on show.
        QVERIFY(QTest::qWaitFor([&] { return program->existing_popup() && program->existing_popup()->isVisible(); },
                                30000));
        program->handle(ocr);
        program->existing_popup()->close_popup();
        // Gives a quit that was queued by the closing popup time to arrive; without the wait the
        // count could still be 1 by chance.
        QTest::qWait(50);
        QCOMPARE(quits, 1);
        // With the popup gone and the overlay cancelled, nothing is left open again, so this
        // cancel does end the program.
        QTest::keyClick(program->screen_reader().picker(), Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return quits == 2; }, 5000));
    }

    // "画面から" and Control+Shift+O open the overlay; a text of several
    // words goes where the program sends texts.
    void the_window_reads_the_screen() {
        const QImage text = rendered({"Добрий день", 22});
        auto program = open_program(screen_with(text, QPoint(200, 200)));
        std::vector<std::pair<QString, QString>> opened;
        // Replaces the place where the program sends longer texts, so the test sees text and title
        // without opening anything.
        program->open_text = [&](const QString& t, const QString& title) { opened.emplace_back(t, title); };
        program->start({});
        MainWindow& w = program->window();
        QTest::mouseClick(w.findChild<QPushButton*>("screen_btn"), Qt::LeftButton);
        QVERIFY(program->screen_reader().picker() != nullptr);
        QTest::keyClick(program->screen_reader().picker(), Qt::Key_Escape);
        QVERIFY(program->screen_reader().picker() == nullptr);
        // The same cancel that ended a start for the screen alone ends nothing here, since the
        // main window is open.
        QCOMPARE(quits, 0);

        w.activateWindow();
        // A shortcut is tied to the active window, so the key is pressed only once the window
        // really is active.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        AreaPicker* picker = program->screen_reader().picker();
        QVERIFY(picker != nullptr);
        // The picture was drawn at 200, 200, so this frame leaves ten pixels around it on each
        // side.
        drag(picker, QPoint(190, 190), QPoint(210 + text.width(), 210 + text.height()));
        QVERIFY(QTest::qWaitFor([&] { return !opened.empty(); }, 30000));
        QCOMPARE(opened[0].first, QStringLiteral("Добрий день"));
    }
};

TARVEL_UI_TEST(ScreenTest, "screen")

#include "screen_test.moc"
