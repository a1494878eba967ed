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
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>

#include "text/unicode.h"
#include "ui/follow.h"
#include "ui/placement.h"
#include "ui/program_state.h"
#include "ui/provisional.h"
#include "ui/search_runner.h"
#include "ui/status_line.h"
#include "ui/view_clicks.h"

namespace tarvel {

namespace {

QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

constexpr int REDRAW_DELAY_MS = 50;
constexpr int GRIP_SIZE = 14;

bool has_table(const std::vector<ViewRow>& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const ViewRow& r) { return r.kind == RowKind::PTable; });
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
      options_(std::move(options)),
      size_(static_cast<int>(std::clamp<long long>(state_->settings.popup_text_size, MIN_SIZE, MAX_SIZE))),
      fonts_(platform_families(), size_) {
    setObjectName(QStringLiteral("popup"));
    setWindowTitle(QStringLiteral("tarvel-ja"));
    setProperty(OWN_TEXT_SIZE_PROPERTY, true);
    setMinimumSize(MIN_POPUP_SIZE);
    resize(popup_size(state_->settings.popup_size));
    build();

    view_ = std::make_unique<ResultView>(txt_, fonts_, std::move(measure));
    provisional_ = std::make_unique<ProvisionalView>(*view_, *txt_);
    // Links and words are followed inside the popup; the view owns this.
    new ViewClicks(txt_, [this](const QString& word) { follow(word); });

    SearchRunner::Handlers handlers;
    handlers.status = [this](const SearchStatus& status) { status_->show_status(status); };
    handlers.content = [this](const std::vector<ViewRow>& rows) {
        steps_.leave(runner_->search_id(), view_->scroll_fraction());
        provisional_->show(rows);
    };
    handlers.filled = [this](const std::vector<ViewRow>& rows) { provisional_->fill(rows); };
    handlers.result = [this](SearchResult result) { show_result(std::move(result)); };
    handlers.failed = [this](const SearchStatus& status) { status_->show_status(status); };
    handlers.finished = [this] { fin(); };
    runner_ = new SearchRunner(state_->context, std::move(handlers), this);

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
    QList<QKeySequence> back = QKeySequence::keyBindings(QKeySequence::Back);
    QList<QKeySequence> forward = QKeySequence::keyBindings(QKeySequence::Forward);
#ifndef Q_OS_MACOS
    for (auto* keys : {&back, &forward}) {
        const QKeySequence alt(Qt::AltModifier | (keys == &back ? Qt::Key_Left : Qt::Key_Right));
        if (!keys->contains(alt)) keys->append(alt);
    }
#endif
    for (const QKeySequence& key : back) bind(key, [this] { go_back(); });
    for (const QKeySequence& key : forward) bind(key, [this] { go_forward(); });

    apply_text_size(size_);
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
    close_button_ = header_button(QStringLiteral("×"), "popup_close_btn", QStringLiteral("閉じる（Esc）"));
    row->addWidget(close_button_);
    for (QWidget* w : {static_cast<QWidget*>(window_button_), static_cast<QWidget*>(pin_button_),
                       static_cast<QWidget*>(close_button_)}) {
        w->setCursor(Qt::ArrowCursor);
    }
    outer->addWidget(header_);

    txt_ = new QTextEdit;
    txt_->setObjectName(QStringLiteral("popup_txt"));
    txt_->setAcceptRichText(false);
    txt_->setReadOnly(true);
    txt_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txt_->setUndoRedoEnabled(false);
    txt_->setLineWrapMode(QTextEdit::WidgetWidth);
    txt_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    txt_->setFrameShape(QFrame::NoFrame);
    txt_->viewport()->installEventFilter(this);
    outer->addWidget(txt_, 1);

    // The status below the article, the corner that resizes at its right.
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    status_ = new StatusLine;
    status_->setObjectName(QStringLiteral("popup_status_row"));
    status_->on_suggestion = [this](const std::string& word) { look_up(word); };
    bottom->addWidget(status_, 1);
    grip_ = new CornerGrip;
    grip_->installEventFilter(this);
    bottom->addWidget(grip_, 0, Qt::AlignBottom | Qt::AlignRight);
    outer->addLayout(bottom);

    connect(window_button_, &QToolButton::clicked, this, [this] { open_in_window(); });
    connect(pin_button_, &QToolButton::toggled, this, [this](bool) { update_header(); });
    connect(close_button_, &QToolButton::clicked, this, [this] { close_popup(); });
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
        steps_ = Steps();
        view_->show({});
        txt_->clear();
        status_->set_text({});
        pin_button_->setChecked(false);
        results_changed();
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
    txt_->setFocus();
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
    if (runner_->busy()) {
        // Another word takes the place of the one under way.
        runner_->cancel();
        provisional_->restore();
    }
    SearchOptions options = options_ ? options_() : stored_search_options(*state_);
    // The popup has no button to save the page with.
    options.not_found_hint = NotFoundHint::None;
    status_->show_status(searching_status(w));
    runner_->start(w, options);
    update_header();
}

void Popup::say(const QString& text) {
    if (!isVisible() || !pinned()) open_at(place_for_pointer());
    status_->set_text(text);
}

void Popup::close_popup() { close(); }

void Popup::closeEvent(QCloseEvent* event) {
    // A search still under way is of no use to anyone now.
    runner_->cancel();
    provisional_->restore();
    if (resized_) keep_size();
    resized_ = false;
    drag_ = Drag::None;
    QWidget::closeEvent(event);
    update_header();
    if (closed) closed();
}

bool Popup::pinned() const { return pin_button_->isChecked(); }

void Popup::set_pinned(bool pinned) { pin_button_->setChecked(pinned); }

bool Popup::busy() const { return runner_->busy(); }

std::string Popup::word() const {
    if (busy()) return runner_->last_word();
    return shown_result() ? shown_result()->word : std::string();
}

void Popup::show_result(SearchResult result) {
    const bool provisional = provisional_->shown();
    steps_.add(std::move(result), runner_->search_id(),
               provisional ? std::nullopt : std::optional<double>(view_->scroll_fraction()));
    const SearchResult& shown = steps_.shown()->result;
    if (shown.outcome == SearchOutcome::Found && provisional) {
        view_->fill(shown.rows);
    } else if (shown.outcome == SearchOutcome::Found) {
        view_->show(shown.rows);
    } else {
        view_->show({}, std::string(NOT_FOUND_VIEW_TEXT));
    }
    provisional_->keep();
    status_->show_status(shown.status);
    results_changed();
}

void Popup::fin() {
    // A search that ended without its result leaves the view it replaced.
    provisional_->restore();
    update_header();
}

void Popup::show_step(std::size_t index) {
    if (index >= steps_.size() || index == steps_.at()) return;
    if (busy()) {
        runner_->cancel();
        provisional_->restore();
    }
    const Steps::Step& step = steps_.go(index, view_->scroll_fraction());
    const SearchResult& result = step.result;
    if (result.outcome == SearchOutcome::Found) {
        view_->show(result.rows);
    } else {
        view_->show({}, std::string(NOT_FOUND_VIEW_TEXT));
    }
    view_->set_scroll_fraction(step.scroll);
    status_->show_status(result.status);
    results_changed();
}

void Popup::go_back() {
    if (can_go_back()) show_step(steps_.at() - 1);
}

void Popup::go_forward() {
    if (can_go_forward()) show_step(steps_.at() + 1);
}

void Popup::follow(const QString& word) {
    static const WordLinks none;
    const WordLinks& links = shown_result() ? shown_result()->links : none;
    const std::string target = follow_target(links, word.toStdString());
    if (!target.empty()) look_up(target);
}

void Popup::open_in_window() {
    // The window comes up first, so that nobody takes the popup's going for
    // the program's end.
    if (busy()) {
        const std::string word = runner_->last_word();
        runner_->cancel();
        provisional_->restore();
        if (search_in_window) search_in_window(word);
    } else if (const SearchResult* shown = shown_result()) {
        if (show_in_window) show_in_window(*shown);
    } else {
        return;
    }
    close_popup();
}

void Popup::results_changed() {
    update_header();
    for (const auto& watcher : result_watchers_) watcher(shown_result());
}

void Popup::update_header() {
    title_->setText(popup_title(shown_result(), busy() ? runner_->last_word() : std::string()));
    title_->setToolTip(title_->text());
    window_button_->setEnabled(busy() || shown_result() != nullptr);
}

void Popup::put_in_header(HeaderPlace place, QWidget* widget) {
    QWidget* holder = place == HeaderPlace::Star ? star_place_ : anki_place_;
    holder->layout()->addWidget(widget);
    holder->show();
}

void Popup::watch_results(std::function<void(const SearchResult* shown)> watcher) {
    result_watchers_.push_back(std::move(watcher));
}

void Popup::apply_text_size(int size) {
    size_ = std::clamp(size, MIN_SIZE, MAX_SIZE);
    const bool redraw = has_table(view_->last_rows());
    const double fraction = redraw ? view_->scroll_fraction() : 0.0;

    fonts_.set_size(size_);
    // The header and the status follow the text, as the window's controls do.
    QFont ui = font();
    ui.setPointSize(ui_font_size(size_));
    setFont(ui);
    QFont title = fonts_.uk_bold;
    title.setPointSize(ui_font_size(size_) + 1);
    title_->setFont(title);
    txt_->setFont(fonts_.body_font);
    view_->refresh_fonts();

    // Word-form tables take tab stops measured anew.
    if (redraw) {
        QTimer::singleShot(REDRAW_DELAY_MS, this, [this, fraction] {
            std::vector<ViewRow> rows = view_->last_rows();
            view_->show(rows);
            view_->set_scroll_fraction(fraction);
        });
    }
}

void Popup::set_text_size(int size) {
    apply_text_size(size);
    if (state_->settings.popup_text_size == size_) return;
    state_->settings.set_popup_text_size(size_);
    keep_settings();
}

void Popup::bump(int d) { set_text_size(size_ + d); }

void Popup::keep_size() {
    const PopupSize kept{width(), height()};
    if (state_->settings.popup_size == kept) return;
    state_->settings.set_popup_size(kept);
    keep_settings();
}

void Popup::keep_settings() {
    SaveOutcome saved = save_program_settings(*state_);
    if (!saved) status_->notice(QString::fromStdString(settings_not_saved_status(saved)));
}

int Popup::size_step(const QKeyEvent& key) {
    if (!(key.modifiers() & Qt::ControlModifier)) return 0;
    switch (key.key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: return 1;
    case Qt::Key_Minus: return -1;
    case Qt::Key_0: return 100;  // back to the popup's first size
    default: return 0;
    }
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
    if (watched == txt_->viewport()) {
        if (event->type() == QEvent::Wheel) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            if (wheel->modifiers() & Qt::ControlModifier) {
                bump(wheel->angleDelta().y() > 0 ? 1 : -1);
                return true;
            }
        }
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::BackButton) {
                go_back();
                return true;
            }
            if (mouse->button() == Qt::ForwardButton) {
                go_forward();
                return true;
            }
        }
        return false;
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
