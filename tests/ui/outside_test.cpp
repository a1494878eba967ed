// Look-ups from outside the window: the command line, one window per user
// over a local socket, the selection and the watched clipboard, and the
// suggestions' links in the status line.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>

#include "app/selection.h"
#include "common/tiny_dictionary.h"
#include "fixture.h"
#include "suite.h"
#include "text/files.h"
#include "ui/outside.h"
#include "ui/status_line.h"
#include "ui/window.h"

using namespace tarvel;
using namespace tarvel::testing;

namespace {

// Checks the ways a look-up can reach the window from elsewhere. Argument parsing and link
// handling are tested on plain values. The socket tests keep a listener on the test's own thread
// and put the client on another, because the listener answers only while this thread's event loop
// runs. The window tests use the fixture's home and fake services, made anew for each test, and
// count the site's requests to tell a search from a refusal. The last two tests start the built
// program as separate processes with an environment of their own.
const std::map<std::string, std::string> OUTSIDE_PAGES = {{"ліса", "lisa.html"}};


// A socket name of this test's own, never a real window's.
QString test_name() {
    // The counter outlives the call and the process id keeps parallel test runs apart: process
    // 4711 gets names ending in 4711-1, then 4711-2.
    static int n = 0;
    return QStringLiteral("tarvel-ja-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++n);
}

// Hands `request` over from another thread, as a second start would from
// another process; the listening side answers on this thread's event loop.
class HandOver {
public:
    // `name` and `request` are copied into the thread, which may outlive the constructor's
    // arguments. `handed` is stored before `done`, so whoever sees `done` set can read the final
    // answer.
    HandOver(const QString& name, StartRequest request)
        : thread_([this, name, request] { handed = SingleInstance(name).hand_over(request); done = true; }) {}
    // A failed check returns from the test early, and destroying a thread that is still joinable
    // would end the whole process. The join blocks this thread's event loop, so tests wait for
    // `done` first.
    ~HandOver() { thread_.join(); }
    std::atomic<bool> handed{false};
    std::atomic<bool> done{false};

private:
    // Declared last, so both flags are initialised before the thread starts writing to them.
    std::thread thread_;
};

// A socket file with no one behind it, as a window that was killed leaves.
void leave_stale_socket(const QString& name) {
    // The test depends on a bare name given to SingleInstance leading to this same folder;
    // elsewhere, the leftover file would play no part in it.
    const std::string path = QDir(QDir::tempPath()).filePath(name).toStdString();
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroed first, so what follows the path in the address is zero. A path too long for
    // `sun_path` would be cut by snprintf, and the existence check at the end would then fail.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    // bind alone creates the file. There is no listen, so a connection to it is refused, and close
    // leaves the file in place.
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
    ::close(fd);
    // A failed check in this helper marks the test as failed but returns only from the helper.
    QVERIFY(QFile::exists(QString::fromStdString(path)));
}

}  // namespace

// Qt Test runs each private slot as a test, with `init` before it and `cleanup` after it. The
// windows are locals of the tests, so they are gone before `cleanup` takes the services and the
// home away.
class OutsideTest : public QObject, public WindowFixture {
    Q_OBJECT

    std::unique_ptr<MainWindow> open_window(Conf extra = Conf::object()) {
        // No word forms: these searches never need them.
        Conf conf = {{"hunspell_dir", home->path("no-dictionary")}};
        // Laid over the default, so a test that passes its own `hunspell_dir` replaces the missing
        // folder.
        for (const auto& [k, v] : extra.items()) conf[k] = v;
        // The qualified name is needed: this method hides the fixture's method of the same name
        // and would otherwise call itself.
        return WindowFixture::open_window(conf);
    }

private slots:
    // The site has a page for one word only, which is enough for the searches here that must
    // succeed.
    void init() { open_home(OUTSIDE_PAGES); }
    void cleanup() {
        services.reset();
        home.reset();
    }

