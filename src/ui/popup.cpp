#include "ui/popup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QShortcut>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>

#include "text/unicode.h"
#include "ui/placement.h"
#include "ui/program_state.h"
#include "ui/qt_text.h"
#include "ui/result_pane.h"
#include "ui/status_line.h"
#include "ui/zoom.h"

namespace tarvel {

namespace {

constexpr int GRIP_SIZE = 14;

// What `key` does to the popup's text size: a step, 100 for its first size,
// 0 when it is not one of the popup's own keys for the size.
int size_step(const QKeyEvent& key) {
    if (!(key.modifiers() & Qt::ControlModifier)) return 0;
    switch (key.key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: return 1;
    case Qt::Key_Minus: return -1;
    case Qt::Key_0: return 100;  // back to the popup's first size
    default: return 0;
    }
}

// The bottom-right corner that resizes the popup: three short diagonal
// strokes, as a window's corner commonly shows.
class CornerGrip : public QWidget {
public:
    CornerGrip() {
        setObjectName(QStringLiteral("popup_grip"));
        setFixedSize(GRIP_SIZE, GRIP_SIZE);
        setCursor(Qt::SizeFDiagCursor);
        setToolTip(QStringLiteral("大きさを変える"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QPen(palette().color(QPalette::Mid), 1.2));
        const int s = GRIP_SIZE - 2;
        for (int i = 4; i <= s; i += 4) p.drawLine(QPointF(s, s - i), QPointF(s - i, s));
    }
};

// A push pin, drawn: no font is sure to have one.
QIcon pin_icon(const QColor& colour) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(16, 16);
    p.rotate(45);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(-6, -13, 12, 4), 1.5, 1.5);  // the head
    p.drawRect(QRectF(-3.5, -9, 7, 10));                  // the body
    p.drawRoundedRect(QRectF(-8, 0, 16, 3.5), 1.5, 1.5);  // the collar
    p.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, 3.5), QPointF(0, 13));  // the needle
    return QIcon(pixmap);
}

