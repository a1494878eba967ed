// The text size: the size buttons, Control (or Command) with plus, minus and
// zero, and Control with the mouse wheel.
#include <QApplication>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

#include "ui/controls.h"
#include "ui/widgets.h"
#include "ui/window.h"

namespace tarvel {

namespace {

constexpr int REDRAW_DELAY_MS = 50;

bool has_table(const std::vector<ViewRow>& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const ViewRow& r) { return r.kind == RowKind::PTable; });
}

}  // namespace

void MainWindow::apply_size() {
    size_ = std::clamp(size_, MIN_SIZE, MAX_SIZE);
    int n = size_;

    // Noted while the text still has its old size: Qt lays the text out
    // anew at once, keeping the pixel offset rather than the place.
    bool redraw = has_table(view_->last_rows());
    double fraction = redraw ? view_->scroll_fraction() : 0.0;

    fonts_.set_size(n);
    apply_ui_fonts(ui_fonts_, n);
    controls_->entry->setFont(fonts_.entry_font);
    txt_->setFont(fonts_.body_font);
    view_->refresh_fonts();
    controls_->set_size_label(n, MAX_SIZE, ui_fonts_[0]);

    settings_.set_font_size(n);
    save_conf();

    // Everything follows its font by itself except the tab stops of
    // word-form tables, which come from widths measured when drawn.
    if (redraw) {
        QTimer::singleShot(REDRAW_DELAY_MS, this, [this, fraction] {
            std::vector<ViewRow> rows = view_->last_rows();
            view_->show(rows);
            view_->set_scroll_fraction(fraction);
        });
    }
}

void MainWindow::bump(int d) {
    size_ += d;
    apply_size();
}

void MainWindow::on_wheel(const QWheelEvent& e) { bump(e.angleDelta().y() > 0 ? 1 : -1); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (navigation_event(watched, event)) return true;
    // Qt delivers the X11 wheel buttons 4 and 5 as wheel events too.
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        const bool own = widget != nullptr && widget->window()->property(OWN_TEXT_SIZE_PROPERTY).toBool();
        if ((wheel->modifiers() & Qt::ControlModifier) && !own) {
            on_wheel(*wheel);
            return true;
        }
    }
    // A theme change while running: the styles take the colours of the
    // view's new page.
    if (event->type() == QEvent::PaletteChange && watched == txt_ && view_) view_->refresh_fonts();
    // The controls asked for a new size (a font, a status text, a control
    // shown or hidden): the block is fitted again.
    if (event->type() == QEvent::LayoutRequest && controls_ && watched == controls_->widget()) fit_controls();
    return QWidget::eventFilter(watched, event);
}

void MainWindow::install_bindings() {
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
    // Escape abandons the search under way.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { cancel_search(); });

    bind(QKeyCombination(Qt::Key_0), [this] {
        size_ = DEFAULT_SIZE;
        apply_size();
    });
}

}  // namespace tarvel
