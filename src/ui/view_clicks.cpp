/*
 * Turns mouse events on a text view's viewport into words or links to follow, and keeps the
 * pointer's shape in step. The filter sits on the application, but acts only on the Control key
 * and on events of the viewport. A press records its place and link, and the release is compared
 * with them to tell a click from a drag. Events are passed on so that selecting still works,
 * except a double-click on a link or a word, which is consumed.
 */
#include "ui/view_clicks.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include "ui/follow.h"
#include "ui/speech_parts.h"

namespace tarvel {

// Viewport coordinates leave out scrolling, so the scroll bars' values are added: y 30 with the
// bar at 500 is 530 in the document. An exact hit is asked for because a fuzzy one would give the
// nearest text for a point in empty space.
int view_position_at(const QTextEdit& view, QPoint pos) {
    QPointF at(pos.x() + view.horizontalScrollBar()->value(), pos.y() + view.verticalScrollBar()->value());
    return view.document()->documentLayout()->hitTest(at, Qt::ExactHit);
}

QString view_word_at(const QTextEdit& view, QPoint pos) {
    QTextDocument* doc = view.document();
    int hit = view_position_at(view, pos);
    if (hit < 0) return {};
    QTextBlock block = doc->findBlock(hit);
    if (!block.isValid()) return {};
    QString text = block.text();
    // The hit counts from the start of the document, the text from the start of its block: hit 120
    // in a block at 100 is index 20.
    int i = hit - block.position();
    // A point on the right half of a letter hits the position after it.
    QString word = word_at(text, i);
    // For a word at indexes 3 to 6, the right half of its last letter hits 7, so i - 1 is tried
    // when i finds no word.
    return word.isEmpty() ? word_at(text, i - 1) : word;
}

ViewClicks::ViewClicks(QTextEdit* view, std::function<void(const QString& word)> follow, std::function<bool()> waiting)
    : QObject(view),
      view_(view),
      viewport_(view->viewport()),
      follow_(std::move(follow)),
      waiting_(std::move(waiting)) {
    // Without tracking, moves are reported only while a button is held, and the pointer would not
    // change on hovering.
    viewport_->setMouseTracking(true);
    // Everything through the program's filter: Control is pressed wherever
    // the keyboard is in the view's window (the word entry, say).
    qApp->installEventFilter(this);
}

void ViewClicks::update_cursor(QPoint pos, Qt::KeyboardModifiers modifiers) {
    if (waiting_ && waiting_()) return;
    // A ▶ is a button too.
    const bool followable = !view_->anchorAt(pos).isEmpty() ||
                            ((modifiers & Qt::ControlModifier) && !view_word_at(*view_, pos).isEmpty()) ||
                            spoken_at(*view_, view_position_at(*view_, pos)).button;
    const Qt::CursorShape shape = followable ? Qt::PointingHandCursor : Qt::IBeamCursor;
    if (viewport_->cursor().shape() != shape) viewport_->setCursor(shape);
}

bool ViewClicks::eventFilter(QObject* watched, QEvent* event) {
    if (!viewport_) return false;
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        // Control pressed or let go over the view changes what a click does there.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Control) return false;
        // Keys going to other widgets count only while the view's window is active; a key sent to
        // the view itself counts either way.
        if (watched != view_ && !viewport_->window()->isActiveWindow()) return false;
        const QPoint pos = viewport_->mapFromGlobal(QCursor::pos());
        // The modifiers are those after this key event, so letting go of Control drops the hand
        // unless a link or a ▶ is under the pointer.
        if (viewport_->rect().contains(pos)) update_cursor(pos, key->modifiers());
        return false;
    }
    if (watched != viewport_) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        press_pos_ = mouse->position().toPoint();
        // Kept so that the release follows a link only when the click began on the same one.
        press_link_ = view_->anchorAt(press_pos_);
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        // The distance is across plus down: with a drag distance of 10, a move of 6 and 4 is
        // already a drag.
        const QPoint pos = mouse->position().toPoint();
        // A drag selects text; only a click follows.
        if ((pos - press_pos_).manhattanLength() >= QApplication::startDragDistance()) return false;
        if (mouse->modifiers() & Qt::ControlModifier) {
            const QString link = view_->anchorAt(pos);
            // With Control, a link's target goes before the word under the pointer.
            const QString word = link.isEmpty() ? view_word_at(*view_, pos) : link;
            if (!word.isEmpty()) follow_(word);
        } else if (!press_link_.isEmpty() && view_->anchorAt(pos) == press_link_) {
            follow_(press_link_);
        }
        return false;
    }
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        const QPoint pos = mouse->position().toPoint();
        // A link followed at the first click.
        if (!view_->anchorAt(pos).isEmpty()) return true;
        const QString word = view_word_at(*view_, pos);
        // Without a word the view handles the double-click as usual; otherwise it is consumed, so
        // the view does not also select the word.
        if (word.isEmpty()) return false;
        follow_(word);
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        update_cursor(mouse->position().toPoint(), mouse->modifiers());
        return false;
    }
    default: return false;
    }
}

}  // namespace tarvel
