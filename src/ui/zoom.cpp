#include "ui/zoom.h"

#include <QApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QTextEdit>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

#include "ui/render.h"

namespace tarvel {

namespace detail {

constexpr int REDRAW_DELAY_MS = 50;

bool has_table(const std::vector<ViewRow>& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const ViewRow& r) { return r.kind == RowKind::PTable; });
}

}  // namespace detail

TextZoom::TextZoom(int size, QObject* parent)
    : QObject(parent), size_(std::clamp(size, MIN_SIZE, MAX_SIZE)), fonts_(platform_families(), size_) {}

void TextZoom::show_in(QTextEdit* txt, ResultView* view) {
    txt_ = txt;
    view_ = view;
    txt_->installEventFilter(this);
}

void TextZoom::set_size(int size) {
    size_ = std::clamp(size, MIN_SIZE, MAX_SIZE);
    // Noted while the text still has its old size: Qt lays the text out
    // anew at once, keeping the pixel offset rather than the place.
    const bool redraw = detail::has_table(view_->last_rows());
    const double fraction = redraw ? view_->scroll_fraction() : 0.0;
    fonts_.set_size(size_);
    txt_->setFont(fonts_.body_font);
    view_->refresh_fonts();
    // Everything follows its font by itself except the tab stops of
    // word-form tables, which come from widths measured when drawn.
    if (redraw) {
        QTimer::singleShot(detail::REDRAW_DELAY_MS, this, [this, fraction] {
            std::vector<ViewRow> rows = view_->last_rows();
            view_->show(rows);
            view_->set_scroll_fraction(fraction);
        });
    }
    if (on_change) on_change(size_);
}

bool TextZoom::eventFilter(QObject* watched, QEvent* event) {
    // A theme change while running: the styles take the colours of the
    // view's new page.
    if (watched == txt_ && event->type() == QEvent::PaletteChange) view_->refresh_fonts();
    return false;
}

ZoomKeys::ZoomKeys(TextZoom& zoom, QWidget* window) : QObject(window), zoom_(zoom) {
    qApp->installEventFilter(this);
    // Qt's Ctrl is the Command key on macOS, where Meta is Control; other
    // platforms have no Command key, so Control alone is bound there.
    QList<Qt::KeyboardModifiers> modifiers = {Qt::ControlModifier};
#ifdef Q_OS_MACOS
    modifiers.append(Qt::MetaModifier);
#endif
    auto bind = [this, window, &modifiers](QKeyCombination key, auto action) {
        for (Qt::KeyboardModifiers m : modifiers) {
            auto* shortcut =
                new QShortcut(QKeySequence(QKeyCombination(m | key.keyboardModifiers(), key.key())), window);
            shortcut->setContext(Qt::ApplicationShortcut);
            connect(shortcut, &QShortcut::activated, this, action);
        }
    };
    const QKeyCombination larger[] = {QKeyCombination(Qt::Key_Plus), QKeyCombination(Qt::Key_Equal),
                                      QKeyCombination(Qt::KeypadModifier, Qt::Key_Plus)};
    const QKeyCombination smaller[] = {QKeyCombination(Qt::Key_Minus),
                                       QKeyCombination(Qt::KeypadModifier, Qt::Key_Minus)};
    for (QKeyCombination key : larger) bind(key, [this] { zoom_.step(1); });
    for (QKeyCombination key : smaller) bind(key, [this] { zoom_.step(-1); });
    bind(QKeyCombination(Qt::Key_0), [this] { zoom_.step(DEFAULT_SIZE - zoom_.size()); });
}

ZoomKeys::~ZoomKeys() { qApp->removeEventFilter(this); }

bool ZoomKeys::eventFilter(QObject* watched, QEvent* event) {
    // Qt delivers the X11 wheel buttons 4 and 5 as wheel events too.
    if (event->type() != QEvent::Wheel) return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    const bool own = widget != nullptr && widget->window()->property(OWN_TEXT_SIZE_PROPERTY).toBool();
    if (!(wheel->modifiers() & Qt::ControlModifier) || own) return false;
    // One step per wheel event: up makes the text larger.
    zoom_.step(wheel->angleDelta().y() > 0 ? 1 : -1);
    return true;
}

}  // namespace tarvel