QToolButton* header_button(const QString& text, const char* name, const QString& tip) {
    auto* b = new QToolButton;
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    // The keyboard stays with the article.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

namespace detail {

// The popup's header: the title, the places for the star and "＋Anki",
// "ウィンドウで開く", the pin and the close button. A press on its title or
// its free space moves the popup.
class PopupHeader : public QWidget {
public:
    PopupHeader() {
        setObjectName(QStringLiteral("popup_header"));
        setCursor(Qt::SizeAllCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 2, 2, 2);
        row->setSpacing(2);
        title = new QLabel;
        title->setObjectName(QStringLiteral("popup_title"));
        title->setTextFormat(Qt::PlainText);
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(title, 1);
        // Kept for the ▶, the library's star and the Anki button.
        speak_place = add_place(row, "popup_speak_place");
        star_place = add_place(row, "popup_star_place");
        anki_place = add_place(row, "popup_anki_place");
        add_buttons(row);
    }

    QLabel* title = nullptr;
    QWidget* speak_place = nullptr;
    QWidget* star_place = nullptr;
    QWidget* anki_place = nullptr;
    QToolButton* window_button = nullptr;
    QToolButton* pin_button = nullptr;
    QToolButton* close_button = nullptr;

private:
    static QWidget* add_place(QHBoxLayout* row, const char* name) {
        auto* place = new QWidget;
        place->setObjectName(QString::fromLatin1(name));
        auto* holder = new QHBoxLayout(place);
        holder->setContentsMargins(0, 0, 0, 0);
        holder->setSpacing(0);
        place->hide();
        row->addWidget(place);
        return place;
    }

    void add_buttons(QHBoxLayout* row) {
        window_button = header_button(QStringLiteral("ウィンドウで開く"), "popup_window_btn",
                                      QStringLiteral("メインウィンドウで開く（Ctrl+Enter）"));
        row->addWidget(window_button);
        pin_button =
            header_button(QString(), "popup_pin_btn", QStringLiteral("ピン留め：ほかをクリックしても閉じない"));
        pin_button->setCheckable(true);
        pin_button->setIcon(pin_icon(palette().color(QPalette::WindowText)));
        row->addWidget(pin_button);
        close_button = header_button(QStringLiteral("×"), "popup_close_btn", QStringLiteral("閉じる（Esc）"));
        row->addWidget(close_button);
        for (QWidget* w : {static_cast<QWidget*>(window_button), static_cast<QWidget*>(pin_button),
                           static_cast<QWidget*>(close_button)}) {
            w->setCursor(Qt::ArrowCursor);
        }
    }
};

// Dragging the popup by its header, or by its corner to resize it: by the
// desktop where it does that, else by hand. It watches the popup and the
// corner.
class PopupDrag : public QObject {
public:
    PopupDrag(QWidget* popup, QWidget* header, QWidget* grip, std::function<void()> keep_size)
        : QObject(popup), popup_(popup), header_(header), grip_(grip), keep_size_(std::move(keep_size)) {
        popup_->installEventFilter(this);
        grip_->installEventFilter(this);
    }

    // Whether the popup was resized since reset().
    bool resized() const { return resized_; }
    // No drag under way, and nothing resized.
    void reset() {
        resized_ = false;
        drag_ = Drag::None;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) {
            return false;
        }
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (watched == grip_) return on_grip(type, *mouse);
        if (watched == popup_) return on_popup(type, *mouse);
        return false;
    }

private:
    enum class Drag { None, Move, Resize };

    void begin(Drag drag, const QMouseEvent& mouse) {
        drag_ = drag;
        start_ = mouse.globalPosition().toPoint();
        geometry_ = popup_->geometry();
    }

    bool on_grip(QEvent::Type type, const QMouseEvent& mouse) {
        if (type == QEvent::MouseButtonPress) {
            if (mouse.button() != Qt::LeftButton) return false;
            resized_ = true;
            // Where the desktop places windows, it resizes them too.
            QWindow* window = popup_->windowHandle();
            if (desktop_places_windows() && window && window->startSystemResize(Qt::RightEdge | Qt::BottomEdge)) {
                return true;
            }
            begin(Drag::Resize, mouse);
            return true;
        }
        if (drag_ != Drag::Resize) return false;
        if (type == QEvent::MouseMove) {
            const QPoint by = mouse.globalPosition().toPoint() - start_;
            popup_->resize(geometry_.size().expandedTo(MIN_POPUP_SIZE) + QSize(by.x(), by.y()));
        } else {
            drag_ = Drag::None;
            keep_size_();
        }
        return true;
    }

    bool on_popup(QEvent::Type type, const QMouseEvent& mouse) {
        if (type == QEvent::MouseButtonPress) {
            // A press on the header (its title or its free space) moves the popup.
            if (mouse.button() != Qt::LeftButton || !header_->geometry().contains(mouse.position().toPoint())) {
                return false;
            }
            if (popup_->windowHandle() && popup_->windowHandle()->startSystemMove()) return true;
            begin(Drag::Move, mouse);
            return true;
        }
        if (drag_ != Drag::Move) return false;
        if (type == QEvent::MouseMove) {
            popup_->move(geometry_.topLeft() + (mouse.globalPosition().toPoint() - start_));
        } else {
            drag_ = Drag::None;
        }
        return true;
    }

    QWidget* popup_;
    QWidget* header_;
    QWidget* grip_;
    std::function<void()> keep_size_;
    Drag drag_ = Drag::None;
    // Where the press was, and the window's place and size then.
    QPoint start_;
    QRect geometry_;
    bool resized_ = false;
};

}  // namespace detail

QString popup_title(const SearchResult* shown, const std::string& searching) {
    if (!searching.empty()) return qstr(searching);
    if (shown == nullptr) return {};
    if (shown->outcome == SearchOutcome::Found && !shown->articles.empty()) return qstr(shown->articles.front().head);
    return qstr(shown->word);
}

