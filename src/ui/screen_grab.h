#pragma once
// Taking a picture of the screen: the one place that asks the desktop for
// one. On X11 the screen under the pointer is read at once; on Wayland the
// desktop portal takes the picture (and asks the user itself). The picture
// stays in memory.
#include <QImage>
#include <QRect>
#include <QString>
#include <functional>

class QObject;

namespace tarvel {

struct ScreenShot {
    QImage picture;
    // The part of the desktop the picture shows, in the desktop's own
    // (device-independent) pixels; the overlay covers it.
    QRect geometry;
};

// Hands the picture to `done`, or why there is none to `failed` (empty when
// the user turned the portal's question down), on `owner`'s thread: at once
// on X11, later on Wayland. Nothing reaches either once `owner` is gone.
using ScreenGrabber = std::function<void(QObject& owner, std::function<void(ScreenShot shot)> done,
                                         std::function<void(const QString& why)> failed)>;

// The desktop's own: Qt's screen grab on X11 and the like, the portal's
// Screenshot on Wayland.
void grab_screen(QObject& owner, std::function<void(ScreenShot shot)> done,
                 std::function<void(const QString& why)> failed);

// Through the desktop portal's Screenshot (org.freedesktop.portal.Screenshot)
// on the session bus: the picture it saves is read into memory, and removed
// when it lies in a temporary folder.
void grab_through_portal(QObject& owner, std::function<void(ScreenShot shot)> done,
                         std::function<void(const QString& why)> failed);

}  // namespace tarvel
