#include "ui/result_pane.h"

#include <QApplication>
#include <QKeySequence>
#include <QMouseEvent>
#include <QShortcut>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "ui/anki_button.h"
#include "ui/follow.h"
#include "ui/provisional.h"
#include "ui/search_runner.h"
#include "ui/speech_parts.h"
#include "ui/star_button.h"
#include "ui/status_line.h"
#include "ui/view_clicks.h"
#include "ui/zoom.h"

namespace tarvel {

namespace detail {

// "1. " as "1".
std::string number_of(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '.' || text.back() == ')')) text.pop_back();
    return text;
}

// The row of `rows` where the article `headword` begins, or that of its
// sense `sense` when it has one of that number before the article after it
// (`next`, empty for none) begins.
std::optional<std::size_t> row_of(const std::vector<ViewRow>& rows, const std::string& headword,
                                  const std::string& sense, const std::string& next) {
    auto head_row = [&](const ViewRow& row, const std::string& text) {
        return row.kind == RowKind::Head && !row.spans.empty() && row.spans[0].kind == SpanKind::Head &&
               row.spans[0].text == text;
    };
    std::optional<std::size_t> head;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ViewRow& row = rows[i];
        if (!head) {
            if (head_row(row, headword)) head = i;
            if (head && sense.empty()) return head;
            continue;
        }
        if (!next.empty() && head_row(row, next)) break;
        if (row.kind == RowKind::Def && !row.spans.empty() && row.spans[0].kind == SpanKind::Num &&
            number_of(row.spans[0].text) == sense) {
            return i;
        }
    }
    return head;
}

// Scrolls `view`, showing `result`, to the article and sense of `to`.
void scroll_to_sense(ResultView& view, const SearchResult& result, const ResultPane::Sense& to) {
    std::string next;
    for (std::size_t a = 0; a + 1 < result.articles.size(); ++a) {
        if (result.articles[a].head == to.headword) next = result.articles[a + 1].head;
    }
    if (std::optional<std::size_t> row = row_of(view.last_rows(), to.headword, to.sense, next)) {
        view.scroll_to_row(*row);
    }
}

void show_rows(ResultView& view, const SearchResult& result) {
    if (result.outcome == SearchOutcome::Found) {
        view.show(result.rows);
    } else {
        view.show({}, std::string(NOT_FOUND_VIEW_TEXT));
    }
}

std::string headword_of(const SearchResult* shown) {
    if (!shown || shown->outcome != SearchOutcome::Found || shown->articles.empty()) return {};
    return shown->articles.front().head;
}

// A shortcut over the whole of `host`'s window.
template <class Action>
QShortcut* bind(QWidget* host, const QKeySequence& key, Action action) {
    auto* shortcut = new QShortcut(key, host);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, host, action);
    return shortcut;
}

// Back and forward over the whole of the host's window: the platform's own
// keys (Command+[ and Command+] on macOS), Alt+Left and Alt+Right everywhere
// else, and the mouse's back and forward buttons. It goes with `owner`.
class StepKeys : public QObject {
public:
    StepKeys(QObject* owner, QWidget* host, std::function<void(int by)> go)
        : QObject(owner), host_(host), go_(std::move(go)) {
        QList<QKeySequence> back = QKeySequence::keyBindings(QKeySequence::Back);
        QList<QKeySequence> forward = QKeySequence::keyBindings(QKeySequence::Forward);
#ifndef Q_OS_MACOS
        for (auto* keys : {&back, &forward}) {
            const QKeySequence alt(Qt::AltModifier | (keys == &back ? Qt::Key_Left : Qt::Key_Right));
            if (!keys->contains(alt)) keys->append(alt);
        }
#endif
        for (const QKeySequence& key : back) bind(host_, key, [this] { go_(-1); });
        for (const QKeySequence& key : forward) bind(host_, key, [this] { go_(1); });
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || widget->window() != host_->window()) return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::BackButton && mouse->button() != Qt::ForwardButton) return false;
        go_(mouse->button() == Qt::BackButton ? -1 : 1);
        return true;
    }

private:
    QWidget* host_;
    std::function<void(int by)> go_;
};

}  // namespace detail

ResultPane::ResultPane(SearchContext context, int text_size, Measure measure, const QString& view_name, QWidget* host)
    : QObject(host), host_(host), zoom_(new TextZoom(text_size, this)) {
    txt_ = new QTextEdit;
    txt_->setObjectName(view_name);
    txt_->setAcceptRichText(false);
    // An article to read and copy from, never to edit.
    txt_->setReadOnly(true);
    txt_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txt_->setUndoRedoEnabled(false);
    txt_->setLineWrapMode(QTextEdit::WidgetWidth);
    txt_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    txt_->setFont(zoom_->fonts().body_font);
    status_ = new StatusLine;
    status_->on_suggestion = [this](const std::string& word) {
        if (go_to) go_to(word);
    };

    view_ = std::make_unique<ResultView>(txt_, zoom_->fonts(), std::move(measure));
    zoom_->show_in(txt_, view_.get());
    provisional_ = std::make_unique<ProvisionalView>(*view_, *txt_);
    new ViewClicks(
        txt_, [this](const QString& word) { follow(word); }, [this] { return busy(); });

    SearchRunner::Handlers handlers;
    handlers.status = [this](const SearchStatus& status) { status_->show_status(status); };
    handlers.content = [this](const std::vector<ViewRow>& rows) {
        // The step being left keeps the reader's place for going back.
        steps_.leave(runner_->search_id(), view_->scroll_fraction());
        provisional_->show(rows);
    };
    handlers.filled = [this](const std::vector<ViewRow>& rows) { provisional_->fill(rows); };
    handlers.result = [this](SearchResult result) { show_result(std::move(result)); };
    handlers.failed = [this](const SearchStatus& status) { status_->show_status(status); };
    handlers.finished = [this] {
        // A search that ended without its result (failed on the way) leaves
        // the view it replaced.
        provisional_->restore();
        set_busy(false);
    };
    runner_ = new SearchRunner(std::move(context), std::move(handlers), this);
    new detail::StepKeys(this, host_, [this](int by) { go(by); });
}

