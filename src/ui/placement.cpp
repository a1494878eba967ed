/*
 * Turns a pointer position, a size and a list of screen areas into the rectangle for a window. The
 * screen is chosen by its full geometry, so a pointer over a panel still belongs to it, while the
 * result is fitted into the available part. Only screen_areas() and desktop_places_windows() ask
 * Qt about the desktop; the rest works on its arguments alone.
 */
#include "ui/placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <climits>

namespace tarvel {

namespace {

// How far `point` lies outside `rect`, in squared pixels; 0 inside.
long long distance2(QPoint point, const QRect& rect) {
    // QRect's right() is the last column inside, left + width - 1: with columns 0 to 1919, x =
    // 1925 gives 6.
    const long long dx = point.x() < rect.left()    ? rect.left() - point.x()
                         : point.x() > rect.right() ? point.x() - rect.right()
                                                    : 0;
    const long long dy = point.y() < rect.top()      ? rect.top() - point.y()
                         : point.y() > rect.bottom() ? point.y() - rect.bottom()
                                                     : 0;
    return dx * dx + dy * dy;
}

// Null only for an empty list; otherwise points into `screens`, which must outlive the result.
const ScreenArea* screen_of(QPoint pointer, const std::vector<ScreenArea>& screens) {
    const ScreenArea* nearest = nullptr;
    long long best = LLONG_MAX;
    for (const ScreenArea& screen : screens) {
        const long long d = distance2(pointer, screen.geometry);
        // Strictly less, so the first of equally near screens wins, as when mirrored screens
        // overlap.
        if (d < best) {
            best = d;
            nearest = &screen;
        }
    }
    return nearest;
}

}  // namespace

std::vector<ScreenArea> screen_areas() {
    std::vector<ScreenArea> areas;
    for (QScreen* screen : QGuiApplication::screens())
        areas.push_back({screen->geometry(), screen->availableGeometry()});
    return areas;
}

QSize popup_size(const PopupSize& stored) {
    // Clamped while still long long, so a huge stored value cannot overflow the narrowing to int.
    const auto bound = [](long long v, int least) { return static_cast<int>(std::clamp<long long>(v, least, 100000)); };
    return {bound(stored.width, MIN_POPUP_SIZE.width()), bound(stored.height, MIN_POPUP_SIZE.height())};
}

QRect popup_geometry(QPoint pointer, QSize size, const std::vector<ScreenArea>& screens) {
    const ScreenArea* screen = screen_of(pointer, screens);
    if (screen == nullptr) return {pointer + POPUP_OFFSET, size};
    const QRect area = screen->available;
    const QSize fitted = size.boundedTo(area.size());

    int x = pointer.x() + POPUP_OFFSET.x();
    // With an area 1920 wide from 0, a width of 400 and the pointer at 1600, 1612 + 400 crosses
    // the edge, so x becomes 1188.
    if (x + fitted.width() > area.x() + area.width()) x = pointer.x() - POPUP_OFFSET.x() - fitted.width();
    int y = pointer.y() + POPUP_OFFSET.y();
    if (y + fitted.height() > area.y() + area.height()) y = pointer.y() - POPUP_OFFSET.y() - fitted.height();

    // A pointer close to both edges of a small area leaves no room on
    // either side: the popup stays on the screen, over the pointer.
    x = std::clamp(x, area.x(), area.x() + area.width() - fitted.width());
    // `fitted` is never larger than the area, which keeps the upper bound from falling below the
    // lower, as std::clamp requires.
    y = std::clamp(y, area.y(), area.y() + area.height() - fitted.height());
    return {QPoint(x, y), fitted};
}

QRect centred_geometry(QSize size, const QRect& available) {
    const QSize fitted = size.boundedTo(available.size());
    return {available.x() + (available.width() - fitted.width()) / 2,
            available.y() + (available.height() - fitted.height()) / 2, fitted.width(), fitted.height()};
}

bool desktop_places_windows() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

}  // namespace tarvel
