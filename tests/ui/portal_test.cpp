// Taking the screen through the desktop portal, against a portal of the
// test's own on a private session bus (dbus-run-session): the picture comes
// into memory, a file the portal left in a temporary folder goes, and a
// refusal or a missing portal is told.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include "suite.h"
#include "ui/screen_grab.h"

using namespace tarvel;

namespace {

const QString PORTAL = QStringLiteral("org.freedesktop.portal.Desktop");

// Answers Screenshot as the portal does: a request object's path made of the
// caller's name and its token, then Response on it with the picture's URI.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")

public:
    explicit FakePortal(QDBusConnection bus) : bus_(std::move(bus)) {}

    QString picture_path;
    uint response = 0;
    int calls = 0;

public slots:
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& options, const QDBusMessage& message) {
        ++calls;
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') +
                             options.value(QStringLiteral("handle_token")).toString();
        QTimer::singleShot(0, this, [this, path] {
            QDBusMessage answer = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                             QStringLiteral("Response"));
            answer << response << QVariantMap{{QStringLiteral("uri"), QUrl::fromLocalFile(picture_path).toString()}};
            bus_.send(answer);
        });
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection bus_;
};

// What the grab told.
struct Grabbed {
    std::optional<ScreenShot> shot;
    std::optional<QString> failure;
    bool told() const { return shot || failure; }
};

void save_picture(const QString& path) {
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QVERIFY(picture.save(path, "PNG"));
}

}  // namespace

class PortalTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakePortal> portal_;
    QObject owner_;

    [[nodiscard]] bool grab(Grabbed& grabbed) {
        grab_through_portal(
            owner_, [&grabbed](ScreenShot shot) { grabbed.shot = std::move(shot); },
            [&grabbed](const QString& why) { grabbed.failure = why; });
        return QTest::qWaitFor([&] { return grabbed.told(); }, 10000);
    }

private slots:
    void initTestCase() {
        if (!QDBusConnection::sessionBus().isConnected()) QSKIP("no session bus (run under dbus-run-session)");
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
        portal_ = std::make_unique<FakePortal>(bus);
        QVERIFY(bus.registerService(PORTAL));
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal_.get(),
                                   QDBusConnection::ExportAllSlots));
    }

    // A picture the portal left in a temporary folder is read and removed.
    void the_picture_comes_into_memory() {
        QTemporaryDir dir;
        portal_->picture_path = dir.filePath(QStringLiteral("Screenshot.png"));
        save_picture(portal_->picture_path);
        portal_->response = 0;
        Grabbed grabbed;
        QVERIFY(grab(grabbed));
        QVERIFY2(grabbed.shot, qPrintable(grabbed.failure.value_or(QString())));
        QCOMPARE(grabbed.shot->picture.size(), QSize(320, 200));
        QVERIFY(!grabbed.shot->geometry.isEmpty());
        QVERIFY(!QFile::exists(portal_->picture_path));
    }

    // One in the user's own folders stays where the portal put it.
    // (The build tree may itself be in a temporary folder: the home folder is not.)
    void a_picture_among_the_users_files_stays() {
        if (QDir::homePath().startsWith(QDir::tempPath()) || QDir::homePath().startsWith(QStringLiteral("/tmp/"))) {
            QSKIP("the home folder is in a temporary folder");
        }
        QTemporaryDir dir(QDir::home().filePath(QStringLiteral(".tarvel-portal-XXXXXX")));
        QVERIFY(dir.isValid());
        portal_->picture_path = dir.filePath(QStringLiteral("portal_screenshot.png"));
        save_picture(portal_->picture_path);
        Grabbed grabbed;
        QVERIFY(grab(grabbed));
        QVERIFY(grabbed.shot);
        QVERIFY(QFile::exists(portal_->picture_path));
    }

    // The user said no: nothing to say. Something else went wrong: said.
    void a_refusal_is_told_without_words() {
        portal_->response = 1;
        Grabbed grabbed;
        QVERIFY(grab(grabbed));
        QCOMPARE(grabbed.failure, QString());
        portal_->response = 2;
        grabbed = {};
        QVERIFY(grab(grabbed));
        QVERIFY(grabbed.failure && !grabbed.failure->isEmpty());
        portal_->response = 0;
    }

    void without_a_portal_the_failure_is_told() {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
        bus.unregisterService(PORTAL);
        const int calls = portal_->calls;
        Grabbed grabbed;
        QVERIFY(grab(grabbed));
        QVERIFY(grabbed.failure);
        QVERIFY(grabbed.failure->startsWith(QStringLiteral("画面を取り込めませんでした")));
        QCOMPARE(portal_->calls, calls);
        QVERIFY(bus.registerService(PORTAL));
    }
};

TARVEL_UI_TEST(PortalTest, "portal")

#include "portal_test.moc"