ResultPane::~ResultPane() = default;

void ResultPane::search(const std::string& word, const SearchOptions& options, std::optional<Sense> sense) {
    if (busy()) {
        // Another word takes the place of the one under way.
        runner_->cancel();
        provisional_->restore();
    }
    status_->show_status(searching_status(word));
    sense_ = std::move(sense);
    runner_->start(word, options);
    sense_search_ = runner_->search_id();
    // Unless it could not even start (and said so).
    if (busy()) set_busy(true);
}

void ResultPane::cancel(std::optional<SearchStatus> said) {
    if (!busy()) return;
    runner_->cancel();
    if (said) status_->show_status(*said);
    provisional_->restore();
    set_busy(false);
}

bool ResultPane::busy() const { return runner_->busy(); }

std::string ResultPane::word() const {
    if (busy()) return runner_->last_word();
    return shown() ? shown()->word : std::string();
}

void ResultPane::show_result(SearchResult result) {
    const bool provisional = provisional_->shown();
    // Where the reader was, unless the search's first content has replaced
    // that view already (the place was noted then).
    steps_.add(std::move(result), runner_->search_id(),
               provisional ? std::nullopt : std::optional<double>(view_->scroll_fraction()));
    const SearchResult& shown = steps_.shown()->result;
    if (shown.outcome == SearchOutcome::Found && provisional) {
        // The article is up already: its last translations go in place.
        view_->fill(shown.rows);
    } else {
        detail::show_rows(*view_, shown);
    }
    provisional_->keep();
    if (sense_ && sense_search_ == runner_->search_id() && shown.outcome == SearchOutcome::Found) {
        detail::scroll_to_sense(*view_, shown, *sense_);
    }
    sense_.reset();
    status_->show_status(anki_ ? anki_->with_waiting(shown.status) : shown.status);
    if (added) added(shown);
    changed();
}

void ResultPane::show_from_memory(SearchResult result) {
    cancel();
    steps_.add(std::move(result), runner_->take_id(), view_->scroll_fraction());
    show_step(0.0);
    if (added) added(steps_.shown()->result);
}

void ResultPane::clear() {
    cancel();
    steps_ = Steps();
    view_->show({});
    txt_->clear();
    status_->set_text({});
    changed();
}

void ResultPane::go(int by) {
    const long long index = static_cast<long long>(steps_.at()) + by;
    if (by == 0 || index < 0 || index >= static_cast<long long>(steps_.size())) return;
    // Whatever is under way would replace the step asked for.
    cancel();
    const Steps::Step& step = steps_.go(static_cast<std::size_t>(index), view_->scroll_fraction());
    show_step(step.scroll);
}

void ResultPane::show_step(double scroll) {
    const SearchResult& result = steps_.shown()->result;
    detail::show_rows(*view_, result);
    view_->set_scroll_fraction(scroll);
    status_->show_status(anki_ ? anki_->with_waiting(result.status) : result.status);
    // Its page is the one a save writes.
    if (result.html) runner_->keep_page(result.html, result.word);
    if (recalled) recalled(result);
    changed();
}

void ResultPane::follow(const QString& word) {
    static const WordLinks none;
    const std::string target = follow_target(shown() ? shown()->links : none, word.toStdString());
    if (!target.empty() && go_to) go_to(target);
}

void ResultPane::set_busy(bool busy) {
    QWidget* page = txt_->viewport();
    if (busy) {
        if (page->cursor().shape() != Qt::BusyCursor) idle_cursor_ = page->cursor();
        page->setCursor(Qt::BusyCursor);
    } else {
        page->setCursor(idle_cursor_);
    }
    // Notices that waited for the search are said after its status.
    status_->set_busy(busy);
    if (busy_changed) busy_changed(busy);
}

void ResultPane::attach_star(StarButton* star) {
    star->set_library(runner_->services().library);
    watch([star](const SearchResult* shown) { star->set_headword(detail::headword_of(shown)); });
    // Command+D on macOS, where Qt reads Ctrl as Command.
    detail::bind(host_, QKeySequence(Qt::ControlModifier | Qt::Key_D), [star] {
        if (star->isEnabled()) star->toggle_star();
    });
}

AnkiActions& ResultPane::attach_anki(QToolButton* button, AnkiTarget target, std::function<void()> open_settings) {
    // On the pane's own runner: its adds and checks stop with it.
    anki_ = new AnkiActions(runner_->services(), std::move(target), runner_->context().keys, host_);
    AnkiActions* actions = anki_;
    auto* bound = new AnkiButton(
        button, *actions, [this] { return shown(); }, std::move(open_settings));
    watch([actions, bound](const SearchResult* shown) {
        if (shown) actions->check(*shown);
        bound->refresh();
    });
    detail::bind(host_, QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_A), [this] {
        if (const SearchResult* result = shown()) anki_->activate(*result);
    })->setObjectName(QStringLiteral("anki_shortcut"));
    return *anki_;
}

SpeechParts& ResultPane::attach_speech(std::shared_ptr<SpeechOutput> voice) {
    speech_ = new SpeechParts(*this, std::move(voice), host_);
    return *speech_;
}

void ResultPane::watch(std::function<void(const SearchResult* shown)> watcher) {
    watchers_.push_back(std::move(watcher));
}

void ResultPane::changed() {
    for (const auto& watcher : watchers_) watcher(shown());
}

}  // namespace tarvel
