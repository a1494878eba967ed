/*
 * Turns mouse input on a full-screen window into one rectangle in a picture's pixels. Press, move
 * and release track the drag in overlay pixels, and painting reads the same rectangle. The release
 * hands it to finish, which hides the window, converts the rectangle and calls chosen; Escape or a
 * right click goes to cancel instead. Both endings share done_, so an overlay reports at most once
 * and the next choice needs a new one.
 */
#include "ui/screen_area.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <utility>

namespace tarvel {

namespace {

// The dimming over the screen outside the area, and the area's frame.
const QColor DIM{0, 0, 0, 128};
const QColor FRAME{0x3d, 0xa5, 0xff};

}  // namespace

// The size is cut to the bounds first, so moving one edge inside cannot push the opposite one out.
// In bounds of 1920x1080 at the origin, a click at (100, 50) gives a box starting at (-200, -10),
// which is then moved to (0, 0).
QRect click_box(QPoint click, const QRect& bounds) {
    const QSize size = CLICK_BOX.boundedTo(bounds.size());
    QRect box(click - QPoint(size.width() / 2, size.height() / 2), size);
    if (box.left() < bounds.left()) box.moveLeft(bounds.left());
    if (box.right() > bounds.right()) box.moveRight(bounds.right());
    if (box.top() < bounds.top()) box.moveTop(bounds.top());
    if (box.bottom() > bounds.bottom()) box.moveBottom(bounds.bottom());
    return box;
}

QRect dragged_area(QPoint from, QPoint to, const QRect& bounds) {
    // Sorting the coordinates lets a drag run in any direction: from (300, 200) to (100, 50) gives
    // 201x151 pixels at (100, 50).
    const QPoint top_left(std::min(from.x(), to.x()), std::min(from.y(), to.y()));
    const QPoint bottom_right(std::max(from.x(), to.x()), std::max(from.y(), to.y()));
    return QRect(top_left, bottom_right) & bounds;
}

// Both edges are scaled and rounded and the size is their difference, so areas that touch on the
// overlay still touch in the picture. At a scale of 1.5, x 101 and width 201 give edges 152 and
// 453, so 301 pixels.
QRect picture_area(const QRect& area, QSize shown, QSize picture) {
    if (shown.isEmpty()) return {};
    const double sx = static_cast<double>(picture.width()) / shown.width();
    const double sy = static_cast<double>(picture.height()) / shown.height();
    const QPoint top_left(static_cast<int>(std::lround(area.x() * sx)), static_cast<int>(std::lround(area.y() * sy)));
    const QPoint end(static_cast<int>(std::lround((area.x() + area.width()) * sx)),
                     static_cast<int>(std::lround((area.y() + area.height()) * sy)));
    return QRect(top_left, QSize(end.x() - top_left.x(), end.y() - top_left.y())) & QRect(QPoint(), picture);
}

AreaPicker::AreaPicker(QImage picture, const QRect& geometry)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      picture_(std::move(picture)),
      geometry_(geometry) {
    setObjectName(QStringLiteral("screen_area"));
    setCursor(Qt::CrossCursor);
    setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
}

void AreaPicker::open() {
    setGeometry(geometry_);
    showFullScreen();
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
}

void AreaPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(rect(), picture_);
    // The clip leaves the marked rectangle undimmed. It must be off again before the frame is
    // drawn, or the part of the line inside that rectangle would be lost.
    painter.setClipRegion(QRegion(rect()) - QRegion(marked_));
    painter.fillRect(rect(), DIM);
    painter.setClipping(false);
    if (marked_.isEmpty()) return;
    painter.setPen(QPen(FRAME, 2));
    painter.drawRect(marked_.adjusted(-1, -1, 0, 0));
}

void AreaPicker::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) return cancel();
    if (event->button() != Qt::LeftButton) return;
    pressing_ = true;
    pressed_at_ = event->position().toPoint();
    marked_ = QRect();
    update();
}

void AreaPicker::mouseMoveEvent(QMouseEvent* event) {
    if (!pressing_) return;
    marked_ = dragged_area(pressed_at_, event->position().toPoint(), rect());
    update();
}

void AreaPicker::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressing_) return;
    pressing_ = false;
    const QPoint at = event->position().toPoint();
    // A hand that shook a little still clicked.
    if ((at - pressed_at_).manhattanLength() < QApplication::startDragDistance()) {
        finish(click_box(at, rect()));
    } else {
        finish(dragged_area(pressed_at_, at, rect()));
    }
}

void AreaPicker::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) return cancel();
    QWidget::keyPressEvent(event);
}

void AreaPicker::cancel() {
    if (std::exchange(done_, true)) return;
    hide();
    // The owner may let the overlay go from inside the call.
    if (auto told = cancelled) told();
}

void AreaPicker::finish(const QRect& area) {
    if (std::exchange(done_, true)) return;
    marked_ = area;
    hide();
    const QRect in_picture = picture_area(area, size(), picture_.size());
    if (auto told = chosen) told(in_picture);
}

}  // namespace tarvel