    // Runs each argument list through the parser and compares both the action and the request it
    // built.
    void start_args() {
        using A = StartArgs::Action;
        using K = StartRequest::Kind;
        struct Case {
            std::vector<std::string> args;
            A action;
            StartRequest request;
        };
        // Usage rows also state the request parsed so far. With two words the later one stands, so
        // "рука", "нога" gives a usage error holding "нога". `--popup` by itself is an error too,
        // since it names neither a word nor the selection.
        const Case cases[] = {
            {{}, A::Run, {K::Show, {}}},
            {{"рука"}, A::Run, {K::Word, QStringLiteral("рука")}},
            {{" рука "}, A::Run, {K::Word, QStringLiteral("рука")}},
            {{"--selection"}, A::Run, {K::Selection, {}}},
            {{"--", "-рука"}, A::Run, {K::Word, QStringLiteral("-рука")}},
            {{"--help"}, A::Help, {}},
            {{"рука", "-h"}, A::Help, {}},
            {{"--version"}, A::Version, {}},
            {{"рука", "нога"}, A::Usage, {K::Word, QStringLiteral("нога")}},
            {{"рука", "--selection"}, A::Usage, {K::Selection, {}}},
            {{"--bogus"}, A::Usage, {}},
            {{"--popup", "рука"}, A::Run, {K::Word, QStringLiteral("рука"), StartRequest::Where::Popup}},
            {{"--selection", "--popup"}, A::Run, {K::Selection, {}, StartRequest::Where::Popup}},
            {{"--popup"}, A::Usage, {K::Show, {}, StartRequest::Where::Popup}},
        };
        for (const Case& c : cases) {
            StartArgs got = parse_start_args(c.args);
            QCOMPARE(got.action, c.action);
            // The empty requests in the help and version rows are only fillers, so they are not
            // compared.
            if (c.action != A::Help && c.action != A::Version) QVERIFY(got.request == c.request);
        }
    }

    // One listener takes three requests in turn, one of each kind, and each must arrive equal to
    // what was sent.
    void second_start_hands_its_word_to_the_first() {
        const QString name = test_name();
        SingleInstance first(name);
        std::vector<StartRequest> received;
        QVERIFY(first.listen([&](const StartRequest& r) { received.push_back(r); }));

        // A live window keeps its name.
        QVERIFY(!SingleInstance(name).listen([](const StartRequest&) {}));

        for (const StartRequest& request :
             {StartRequest{StartRequest::Kind::Word, QStringLiteral("рукою")},
              StartRequest{StartRequest::Kind::Selection, {}}, StartRequest{StartRequest::Kind::Show, {}}}) {
            HandOver second(name, request);
            // The wait must run the event loop, since the listener on this thread has to answer
            // before the other thread can finish. A plain sleep would hold up both sides.
            QTRY_VERIFY_WITH_TIMEOUT(second.done, 10000);
            QVERIFY(second.handed);
            QVERIFY(!received.empty());
            // The request is already here once the sender has its answer, so no further wait is
            // needed.
            QVERIFY(received.back() == request);
        }
        // Exactly the three sent: the second listener's failed attempt on the same name did not
        // reach the callback as a request.
        QCOMPARE(received.size(), std::size_t{3});
    }

    // A leftover socket file must neither swallow a request nor keep a new window from listening
    // under that name.
    void stale_socket_is_taken_over() {
        const QString name = test_name();
        leave_stale_socket(name);
        // No one answers: the start does not hand over and opens its own window.
        QVERIFY(!SingleInstance(name).hand_over({StartRequest::Kind::Word, QStringLiteral("рука")}));
        // Listening has to succeed although the file is still there from the failed hand-over.
        SingleInstance first(name);
        std::vector<StartRequest> received;
        QVERIFY(first.listen([&](const StartRequest& r) { received.push_back(r); }));
        HandOver second(name, {StartRequest::Kind::Word, QStringLiteral("рука")});
        QTRY_VERIFY_WITH_TIMEOUT(second.done, 10000);
        QVERIFY(second.handed);
        // Only the second hand-over arrives; the one tried before anyone listened was not kept for
        // later.
        QCOMPARE(received.size(), std::size_t{1});
    }

    void handed_word_is_searched_in_the_window() {
        auto w = open_window();
        const QString name = test_name();
        SingleInstance first(name);
        // The callback runs the request on this thread, which is also the window's, so the entry
        // already holds the word once the sender is done. Only the search itself needs a wait.
        QVERIFY(first.listen([&](const StartRequest& r) { handle_request(*w, r); }));
        HandOver second(name, {StartRequest::Kind::Word, QStringLiteral("ліса")});
        QTRY_VERIFY_WITH_TIMEOUT(second.done, 10000);
        QVERIFY(second.handed);
        QCOMPARE(entry(*w)->text(), QStringLiteral("ліса"));
        QVERIFY(wait_idle(*w));
        QCOMPARE(status_of(*w), QStringLiteral("「ліса」完了（Google翻訳（無料））"));
    }

