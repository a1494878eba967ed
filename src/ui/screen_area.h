#pragma once
// The overlay on which the learner marks the screen area to read: the
// screen's picture, dimmed, over the whole screen; a rectangle dragged with
// the cross-shaped pointer shows undimmed in a frame. A click without a drag
// takes a box of CLICK_BOX around the click. Escape or a right click cancels.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>

namespace tarvel {

// The area a click without a drag takes, in screen pixels.
inline constexpr QSize CLICK_BOX{600, 120};

// CLICK_BOX centred on `click`, moved to lie within `bounds` (and cut to it
// where `bounds` is smaller).
QRect click_box(QPoint click, const QRect& bounds);

// The rectangle between two corners of a drag, both corners included, cut to `bounds`.
QRect dragged_area(QPoint from, QPoint to, const QRect& bounds);

// `area` on the overlay in the picture's pixels, for a picture of
// `picture` pixels shown over an overlay of `shown` pixels.
QRect picture_area(const QRect& area, QSize shown, QSize picture);

class AreaPicker : public QWidget {
public:
    // `picture` covers `geometry` (the screen's place on the desktop).
    AreaPicker(QImage picture, const QRect& geometry);

    // Covers the screen and takes the mouse and keyboard.
    void open();
    // The area chosen, in the picture's pixels; the overlay has closed.
    std::function<void(const QRect& area)> chosen;
    // Escape or a right click; the overlay has closed.
    std::function<void()> cancelled;

    // The rectangle being dragged, in the overlay's pixels; empty when none.
    QRect marked() const { return marked_; }
    const QImage& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void cancel();
    void finish(const QRect& area);

    QImage picture_;
    QRect geometry_;
    QPoint pressed_at_;
    bool pressing_ = false;
    bool done_ = false;
    QRect marked_;
};

}  // namespace tarvel
