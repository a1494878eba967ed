// Moving between words: following a word of the view, back and forward
// through the session's results, and the history of every word looked up.
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextEdit>

#include "app/status.h"
#include "ui/anki_button.h"
#include "ui/controls.h"
#include "ui/follow.h"
#include "ui/history_dialog.h"
#include "ui/search_runner.h"
#include "ui/star_button.h"
#include "ui/status_line.h"
#include "ui/view_clicks.h"
#include "ui/widgets.h"
#include "ui/window.h"

namespace tarvel {

namespace {

QString qstr(const std::string& s) { return QString::fromStdString(s); }

#ifndef Q_OS_MACOS
QList<QKeySequence> with(QList<QKeySequence> keys, const QKeySequence& extra) {
    if (!keys.contains(extra)) keys.append(extra);
    return keys;
}
#endif

}  // namespace

void MainWindow::install_navigation() {
    // The platform's own keys (Command+[ and Command+] on macOS), and
    // Alt+Left and Alt+Right everywhere else.
    QList<QKeySequence> back = QKeySequence::keyBindings(QKeySequence::Back);
    QList<QKeySequence> forward = QKeySequence::keyBindings(QKeySequence::Forward);
#ifndef Q_OS_MACOS
    back = with(back, QKeySequence(Qt::AltModifier | Qt::Key_Left));
    forward = with(forward, QKeySequence(Qt::AltModifier | Qt::Key_Right));
#endif
    auto bind = [this](const QList<QKeySequence>& keys, auto action) {
        for (const QKeySequence& key : keys) {
            auto* shortcut = new QShortcut(key, this);
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, this, action);
        }
    };
    bind(back, [this] { go_back(); });
    bind(forward, [this] { go_forward(); });
    // Control+H on every platform: Command+H hides the program on macOS.
#ifdef Q_OS_MACOS
    bind({QKeySequence(Qt::MetaModifier | Qt::Key_H)}, [this] { open_history(); });
#else
    bind({QKeySequence(Qt::ControlModifier | Qt::Key_H)}, [this] { open_history(); });
#endif

    txt_->viewport()->setMouseTracking(true);
}

void MainWindow::update_navigation() {
    controls_->back_button->setEnabled(can_go_back());
    controls_->forward_button->setEnabled(can_go_forward());
}

void MainWindow::show_step(std::size_t index) {
    if (index >= steps_.size() || index == steps_.at()) return;
    // Whatever is under way would replace the step asked for.
    if (busy()) cancel_search();
    const Steps::Step& step = steps_.go(index, view_->scroll_fraction());
    show_shown_step(step.scroll);
}

void MainWindow::show_shown_step(double scroll) {
    const SearchResult& result = steps_.shown()->result;
    if (result.outcome == SearchOutcome::Found) {
        view_->show(result.rows);
    } else {
        view_->show({}, std::string(NOT_FOUND_VIEW_TEXT));
    }
    view_->set_scroll_fraction(scroll);
    controls_->entry->setText(qstr(result.word));
    after_result(result);
    status_->show_status(anki_->with_waiting(result.status));
    anki_->check(result);
    if (result.html) runner_->keep_page(result.html, result.word);
    update_navigation();
}

void MainWindow::show_from_memory(SearchResult result) {
    if (busy()) cancel_search();
    steps_.add(std::move(result), runner_->take_id(), view_->scroll_fraction());
    show_shown_step(0.0);
    if (history_ && history_->isVisible()) history_->reload();
}

void MainWindow::go_back() {
    if (can_go_back()) show_step(steps_.at() - 1);
}

void MainWindow::go_forward() {
    if (can_go_forward()) show_step(steps_.at() + 1);
}

void MainWindow::follow(const QString& word) {
    static const WordLinks none;
    const WordLinks& links = last_result() ? last_result()->links : none;
    search_for(follow_target(links, word.toStdString()));
}

QString MainWindow::view_word_at(QPoint pos) const { return tarvel::view_word_at(*txt_, pos); }

void MainWindow::update_view_cursor(QPoint pos, Qt::KeyboardModifiers modifiers) {
    if (busy()) return;
    bool followable = !txt_->anchorAt(pos).isEmpty() ||
                      ((modifiers & Qt::ControlModifier) && !view_word_at(pos).isEmpty());
    Qt::CursorShape shape = followable ? Qt::PointingHandCursor : Qt::IBeamCursor;
    if (txt_->viewport()->cursor().shape() != shape) txt_->viewport()->setCursor(shape);
}

bool MainWindow::view_event(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        press_pos_ = mouse->position().toPoint();
        press_link_ = txt_->anchorAt(press_pos_);
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        QPoint pos = mouse->position().toPoint();
        // A drag selects text; only a click follows.
        if ((pos - press_pos_).manhattanLength() >= QApplication::startDragDistance()) return false;
        if (mouse->modifiers() & Qt::ControlModifier) {
            QString link = txt_->anchorAt(pos);
            QString word = link.isEmpty() ? view_word_at(pos) : link;
            if (!word.isEmpty()) follow(word);
        } else if (!press_link_.isEmpty() && txt_->anchorAt(pos) == press_link_) {
            follow(press_link_);
        }
        return false;
    }
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        QPoint pos = mouse->position().toPoint();
        // A link followed at the first click.
        if (!txt_->anchorAt(pos).isEmpty()) return true;
        QString word = view_word_at(pos);
        if (word.isEmpty()) return false;
        follow(word);
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        update_view_cursor(mouse->position().toPoint(), mouse->modifiers());
        return false;
    }
    default:
        return false;
    }
}

bool MainWindow::navigation_event(QObject* watched, QEvent* event) {
    if (txt_ == nullptr || controls_ == nullptr) return false;
    if (watched == txt_->viewport()) {
        if (view_event(event)) return true;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || widget->window() != this) return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::BackButton) {
            go_back();
            return true;
        }
        if (mouse->button() == Qt::ForwardButton) {
            go_forward();
            return true;
        }
        return false;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // Control pressed or let go over the view changes what a click does there.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Control || !isActiveWindow()) return false;
        QPoint pos = txt_->viewport()->mapFromGlobal(QCursor::pos());
        if (txt_->viewport()->rect().contains(pos)) update_view_cursor(pos, key->modifiers());
        return false;
    }
    default:
        return false;
    }
}

void MainWindow::open_history() {
    const SearchServices& services = runner_->services();
    if (!services.library) {
        set_status(services.library_note.empty() ? QStringLiteral("履歴を開けません") : qstr(services.library_note));
        return;
    }
    if (history_ == nullptr) {
        history_ = new HistoryDialog(services.library, options_.confirm,
                                     [this](const std::string& word) { search_for(word); }, this);
        history_->set_export([this](const std::vector<std::string>& words) { export_flashcards(words); });
        history_->set_show_found([this](const FindHit& hit) { show_found(hit); });
        history_->set_star_changed([this](const std::string&, bool) { controls_->star_button->refresh(); });
    } else {
        history_->reload();
    }
    history_->show();
    history_->raise();
    history_->activateWindow();
    history_->filter()->setFocus();
}

}  // namespace tarvel
