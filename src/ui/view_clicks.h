#pragma once
// What the pointer does on a result view: a click on a link follows it; Ctrl+click (Command+click on
// macOS) or a double-click on a Ukrainian word follows the word; with Ctrl
// held the pointer is a hand over what would be followed (not while the
// view waits for a search). A drag selects, as ever.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>

class QTextEdit;
class QWidget;

namespace tarvel {

// The document position of `view` under `pos` (viewport coordinates), or
// -1 where there is no text.
int view_position_at(const QTextEdit& view, QPoint pos);

// The Ukrainian word of `view` under `pos` (viewport coordinates) as shown,
// or an empty string.
QString view_word_at(const QTextEdit& view, QPoint pos);

class ViewClicks : public QObject {
public:
    // `follow` gets the link's target or the word as shown; while `waiting`
    // says so, the pointer keeps the shape it was given.
    ViewClicks(QTextEdit* view, std::function<void(const QString& word)> follow, std::function<bool()> waiting = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update_cursor(QPoint pos, Qt::KeyboardModifiers modifiers);

    QTextEdit* view_;
    // Held apart from the view: the program-wide filter still sees events
    // while the view is being taken down, when asking it for its viewport
    // would call into a part of it already gone.
    QPointer<QWidget> viewport_;
    std::function<void(const QString& word)> follow_;
    std::function<bool()> waiting_;
    QPoint press_pos_;
    QString press_link_;
};

}  // namespace tarvel
