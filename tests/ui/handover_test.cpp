// The socket later starts hand their requests over by, under load and
// abuse: connections served at once, silent ones dropped, long and foreign
// messages turned away with a line in the error log, a server that listens
// again after it failed or lost its socket, and the lock that makes one
// start the program.
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "fixture.h"
#include "suite.h"
#include "ui/outside.h"

using namespace tarvel;
using namespace tarvel::testing;

namespace {

QString test_name() {
    static int n = 0;
    return QStringLiteral("tarvel-ja-handover-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++n);
}

QString socket_path(const QString& name) { return QDir(QDir::tempPath()).filePath(name); }

// Sends `request` from another thread, as a later start does from another
// process, while this thread's event loop serves the listening side.
SingleInstance::Answer send_from_elsewhere(const QString& name, const StartRequest& request) {
    std::atomic<int> answer{-1};
    std::thread second([&] { answer = static_cast<int>(SingleInstance(name).send(request, 10000)); });
    const bool answered = QTest::qWaitFor([&] { return answer >= 0; }, 20000);
    second.join();
    return answered ? static_cast<SingleInstance::Answer>(answer.load()) : SingleInstance::Answer::NoAnswer;
}

std::unique_ptr<QLocalSocket> connect_silently(const QString& name) {
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(name);
    return socket;
}

int log_lines(const TempHome& home, const QString& text) {
    return QString::fromStdString(home.read("tarvel_ja_error.log").value_or("")).count(text);
}

}  // namespace

class HandOverTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;

private slots:
    void init() { home = std::make_unique<TempHome>(); }
    void cleanup() { home.reset(); }