Popup::Popup(std::shared_ptr<ProgramState> state, std::function<SearchOptions()> options, Measure measure)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      state_(std::move(state)),
      options_(std::move(options)) {
    setObjectName(QStringLiteral("popup"));
    setWindowTitle(QStringLiteral("tarvel-ja"));
    setProperty(OWN_TEXT_SIZE_PROPERTY, true);
    setMinimumSize(MIN_POPUP_SIZE);
    resize(popup_size(state_->settings.popup_size));
    const auto size = std::clamp<long long>(state_->settings.popup_text_size, MIN_SIZE, MAX_SIZE);
    pane_ =
        new ResultPane(state_->context, static_cast<int>(size), std::move(measure), QStringLiteral("popup_txt"), this);
    // Links, words and suggestions are followed inside the popup.
    pane_->go_to = [this](const std::string& word) { look_up(word); };
    pane_->busy_changed = [this](bool) { update_header(); };
    pane_->watch([this](const SearchResult*) { update_header(); });
    build();

    // Escape closes, even a pinned popup; Control+Enter hands the result to
    // the window.
    auto bind = [this](const QKeySequence& key, auto action) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    bind(QKeySequence(Qt::Key_Escape), [this] { close_popup(); });
    for (Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
        bind(QKeySequence(Qt::ControlModifier | enter), [this] { open_in_window(); });
    }

    pane_->zoom().on_change = [this](int n) { follow_text_size(n); };
    pane_->zoom().step(0);
    update_header();
}

Popup::~Popup() = default;

void Popup::build() {
    auto* outer = new QVBoxLayout(this);
    // Room for the border drawn around it.
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);
    header_ = new detail::PopupHeader;
    outer->addWidget(header_);

    QTextEdit* txt = pane_->text_edit();
    txt->setFrameShape(QFrame::NoFrame);
    txt->viewport()->installEventFilter(this);
    outer->addWidget(txt, 1);

    // The status below the article, the corner that resizes at its right.
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    StatusLine& status = pane_->status_line();
    status.setObjectName(QStringLiteral("popup_status_row"));
    bottom->addWidget(&status, 1);
    auto* grip = new CornerGrip;
    bottom->addWidget(grip, 0, Qt::AlignBottom | Qt::AlignRight);
    outer->addLayout(bottom);
    drag_ = new detail::PopupDrag(this, header_, grip, [this] { keep_size(); });

    connect(header_->window_button, &QToolButton::clicked, this, [this] { open_in_window(); });
    connect(header_->pin_button, &QToolButton::toggled, this, [this](bool) { update_header(); });
    connect(header_->close_button, &QToolButton::clicked, this, [this] { close_popup(); });
}

QRect Popup::place_for_pointer() const {
    const QSize size = isVisible() ? this->size() : popup_size(state_->settings.popup_size);
    if (desktop_places_windows()) {
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? centred_geometry(size, screen->availableGeometry()) : QRect(QPoint(), size);
    }
    return popup_geometry(QCursor::pos(), size, screen_areas());
}

void Popup::open_at(const QRect& place) {
    const bool fresh = !isVisible();
    if (fresh) {
        // A new popup: nothing of the last one's steps, nor its pin.
        header_->pin_button->setChecked(false);
        pane_->clear();
    }
    setGeometry(place);
    if (fresh) {
        was_active_ = false;
        drag_->reset();
        show();
    }
    // Above what the reader reads, with the keyboard, so that Escape and
    // the keys below reach the popup and nothing underneath.
    raise();
    activateWindow();
    pane_->text_edit()->setFocus();
}

void Popup::look_up(const std::string& word) {
    const std::string w = text::strip(word);
    if (w.empty()) return;
    if (!isVisible() || !pinned()) {
        open_at(place_for_pointer());
    } else {
        raise();
        activateWindow();
    }
    SearchOptions options = options_ ? options_() : stored_search_options(*state_);
    // The popup has no button to save the page with.
    options.not_found_hint = NotFoundHint::None;
    pane_->search(w, options);
}

void Popup::say(const QString& text) {
    if (!isVisible() || !pinned()) open_at(place_for_pointer());
    pane_->status_line().set_text(text);
}

void Popup::close_popup() { close(); }

