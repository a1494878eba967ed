/*
 * Gets a picture of the screen by one of two ways and reports through a pair of callbacks. Off
 * Wayland, Qt grabs the screen within the call. On Wayland, a short-lived object calls the desktop
 * portal over D-Bus: it listens on a request path, asks, and gets the picture's file address in a
 * later signal. It loads that file, removes it if it lies in a temporary folder, and deletes
 * itself after success or failure.
 */
#include "ui/screen_grab.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRandomGenerator>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>
#include <QVariantMap>

namespace tarvel {

namespace {

const QString NO_PICTURE = QStringLiteral("画面を取り込めませんでした");

QString failure(const QString& why) { return NO_PICTURE + QStringLiteral("（") + why + QStringLiteral("）"); }

// The screen under the pointer, else the first.
QScreen* pointer_screen() {
    // screenAt gives null when the pointer lies on no screen, such as in a gap between two.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    return screen ? screen : QGuiApplication::primaryScreen();
}

// Folders that hold only what programs made for the moment: a picture the
// portal left there is ours to remove, one in the user's own folders is not.
bool in_temporary_folder(const QString& path) {
    const QString file = QFileInfo(path).absoluteFilePath();
    const QStringList folders{QDir::tempPath(), QStringLiteral("/tmp"),
                              QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation),
                              QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)};
    for (const QString& folder : folders) {
        // The slash keeps a folder from matching a longer name: /tmp/a.png is inside /tmp,
        // /tmpfiles/a.png is not. A location Qt cannot determine is empty, and QDir would take it
        // for the current folder, so it is skipped.
        if (!folder.isEmpty() && file.startsWith(QDir(folder).absolutePath() + QLatin1Char('/'))) return true;
    }
    return false;
}

}  // namespace

namespace detail {

// One call of the portal's Screenshot: the answer comes as a signal on a
// request object whose path the call's token decides.
class PortalShot : public QObject {
    Q_OBJECT

public:
    // Being a child of the owner, the object dies with it, and its pending call and signal
    // connection go too; that is what keeps the callbacks from running after the owner is gone.
    PortalShot(QObject& owner, std::function<void(ScreenShot)> done, std::function<void(const QString&)> failed)
        : QObject(&owner), done_(std::move(done)), failed_(std::move(failed)) {}

    void ask() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return fail(failure(QStringLiteral("D-Bus に接続できません")));
        const QString token = QStringLiteral("tarvel%1").arg(QRandomGenerator::global()->generate());
        // The portal builds the request path from the caller's bus name and the token, so it can
        // be worked out beforehand: :1.42 becomes 1_42, and the path ends in /1_42/ and the token.
        QString sender = bus.baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        // Listened for before asking, so that a quick answer is not missed.
        listen(QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') + token);
        QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, QStringLiteral("/org/freedesktop/portal/desktop"),
                                                           QStringLiteral("org.freedesktop.portal.Screenshot"),
                                                           QStringLiteral("Screenshot"));
        call << QString()
             << QVariantMap{{QStringLiteral("handle_token"), token},
                            {QStringLiteral("modal"), true},
                            {QStringLiteral("interactive"), false}};
        // The reply to the call itself brings only the request's path or an error; the picture
        // comes later through answered.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> reply = *w;
            if (reply.isError()) return fail(failure(reply.error().message()));
            // An older portal answers on a path of its own choosing.
            if (reply.value().path() != path_) listen(reply.value().path());
        });
    }

public slots:
    void answered(uint response, const QVariantMap& results) {
        // 1: the user said no; nothing to tell.
        if (response == 1) return fail(QString());
        if (response != 0) return fail(failure(QStringLiteral("ポータルが応じませんでした")));
        const QString path = QUrl(results.value(QStringLiteral("uri")).toString()).toLocalFile();
        // The image is read into memory before the file may be removed. A missing or unreadable
        // file gives a null image, which is reported below, after the clean-up.
        ScreenShot shot{QImage(path), {}};
        if (in_temporary_folder(path)) QFile::remove(path);
        if (shot.picture.isNull()) return fail(NO_PICTURE);
        QScreen* screen = pointer_screen();
        shot.geometry = screen ? screen->geometry() : shot.picture.rect();
        // Deletion waits for the event loop, so done_ can still be called after finish.
        finish();
        done_(std::move(shot));
    }

private:
    static inline const QString SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");

    // Leaves the path listened on before taking the new one, so one path at a time is connected.
    // The slot is named by its signature in text, which must match answered exactly.
    void listen(const QString& path) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!path_.isEmpty()) {
            bus.disconnect(SERVICE, path_, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                           this, SLOT(answered(uint, QVariantMap)));
        }
        path_ = path;
        bus.connect(SERVICE, path_, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), this,
                    SLOT(answered(uint, QVariantMap)));
    }
    void fail(const QString& why) {
        finish();
        failed_(why);
    }
    // Answered once: the object goes, and its connection with it.
    void finish() { deleteLater(); }

    std::function<void(ScreenShot)> done_;
    std::function<void(const QString&)> failed_;
    QString path_;
};

}  // namespace detail

void grab_through_portal(QObject& owner, std::function<void(ScreenShot shot)> done,
                         std::function<void(const QString& why)> failed) {
    (new detail::PortalShot(owner, std::move(done), std::move(failed)))->ask();
}

void grab_screen(QObject& owner, std::function<void(ScreenShot shot)> done,
                 std::function<void(const QString& why)> failed) {
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        return grab_through_portal(owner, std::move(done), std::move(failed));
    }
    QScreen* screen = pointer_screen();
    const QImage picture = screen ? screen->grabWindow(0).toImage() : QImage();
    // A missing screen also ends here, so screen is not null below. The picture may have more
    // pixels than the geometry: on a screen scaled by 2, 1920x1080 comes with 3840x2160.
    if (picture.isNull()) return failed(NO_PICTURE);
    done(ScreenShot{picture, screen->geometry()});
}

}  // namespace tarvel

#include "screen_grab.moc"