    void serves_sixteen_at_once_and_drops_the_silent() {
        const QString name = test_name();
        SingleInstance first(name);
        std::vector<StartRequest> received;
        QVERIFY(first.listen([&](const StartRequest& r) { received.push_back(r); }));

        // Started before the first connection: none of them is let go sooner
        // than the idle time after it, however slow the machine, less the
        // 5 % a coarse timer may fire early.
        QElapsedTimer took;
        took.start();
        std::vector<std::unique_ptr<QLocalSocket>> silent;
        for (int i = 0; i < 30; ++i) silent.push_back(connect_silently(name));
        QTRY_COMPARE(first.open_connections(), MAX_HAND_OVER_CONNECTIONS);
        QTest::qWait(100);
        QCOMPARE(first.open_connections(), MAX_HAND_OVER_CONNECTIONS);

        // A real request waits its turn; the silent ones are let go after
        // two seconds, and it is served.
        QCOMPARE(send_from_elsewhere(name, {StartRequest::Kind::Word, QStringLiteral("рука")}),
                 SingleInstance::Answer::Taken);
        QVERIFY2(took.elapsed() >= HAND_OVER_IDLE_MS * 95 / 100, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(received.size(), std::size_t{1});
        QTRY_VERIFY_WITH_TIMEOUT(silent.front()->state() == QLocalSocket::UnconnectedState, 5000);
        // Silence is not worth a line in the log.
        QCOMPARE(log_lines(*home, QStringLiteral("dropped")), 0);
    }

    void turns_away_what_is_not_one_word() {
        const QString name = test_name();
        SingleInstance first(name);
        std::vector<StartRequest> received;
        QVERIFY(first.listen([&](const StartRequest& r) { received.push_back(r); }));

        std::string letters;
        for (int i = 0; i < 2045; ++i) letters += "я";
        const std::vector<std::pair<const char*, QByteArray>> refused = {
            {"NUL", QByteArray("word\tру\0ка\n", sizeof("word\tру\0ка\n") - 1)},
            {"right-to-left override",
             "word\t\xE2\x80\xAE"
             "акур\n"},
            {"markup", "word\t<script>рука</script>\n"},
            {"2,045 letters", "word\t" + QByteArray::fromStdString(letters) + "\n"},
            {"not UTF-8", "word\t\xFF\xFEрука\n"},
            {"two words for the popup", "popup-word\tрука нога\n"},
            {"not a request", "hello\n"},
        };
        for (const auto& [what, message] : refused) {
            QLocalSocket socket;
            socket.connectToServer(name);
            QVERIFY(socket.waitForConnected(1000));
            socket.write(message);
            QVERIFY2(QTest::qWaitFor([&] { return socket.canReadLine(); }, 5000), what);
            QCOMPARE(socket.readLine(), QByteArray("refused\n"));
        }
        QVERIFY(received.empty());
        QCOMPARE(log_lines(*home, QStringLiteral("a request from another start was dropped")),
                 static_cast<int>(refused.size()));

        // More than 4 KiB without an end of line: the connection goes.
        QLocalSocket flood;
        flood.connectToServer(name);
        QVERIFY(flood.waitForConnected(1000));
        flood.write("word\t" + QByteArray(6000, 'a'));
        QTRY_VERIFY_WITH_TIMEOUT(flood.state() == QLocalSocket::UnconnectedState, 5000);
        QVERIFY(!flood.canReadLine());
        QCOMPARE(log_lines(*home, QStringLiteral("longer than 4 KiB")), 1);

        // One word, cleaned as a selection is.
        QCOMPARE(send_from_elsewhere(name, {StartRequest::Kind::Word, QStringLiteral("«Ру́ка»,")}),
                 SingleInstance::Answer::Taken);
        QCOMPARE(received.size(), std::size_t{1});
        QCOMPARE(received.front().word, QStringLiteral("рука"));
    }

    // Another start holds the lock and listens not yet: a start waits for
    // it, and never listens itself; once the lock is free, a start is the
    // program, and later ones reach it.
    void the_lock_holder_is_the_one_program() {
        using namespace std::chrono_literals;
        const QString name = test_name();
        const StartRequest word{StartRequest::Kind::Word, QStringLiteral("рука")};
        auto other = std::make_unique<QLockFile>(claim_path(name));
        other->setStaleLockTime(0);
        QVERIFY(other->tryLock(0));
        QElapsedTimer took;
        took.start();
        QCOMPARE(SingleInstance(name).arrive(word, 500ms), SingleInstance::Arrival::NoAnswer);
        QVERIFY(took.elapsed() >= 400);
        QVERIFY(!SingleInstance(name).listen([](const StartRequest&) {}));
        QVERIFY(!QFile::exists(socket_path(name)));

        other.reset();
        std::vector<StartRequest> received;
        {
            SingleInstance first(name);
            QCOMPARE(first.arrive(word, 500ms), SingleInstance::Arrival::First);
            QVERIFY(first.listen([&](const StartRequest& r) { received.push_back(r); }));
            // Another of this process does not take the name from it.
            QVERIFY(!SingleInstance(name).listen([](const StartRequest&) {}));
            std::atomic<int> arrival{-1};
            std::thread later([&] { arrival = static_cast<int>(SingleInstance(name).arrive(word, 10s)); });
            QVERIFY(QTest::qWaitFor([&] { return arrival >= 0; }, 20000));
            later.join();
            QCOMPARE(static_cast<SingleInstance::Arrival>(arrival.load()), SingleInstance::Arrival::Taken);
            QCOMPARE(received.size(), std::size_t{1});
        }
        // Let go with the program.
        QVERIFY(!QFile::exists(claim_path(name)));
        QVERIFY(!QFile::exists(socket_path(name)));
    }

    void listens_again_when_its_socket_goes() {
        const QString name = test_name();
        SingleInstance first(name);
        int received = 0;
        QVERIFY(first.listen([&](const StartRequest&) { ++received; }));
        QVERIFY(QFile::exists(socket_path(name)));
        QVERIFY(QFile::remove(socket_path(name)));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket_path(name)), 5000);
        QCOMPARE(send_from_elsewhere(name, {StartRequest::Kind::Show, {}}), SingleInstance::Answer::Taken);
        QCOMPARE(received, 1);
    }

    // Out of files, Qt's server stops for good and removes its socket; the
    // program listens again once files can be had.
    void listens_again_when_the_server_fails() {
        const QString name = test_name();
        SingleInstance first(name);
        int received = 0;
        QVERIFY(first.listen([&](const StartRequest&) { ++received; }));

        // A connection waits to be accepted; with the limit at the lowest
        // free descriptor, accepting it fails.
        QLocalSocket waiting;
        waiting.connectToServer(name);
        QVERIFY(waiting.state() != QLocalSocket::UnconnectedState);
        rlimit old{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &old) == 0);
        const int lowest = ::dup(0);
        QVERIFY(lowest >= 0);
        ::close(lowest);
        rlimit low = old;
        low.rlim_cur = static_cast<rlim_t>(lowest);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);
        const bool stopped = QTest::qWaitFor([&] { return !QFile::exists(socket_path(name)); }, 5000);
        // The server's own descriptor went with it. While no file can be
        // had, listening again fails, and is tried again.
        const int freed = ::dup(0);
        if (freed >= 0) {
            ::close(freed);
            low.rlim_cur = static_cast<rlim_t>(freed);
            ::setrlimit(RLIMIT_NOFILE, &low);
        }
        if (stopped) QTest::qWait(1500);
        const bool still_stopped = !QFile::exists(socket_path(name));
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &old) == 0);
        QVERIFY(stopped);
        QVERIFY(still_stopped);

        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket_path(name)), 5000);
        QCOMPARE(send_from_elsewhere(name, {StartRequest::Kind::Show, {}}), SingleInstance::Answer::Taken);
        QCOMPARE(received, 1);
        QCOMPARE(log_lines(*home, QStringLiteral("listening again")), 1);
    }
};

TARVEL_UI_TEST(HandOverTest, "handover")
#include "handover_test.moc"