void Popup::closeEvent(QCloseEvent* event) {
    // A search still under way is of no use to anyone now.
    pane_->cancel();
    if (drag_->resized()) keep_size();
    drag_->reset();
    QWidget::closeEvent(event);
    update_header();
    if (closed) closed();
}

bool Popup::pinned() const { return header_->pin_button->isChecked(); }

void Popup::set_pinned(bool pinned) { header_->pin_button->setChecked(pinned); }

void Popup::open_in_window() {
    // The window comes up first, so that nobody takes the popup's going for
    // the program's end.
    if (pane_->busy()) {
        const std::string word = pane_->word();
        pane_->cancel();
        if (search_in_window) search_in_window(word);
    } else if (const SearchResult* shown = pane_->shown()) {
        if (show_in_window) show_in_window(*shown);
    } else {
        return;
    }
    close_popup();
}

void Popup::update_header() {
    const bool busy = pane_->busy();
    QLabel* title = header_->title;
    title->setText(popup_title(pane_->shown(), busy ? pane_->word() : std::string()));
    title->setToolTip(title->text());
    header_->window_button->setEnabled(busy || pane_->shown() != nullptr);
}

void Popup::put_in_header(HeaderPlace place, QWidget* widget) {
    QWidget* holder = place == HeaderPlace::Speak  ? header_->speak_place
                      : place == HeaderPlace::Star ? header_->star_place
                                                   : header_->anki_place;
    holder->layout()->addWidget(widget);
    holder->show();
}

void Popup::follow_text_size(int n) {
    // The header and the status follow the text, as the window's controls do.
    QFont ui = font();
    ui.setPointSize(ui_font_size(n));
    setFont(ui);
    QFont title = pane_->zoom().fonts().uk_bold;
    title.setPointSize(ui_font_size(n) + 1);
    header_->title->setFont(title);
    if (state_->settings.popup_text_size == n) return;
    state_->settings.set_popup_text_size(n);
    keep_settings();
}

void Popup::keep_size() {
    const PopupSize kept{width(), height()};
    if (state_->settings.popup_size == kept) return;
    state_->settings.set_popup_size(kept);
    keep_settings();
}

void Popup::keep_settings() {
    SaveOutcome saved = save_program_settings(*state_);
    if (!saved) pane_->status_line().notice(QString::fromStdString(settings_not_saved_status(saved)));
}

bool Popup::event(QEvent* event) {
    // Control with plus, minus or zero sizes the popup's text, not the
    // main window's (whose keys hold for the whole program): taken here
    // before any shortcut sees them.
    if (event->type() == QEvent::ShortcutOverride && size_step(*static_cast<QKeyEvent*>(event)) != 0) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void Popup::keyPressEvent(QKeyEvent* event) {
    const int step = size_step(*event);
    if (step == 100) {
        pane_->zoom().set_size(static_cast<int>(DEFAULT_POPUP_TEXT_SIZE));
    } else if (step != 0) {
        pane_->zoom().step(step);
    } else {
        QWidget::keyPressEvent(event);
    }
}

void Popup::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isVisible()) return;
    if (isActiveWindow()) {
        was_active_ = true;
        return;
    }
    // The reader went elsewhere: a click outside, or another window took
    // the focus.
    if (was_active_ && !pinned()) close_popup();
}

bool Popup::eventFilter(QObject* watched, QEvent* event) {
    if (watched != pane_->text_edit()->viewport() || event->type() != QEvent::Wheel) {
        return QWidget::eventFilter(watched, event);
    }
    auto* wheel = static_cast<QWheelEvent*>(event);
    if (!(wheel->modifiers() & Qt::ControlModifier)) return false;
    pane_->zoom().step(wheel->angleDelta().y() > 0 ? 1 : -1);
    return true;
}

void Popup::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        pane_->zoom().step(event->angleDelta().y() > 0 ? 1 : -1);
        return;
    }
    QWidget::wheelEvent(event);
}

void Popup::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // Frameless: a thin line keeps it apart from what lies beneath.
    QPainter p(this);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace tarvel
