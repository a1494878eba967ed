// Starts of the program itself that meet: many at the same moment with none
// running, one while the running program's queue is full, one after a
// program was killed. However they meet, one program listens, and a start
// never becomes a second one while that one holds the name.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include "fixture.h"
#include "suite.h"
#include "ui/outside.h"

using namespace tarvel;
using namespace tarvel::testing;

namespace {

const std::map<std::string, std::string> BURST_PAGES = {{"ліса", "lisa.html"}};

constexpr int PATIENCE_MS = static_cast<int>(HAND_OVER_PATIENCE.count());

// Starts of the program with one home and one runtime folder (where the
// socket and the lock are, apart from any real window's), each ended by the
// test: killed if it still runs at the end (let go on first if stopped).
class Starts {
public:
    Starts(const TempHome& home, Services& services) {
        home.write_settings(dump_one_line(services.settings()));
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("HOME"), QString::fromStdString(home.path("")));
        env_.insert(QStringLiteral("TMPDIR"), runtime_.path());
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                    QStringLiteral("unix:path=/nonexistent/tarvel-test-bus"));
        env_.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1,localhost"));
    }
    ~Starts() {
        for (auto& p : started_) {
            if (p->state() == QProcess::NotRunning) continue;
            ::kill(static_cast<pid_t>(p->processId()), SIGCONT);
            p->kill();
            p->waitForFinished(10000);
        }
    }
    Starts(const Starts&) = delete;
    Starts& operator=(const Starts&) = delete;

    QProcess& start(const QStringList& args) {
        started_.push_back(std::make_unique<QProcess>());
        QProcess& p = *started_.back();
        p.setProcessEnvironment(env_);
        p.start(QStringLiteral(TARVEL_UI_BIN), args);
        return p;
    }

    QString socket() const { return QDir(runtime_.path()).filePath(QStringLiteral("tarvel-ja.socket")); }
    QString lock() const { return QDir(runtime_.path()).filePath(QStringLiteral("tarvel-ja.lock")); }

    // Whether a program listens on the socket and takes a request.
    bool answers() const { return SingleInstance(socket()).send({}, 10000) == SingleInstance::Answer::Taken; }

    // The starts that ended as they do once their request is taken.
    int handed_over() const {
        int n = 0;
        for (const auto& p : started_) {
            n += p->state() == QProcess::NotRunning && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
        }
        return n;
    }

    // The starts still running.
    std::vector<QProcess*> running() const {
        std::vector<QProcess*> all;
        for (const auto& p : started_) {
            if (p->state() != QProcess::NotRunning) all.push_back(p.get());
        }
        return all;
    }

private:
    QTemporaryDir runtime_;
    QProcessEnvironment env_;
    std::vector<std::unique_ptr<QProcess>> started_;
};

// Connections that wait, unanswered, in the socket's queue until it takes
// no more; closed with the object.
class FullQueue {
public:
    explicit FullQueue(const QString& socket) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.toLocal8Bit().constData());
        for (int i = 0; i < 10000 && !full; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) break;
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                fds_.push_back(fd);
                continue;
            }
            full = errno == EAGAIN;
            ::close(fd);
            if (!full) break;
        }
    }
    ~FullQueue() { close(); }
    FullQueue(const FullQueue&) = delete;
    FullQueue& operator=(const FullQueue&) = delete;

    void close() {
        for (int fd : fds_) ::close(fd);
        fds_.clear();
    }
    std::size_t waiting() const { return fds_.size(); }
    bool full = false;

private:
    std::vector<int> fds_;
};

bool ends_within(QProcess& p, int ms) { return p.state() == QProcess::NotRunning || p.waitForFinished(ms); }

QString error_text(QProcess& p) { return QString::fromUtf8(p.readAllStandardError()); }

}  // namespace

class BurstTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::unique_ptr<Services> services;