    // Quotes, comma, spaces, stress mark and capital all go: " «Лі́са», " is searched as "ліса".
    void selection_is_cleaned_and_searched() {
        auto w = open_window();
        QGuiApplication::clipboard()->setText(QStringLiteral(" «Лі́са», "));
        // Not every platform has a separate selection. Where there is one, it gets the same text,
        // so the result does not depend on which of the two is read.
        if (QGuiApplication::clipboard()->supportsSelection()) {
            QGuiApplication::clipboard()->setText(QStringLiteral(" «Лі́са», "), QClipboard::Selection);
        }
        handle_request(*w, {StartRequest::Kind::Selection, {}});
        QCOMPARE(entry(*w)->text(), QStringLiteral("ліса"));
        QVERIFY(wait_idle(*w));
        QCOMPARE(services->site.request_count(), 1);

        // Latin letters, an overlong run of 200 letters and an empty text: none holds a word to
        // search.
        for (QString text : {QStringLiteral("hand"), QString(200, QLatin1Char('a')), QString()}) {
            QGuiApplication::clipboard()->setText(text);
            if (QGuiApplication::clipboard()->supportsSelection()) {
                QGuiApplication::clipboard()->setText(text, QClipboard::Selection);
            }
            handle_request(*w, {StartRequest::Kind::Selection, {}});
            QCOMPARE(status_of(*w), QStringLiteral("選択範囲に単語がありません"));
        }
        // Still the one request from the first part, so the three refused texts never reached the
        // site.
        QCOMPARE(services->site.request_count(), 1);
    }

    void watched_clipboard_searches_single_words() {
        auto w = open_window({{"watch_clipboard", true}});
        // Declared after the window it refers to, so it is destroyed first.
        ClipboardWatcher watcher(*w);
        QVERIFY(w->findChild<QCheckBox*>("watch_clipboard")->isChecked());

        QGuiApplication::clipboard()->setText(QStringLiteral("ліса."));
        // The watcher reacts through the event loop, so the entry is polled rather than read once.
        // The full stop after the word is dropped.
        QTRY_COMPARE(entry(*w)->text(), QStringLiteral("ліса"));
        QVERIFY(wait_idle(*w));
        QCOMPARE(services->site.request_count(), 1);

        // A phrase or Latin text is not a word to look up.
        for (QString text : {QStringLiteral("ліса та поле"), QStringLiteral("forest")}) {
            QGuiApplication::clipboard()->setText(text);
            QCoreApplication::processEvents();
        }
        QCOMPARE(services->site.request_count(), 1);

        // Off: copies are left alone, and the choice is kept at once.
        w->findChild<QCheckBox*>("watch_clipboard")->setChecked(false);
        // The settings file changes with the checkbox itself; the test never calls
        // `save_settings`.
        QVERIFY(home->settings().find("\"watch_clipboard\": false") != std::string::npos);
        QGuiApplication::clipboard()->setText(QStringLiteral("рука"));
        QCoreApplication::processEvents();
        QCOMPARE(entry(*w)->text(), QStringLiteral("ліса"));
        QCOMPARE(services->site.request_count(), 1);
    }

    void watching_is_off_by_default() {
        auto w = open_window();
        QVERIFY(!w->findChild<QCheckBox*>("watch_clipboard")->isChecked());
        QVERIFY(!w->watching_clipboard());
    }

    void suggestions_are_links_that_search() {
        // The links come from the suggestions themselves, never from the text.
        SearchStatus status;
        // Filled in by hand, so the markup can be checked without a search.
        status.kind = StatusKind::NotFound;
        status.word = "лса";
        status.suggestions = {"ліса", "ліс"};
        // The angle brackets are there to show that notes are escaped and cannot become markup.
        status.notes = {"履歴<注>"};
        const QString html = status_html(status);
        QVERIFY2(html.contains(QStringLiteral("もしかして: <a href=\"search:")), qPrintable(html));
        // One link for each of the two suggestions.
        QCOMPARE(html.count(QStringLiteral("<a href")), 2);
        QVERIFY2(html.endsWith(QStringLiteral(" — 履歴&lt;注&gt;")), qPrintable(html));
        QVERIFY(html.contains(QStringLiteral(">ліс</a>")));
        // The link carries the word as percent-encoded UTF-8, two bytes a letter: D0 BB is л, D1
        // 96 is і, D1 81 is с and D0 B0 is а.
        QCOMPARE(suggestion_of_link(QStringLiteral("search:%D0%BB%D1%96%D1%81%D0%B0")),
                 std::optional<std::string>("ліса"));
        // A link without the search prefix gives no word at all, so it cannot start a look-up.
        QCOMPARE(suggestion_of_link(QStringLiteral("https://example.com")), std::optional<std::string>());

        auto w = open_window();
        QLabel* label = w->findChild<QLabel*>("status");
        // Emits the label's signal by name, as a click on the link would. It returns false if the
        // label has no such signal.
        QVERIFY(QMetaObject::invokeMethod(label, "linkActivated",
                                          Q_ARG(QString, QStringLiteral("search:%D0%BB%D1%96%D1%81%D0%B0"))));
        QCOMPARE(entry(*w)->text(), QStringLiteral("ліса"));
        QVERIFY(wait_idle(*w));
        // The status of a finished search is shown as plain text again, so nothing in it is read
        // as markup.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(status_of(*w), QStringLiteral("「ліса」完了（Google翻訳（無料））"));
    }

