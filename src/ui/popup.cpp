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
#include "ui/result_pane.h"
#include "ui/status_line.h"

namespace tarvel {

namespace {

QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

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

    set_text_size(pane_->text_size());
    update_header();
}

Popup::~Popup() = default;

void Popup::build() {
    auto* outer = new QVBoxLayout(this);
    // Room for the border drawn around it.
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);

    header_ = new QWidget;
    header_->setObjectName(QStringLiteral("popup_header"));
    header_->setCursor(Qt::SizeAllCursor);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(8, 2, 2, 2);
    row->setSpacing(2);
    title_ = new QLabel;
    title_->setObjectName(QStringLiteral("popup_title"));
    title_->setTextFormat(Qt::PlainText);
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(title_, 1);
    // Kept for the library's star and for the Anki button.
    for (auto [place, name] :
         {std::pair{&star_place_, "popup_star_place"}, std::pair{&anki_place_, "popup_anki_place"}}) {
        *place = new QWidget;
        (*place)->setObjectName(QString::fromLatin1(name));
        auto* holder = new QHBoxLayout(*place);
        holder->setContentsMargins(0, 0, 0, 0);
        holder->setSpacing(0);
        (*place)->hide();
        row->addWidget(*place);
    }
    window_button_ = header_button(QStringLiteral("ウィンドウで開く"), "popup_window_btn",
                                   QStringLiteral("メインウィンドウで開く（Ctrl+Enter）"));
    row->addWidget(window_button_);
    pin_button_ = header_button(QString(), "popup_pin_btn", QStringLiteral("ピン留め：ほかをクリックしても閉じない"));
    pin_button_->setCheckable(true);
    pin_button_->setIcon(pin_icon(palette().color(QPalette::WindowText)));
    row->addWidget(pin_button_);
    QToolButton* close_button = header_button(QStringLiteral("×"), "popup_close_btn", QStringLiteral("閉じる（Esc）"));
    row->addWidget(close_button);
    for (QWidget* w : {static_cast<QWidget*>(window_button_), static_cast<QWidget*>(pin_button_),
                       static_cast<QWidget*>(close_button)}) {
        w->setCursor(Qt::ArrowCursor);
    }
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
    grip_ = new CornerGrip;
    grip_->installEventFilter(this);
    bottom->addWidget(grip_, 0, Qt::AlignBottom | Qt::AlignRight);
    outer->addLayout(bottom);

    connect(window_button_, &QToolButton::clicked, this, [this] { open_in_window(); });
    connect(pin_button_, &QToolButton::toggled, this, [this](bool) { update_header(); });
    connect(close_button, &QToolButton::clicked, this, [this] { close_popup(); });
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
        pin_button_->setChecked(false);
        pane_->clear();
    }
    setGeometry(place);
    if (fresh) {
        was_active_ = false;
        resized_ = false;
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
    if (resized_) keep_size();
    resized_ = false;
    drag_ = Drag::None;
    QWidget::closeEvent(event);
    update_header();
    if (closed) closed();
}

bool Popup::pinned() const { return pin_button_->isChecked(); }

void Popup::set_pinned(bool pinned) { pin_button_->setChecked(pinned); }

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
    title_->setText(popup_title(pane_->shown(), busy ? pane_->word() : std::string()));
    title_->setToolTip(title_->text());
    window_button_->setEnabled(busy || pane_->shown() != nullptr);
}

void Popup::put_in_header(HeaderPlace place, QWidget* widget) {
    QWidget* holder = place == HeaderPlace::Star ? star_place_ : anki_place_;
    holder->layout()->addWidget(widget);
    holder->show();
}

void Popup::set_text_size(int size) {
    pane_->set_text_size(size);
    const int n = pane_->text_size();
    // The header and the status follow the text, as the window's controls do.
    QFont ui = font();
    ui.setPointSize(ui_font_size(n));
    setFont(ui);
    QFont title = pane_->fonts().uk_bold;
    title.setPointSize(ui_font_size(n) + 1);
    title_->setFont(title);
    if (state_->settings.popup_text_size == n) return;
    state_->settings.set_popup_text_size(n);
    keep_settings();
}

int Popup::text_size() const { return pane_->text_size(); }

void Popup::bump(int d) { set_text_size(pane_->text_size() + d); }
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
        set_text_size(static_cast<int>(DEFAULT_POPUP_TEXT_SIZE));
    } else if (step != 0) {
        bump(step);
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
    if (watched == pane_->text_edit()->viewport()) {
        if (event->type() != QEvent::Wheel) return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (!(wheel->modifiers() & Qt::ControlModifier)) return false;
        bump(wheel->angleDelta().y() > 0 ? 1 : -1);
        return true;
    }
    const bool mouse_event = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
                             event->type() == QEvent::MouseButtonRelease;
    if (watched == grip_ && mouse_event) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (mouse->button() != Qt::LeftButton) return false;
            resized_ = true;
            // Where the desktop places windows, it resizes them too.
            if (desktop_places_windows() && windowHandle() &&
                windowHandle()->startSystemResize(Qt::RightEdge | Qt::BottomEdge)) {
                return true;
            }
            drag_ = Drag::Resize;
            drag_start_ = mouse->globalPosition().toPoint();
            drag_geometry_ = geometry();
            return true;
        case QEvent::MouseMove:
            if (drag_ != Drag::Resize) return false;
            resize(drag_geometry_.size().expandedTo(MIN_POPUP_SIZE) +
                   QSize(mouse->globalPosition().toPoint().x() - drag_start_.x(),
                         mouse->globalPosition().toPoint().y() - drag_start_.y()));
            return true;
        case QEvent::MouseButtonRelease:
            if (drag_ != Drag::Resize) return false;
            drag_ = Drag::None;
            keep_size();
            return true;
        default: return false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Popup::mousePressEvent(QMouseEvent* event) {
    // A press on the header (its title or its free space) moves the popup.
    if (event->button() != Qt::LeftButton || !header_->geometry().contains(event->position().toPoint())) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    drag_ = Drag::Move;
    drag_start_ = event->globalPosition().toPoint();
    drag_geometry_ = geometry();
}

void Popup::mouseMoveEvent(QMouseEvent* event) {
    if (drag_ != Drag::Move) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    move(drag_geometry_.topLeft() + (event->globalPosition().toPoint() - drag_start_));
}

void Popup::mouseReleaseEvent(QMouseEvent* event) {
    if (drag_ == Drag::Move) {
        drag_ = Drag::None;
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void Popup::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        bump(event->angleDelta().y() > 0 ? 1 : -1);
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