private slots:
    void init() {
        home = std::make_unique<TempHome>();
        services = std::make_unique<Services>(BURST_PAGES);
    }
    void cleanup() {
        services.reset();
        home.reset();
    }

    // Twenty popup starts at once with none running, ten times over: one
    // program is left, listening; every other start handed its word to it.
    void one_program_from_twenty_starts_at_once() {
        for (int round = 0; round < 10; ++round) {
            Starts starts(*home, *services);
            for (int i = 0; i < 20; ++i) starts.start({QStringLiteral("--popup"), QStringLiteral("ліса")});
            QTRY_VERIFY_WITH_TIMEOUT(starts.running().size() <= 1, PATIENCE_MS + 30000);
            // The program stays, for as long as its popup is open.
            QTest::qWait(300);
            QCOMPARE(starts.running().size(), std::size_t{1});
            QCOMPARE(starts.handed_over(), 19);
            QVERIFY2(starts.answers(), qPrintable(QStringLiteral("round %1").arg(round)));
            QCOMPARE(starts.running().size(), std::size_t{1});
        }
    }

    // A start that finds the queue of the running program full waits for
    // its turn: handed over once the program takes connections again, or,
    // with the program stopped all along, it says so and ends with 2.
    void start_with_the_queue_full_waits_and_never_becomes_a_second_program() {
        Starts starts(*home, *services);
        QProcess& first = starts.start({});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(starts.socket()), 30000);
        QVERIFY(starts.answers());
        const auto first_pid = static_cast<pid_t>(first.processId());
        QVERIFY(::kill(first_pid, SIGSTOP) == 0);

        {
            FullQueue queue(starts.socket());
            QVERIFY2(queue.full, qPrintable(QString::number(queue.waiting())));
            QProcess& second = starts.start({QStringLiteral("ліса")});
            QElapsedTimer took;
            took.start();
            QVERIFY(ends_within(second, PATIENCE_MS + 20000));
            QCOMPARE(second.exitStatus(), QProcess::NormalExit);
            QCOMPARE(second.exitCode(), 2);
            const QString said = error_text(second);
            QVERIFY2(said.contains(QStringLiteral("the running program did not answer")), qPrintable(said));
            QVERIFY2(took.elapsed() >= PATIENCE_MS - 1000, qPrintable(QString::number(took.elapsed())));

            // The program goes on while a start waits: the start hands over.
            QProcess& third = starts.start({QStringLiteral("ліса")});
            QTest::qWait(1500);
            QCOMPARE(third.state(), QProcess::Running);
            queue.close();
            QVERIFY(::kill(first_pid, SIGCONT) == 0);
            QVERIFY(ends_within(third, PATIENCE_MS + 20000));
            QCOMPARE(third.exitCode(), 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(services->site.request_count(), 1, 30000);
        QCOMPARE(starts.running(), std::vector<QProcess*>{&first});
        QVERIFY(starts.answers());
    }

    // A program killed leaves its socket and its lock behind: the next
    // start is the program all the same, and later starts reach it.
    void start_after_a_killed_program_is_the_program() {
        Starts starts(*home, *services);
        QProcess& killed = starts.start({});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(starts.socket()), 30000);
        QVERIFY(starts.answers());
        killed.kill();
        QVERIFY(killed.waitForFinished(10000));
        QVERIFY(QFile::exists(starts.lock()));

        QProcess& next = starts.start({QStringLiteral("ліса")});
        QTRY_COMPARE_WITH_TIMEOUT(services->site.request_count(), 1, 30000);
        QCOMPARE(next.state(), QProcess::Running);
        QProcess& later = starts.start({});
        QVERIFY(ends_within(later, PATIENCE_MS + 20000));
        QCOMPARE(later.exitCode(), 0);
        QCOMPARE(starts.running(), std::vector<QProcess*>{&next});
    }
};

TARVEL_UI_TEST(BurstTest, "burst")
#include "burst_test.moc"