    void not_found_search_links_its_suggestions() {
        // Declared before the window, so the dictionary folder outlives it.
        TempDir dictionary;
        write_tiny_dictionary(dictionary);
        // Replaces the missing dictionary folder, since suggestions for the misspelt word need a
        // word list.
        auto w = open_window({{"hunspell_dir", dictionary.path.string()}});
        entry(*w)->setText(QStringLiteral("пролітаті"));
        w->run_search();
        QVERIFY(wait_idle(*w));
        QLabel* label = w->findChild<QLabel*>("status");
        QCOMPARE(label->textFormat(), Qt::RichText);
        QVERIFY2(status_of(*w).contains(QStringLiteral("もしかして: <a href=\"search:")), qPrintable(status_of(*w)));
        // Only the misspelt word was asked for; offering the suggestion costs no request.
        QCOMPARE(services->site.request_count(), 1);
        QCOMPARE(w->pane().shown()->suggestions, std::vector<std::string>{"пролітати"});
    }

    // The program itself: help and version without any display.
    void binary_answers_help_and_version_without_a_display() {
        for (const QString& arg : {QStringLiteral("--help"), QStringLiteral("--version")}) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // The platform variable goes as well: a test run with it set to offscreen would
            // otherwise hide a need for a display.
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
                env.remove(QString::fromLatin1(name));
            }
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(TARVEL_UI_BIN), {arg});
            QVERIFY(p.waitForFinished(30000));
            // Checked before the exit code, which means nothing after a crash.
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QCOMPARE(p.exitCode(), 0);
            const QString out = QString::fromUtf8(p.readAllStandardOutput());
            QVERIFY2(out.startsWith(arg == QStringLiteral("--help") ? QStringLiteral("usage: tarvel-ja")
                                                                   : QStringLiteral("tarvel-ja ")),
                     qPrintable(out));
        }
    }

    // Two starts of the program: the second hands its word to the first
    // window and ends; the first searches it.
    void binary_second_start_hands_over_and_ends() {
        // The program reads its settings from this file, which is how a separate process comes to
        // use the test's own services.
        home->write_settings(dump_one_line(services->settings()));
        QTemporaryDir sockets;  // the socket lives here, apart from any real window's
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), QString::fromStdString(home->path("")));
        env.insert(QStringLiteral("TMPDIR"), sockets.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), sockets.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // An address that leads nowhere, so the program cannot reach the session bus of whoever
        // runs the test.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=/nonexistent/tarvel-test-bus"));
        // Requests to this machine must bypass any proxy named in the inherited environment.
        env.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1,localhost"));

        QProcess first;
        first.setProcessEnvironment(env);
        // Started without a word, so any request the site sees later comes from the second start.
        first.start(QStringLiteral(TARVEL_UI_BIN), {});
        QVERIFY(first.waitForStarted());
        // In the user's runtime folder, never in the shared temporary one.
        const QString socket = QDir(sockets.path()).filePath(QStringLiteral("tarvel-ja.socket"));
        // The second start must not run before the socket exists, or it would find no one and open
        // a window of its own.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 30000);

        QProcess second;
        second.setProcessEnvironment(env);
        QElapsedTimer took;
        took.start();
        second.start(QStringLiteral(TARVEL_UI_BIN), {QStringLiteral("ліса")});
        QVERIFY(second.waitForFinished(30000));
        // The time is only logged; no check depends on it.
        qInfo("second start ended after %lld ms", static_cast<long long>(took.elapsed()));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        // The second process has already ended, so this request can only be the first one's.
        QTRY_COMPARE_WITH_TIMEOUT(services->site.request_count(), 1, 30000);

        // Asks politely, then kills after ten seconds. If a check above fails, the QProcess
        // destructor kills the program instead.
        first.terminate();
        if (!first.waitForFinished(10000)) {
            first.kill();
            first.waitForFinished();
        }
    }
};

// The .moc include below has to stay, since the Q_OBJECT class is defined in this source file and
// not in a header.
TARVEL_UI_TEST(OutsideTest, "outside")
#include "outside_test.moc"
