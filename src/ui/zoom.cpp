// The text size: the size buttons, Control (or Command) with plus, minus and
// zero, and Control with the mouse wheel; and the window's other keys.
#include <QApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QWheelEvent>

#include "ui/controls.h"
#include "ui/result_pane.h"
#include "ui/window.h"

namespace tarvel {

void MainWindow::bump(int d) {
    pane_->set_text_size(pane_->text_size() + d);
    const int n = pane_->text_size();
    apply_ui_fonts(ui_fonts_, n);
    controls_->set_text_size(n, MAX_SIZE, pane_->fonts().entry_font, ui_fonts_[0]);
    settings_.set_font_size(n);
    save_conf();
}

int MainWindow::text_size() const { return pane_->text_size(); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Qt delivers the X11 wheel buttons 4 and 5 as wheel events too.
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        const bool own = widget != nullptr && widget->window()->property(OWN_TEXT_SIZE_PROPERTY).toBool();
        if ((wheel->modifiers() & Qt::ControlModifier) && !own) {
            // One step per wheel event: up makes the text larger.
            bump(wheel->angleDelta().y() > 0 ? 1 : -1);
            return true;
        }
    }
    // The controls asked for a new size (a font, a status text, a control
    // shown or hidden): the block is fitted again.
    if (event->type() == QEvent::LayoutRequest && controls_ && watched == controls_->widget()) fit_controls();
    return QWidget::eventFilter(watched, event);
}

void MainWindow::install_keys() {
    qApp->installEventFilter(this);

    // Qt's Ctrl is the Command key on macOS, where Meta is Control; other
    // platforms have no Command key, so Control alone is bound there.
    QList<Qt::KeyboardModifiers> modifiers = {Qt::ControlModifier};
#ifdef Q_OS_MACOS
    modifiers.append(Qt::MetaModifier);
#endif
    auto bind = [this, &modifiers](QKeyCombination key, auto action) {
        for (Qt::KeyboardModifiers m : modifiers) {
            auto* shortcut = new QShortcut(QKeySequence(QKeyCombination(m | key.keyboardModifiers(), key.key())), this);
            shortcut->setContext(Qt::ApplicationShortcut);
            connect(shortcut, &QShortcut::activated, this, action);
        }
    };
    const QKeyCombination larger[] = {QKeyCombination(Qt::Key_Plus), QKeyCombination(Qt::Key_Equal),
                                      QKeyCombination(Qt::KeypadModifier, Qt::Key_Plus)};
    const QKeyCombination smaller[] = {QKeyCombination(Qt::Key_Minus),
                                       QKeyCombination(Qt::KeypadModifier, Qt::Key_Minus)};
    for (QKeyCombination key : larger) bind(key, [this] { bump(1); });
    for (QKeyCombination key : smaller) bind(key, [this] { bump(-1); });
    bind(QKeyCombination(Qt::Key_0), [this] { bump(DEFAULT_SIZE - pane_->text_size()); });

    auto window_key = [this](const QKeySequence& key, auto action) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    // Escape abandons the search under way.
    window_key(QKeySequence(Qt::Key_Escape), [this] { cancel_search(); });
    // Control+H on every platform: Command+H hides the program on macOS.
#ifdef Q_OS_MACOS
    window_key(QKeySequence(Qt::MetaModifier | Qt::Key_H), [this] { open_history(); });
#else
    window_key(QKeySequence(Qt::ControlModifier | Qt::Key_H), [this] { open_history(); });
#endif
}

}  // namespace tarvel
