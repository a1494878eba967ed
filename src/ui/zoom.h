#pragma once
// The text size of a result view, and the program-wide keys that change the
// main window's.
#include <QObject>
#include <functional>

#include "ui/fonts.h"

class QTextEdit;
class QWidget;

namespace tarvel {

class ResultView;

// A view's text size and the fonts that follow it.
class TextZoom : public QObject {
public:
    // `size` is bounded to the sizes a text may have.
    TextZoom(int size, QObject* parent);

    // The view whose fonts follow the size, and take the colours of a new
    // theme; made with fonts(), its text edit given body_font.
    void show_in(QTextEdit* txt, ResultView* view);
    int size() const { return size_; }
    // Gives every font of the view the size `size`, bounded; word-form tables
    // are drawn again a moment later, at the same place. `on_change` is told
    // then, even when the size stayed.
    void set_size(int size);
    // Changes the size by `by` (bounded).
    void step(int by) { set_size(size_ + by); }
    const TextFonts& fonts() const { return fonts_; }
    std::function<void(int size)> on_change;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int size_;
    TextFonts fonts_;
    QTextEdit* txt_ = nullptr;
    ResultView* view_ = nullptr;
};

// Control (Command on macOS) with plus, minus and zero anywhere in the
// program, and Control with the wheel over any window that does not size
// its text itself: steps of `zoom`, the main window's.
class ZoomKeys : public QObject {
public:
    ZoomKeys(TextZoom& zoom, QWidget* window);
    ~ZoomKeys() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TextZoom& zoom_;
};

}  // namespace tarvel
