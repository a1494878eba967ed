/*
 * Adds speech to the result view: a shortcut, a button, context menu entries and clicks in the
 * text all end in one Speaker. What can be said at a point is found in two ways: a form is read
 * from the properties of the character format there, an example is put together from the spans of
 * its row. The headword comes from the first article of the result shown. Mouse events are
 * filtered so that a press is only remembered and the release decides whether it was a click.
 */
#include "ui/speech_parts.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

#include "ui/render.h"
#include "ui/result_pane.h"
#include "ui/search_runner.h"
#include "ui/speaker.h"
#include "ui/status_line.h"
#include "ui/view_clicks.h"

namespace tarvel {

namespace detail {

// The format of the character at `position` (the one after it in the text).
QTextCharFormat format_at(const QTextDocument& doc, int position) {
    // The document's count includes its closing paragraph separator: "abc" counts 4, so 0 to 2
    // pass and 3 gives an empty format.
    if (position < 0 || position + 1 >= doc.characterCount()) return {};
    QTextCursor cursor(const_cast<QTextDocument*>(&doc));
    // A cursor reports the format of the character before it, hence the step of one.
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

std::string headword_shown(const ResultPane& pane) {
    const SearchResult* shown = pane.shown();
    if (!shown || shown->outcome != SearchOutcome::Found || shown->articles.empty()) return {};
    return shown->articles.front().head;
}

}  // namespace detail

SpokenAt spoken_at(const QTextEdit& view, int position) {
    // A point on the right half of a character hits the position after it.
    for (int at : {position, position - 1}) {
        // A hit at 5 tries character 5, then 4, and the first with a form wins. A position of -1
        // finds nothing on either try.
        const QTextCharFormat format = detail::format_at(*view.document(), at);
        const QString form = format.property(SPEAK_PROPERTY).toString();
        if (form.isEmpty()) continue;
        const bool button = format.property(STYLE_PROPERTY).toString() == QLatin1String(SPEAK_STYLE.data());
        return {form, button};
    }
    return {};
}

SpeechParts::SpeechParts(ResultPane& pane, std::shared_ptr<SpeechOutput> voice, QWidget* host)
    : QObject(&pane), pane_(pane), speaker_(new Speaker(std::move(voice), this)) {
    speaker_->tell = [this](const QString& line) { pane_.status_line().set_text(line); };
    // Asked through a closure, so the synthesizer is not looked for until the view needs to know.
    pane_.view().speakable = [this] { return speaker_->available(); };

    auto* keys = new QShortcut(QKeySequence(Qt::AltModifier | Qt::Key_P), host);
    keys->setObjectName(QStringLiteral("speak_shortcut"));
    keys->setContext(Qt::WindowShortcut);
    connect(keys, &QShortcut::activated, this, [this] { say_headword(); });

    QTextEdit* view = pane_.text_edit();
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](QPoint pos) {
        QMenu* menu = menu_at(pos);
        // popup() returns at once, so nobody is left here to delete the menu; it does so itself on
        // closing.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(view->viewport()->mapToGlobal(pos));
    });
    // Mouse events of a text edit arrive at its viewport, so the filter has to sit there rather
    // than on the view.
    view->viewport()->installEventFilter(this);
}

void SpeechParts::attach_button(QToolButton* button) {
    button->setText(QStringLiteral("▶"));
    button->setToolTip(QStringLiteral("発音（Alt+P）"));
    button->hide();
    connect(button, &QToolButton::clicked, this, [this] { say_headword(); });
    pane_.watch([this, button](const SearchResult*) {
        // The headword is tested first: without one, the speaker is not asked whether speech is
        // available.
        button->setVisible(!detail::headword_shown(pane_).empty() && speaker_->available());
    });
}

void SpeechParts::say_headword() {
    const std::string headword = detail::headword_shown(pane_);
    // The shortcut works whether or not a button is showing, so an empty headword has to be passed
    // over here.
    if (!headword.empty()) speaker_->say(headword);
}

// The caller takes over the menu and must see to its deletion. Speech entries are appended to the
// standard ones, with a separator only when there is at least one.
QMenu* SpeechParts::menu_at(QPoint pos) {
    QTextEdit* view = pane_.text_edit();
    QMenu* menu = view->createStandardContextMenu(pos);
    const int position = view_position_at(*view, pos);
    const SpokenAt spoken = spoken_at(*view, position);
    const std::string example = example_at(position);
    if (spoken.form.isEmpty() && example.empty()) return menu;
    menu->addSeparator();
    if (!spoken.form.isEmpty()) {
        menu->addAction(QStringLiteral("発音"), this, [this, form = spoken.form.toStdString()] { speaker_->say(form); });
    }
    if (!example.empty()) {
        menu->addAction(QStringLiteral("例文を読み上げ"), this, [this, example] { say_example(example); });
    }
    return menu;
}

std::string SpeechParts::example_at(int position) const {
    if (position < 0) return {};
    const std::optional<std::size_t> row = pane_.view().row_at(position);
    if (!row) return {};
    const ViewRow& shown = pane_.view().last_rows()[*row];
    if (shown.kind != RowKind::Ex) return {};
    // The example's own words, not the source cited after them.
    std::string text;
    // Pieces are joined as they stand, with nothing put between them; a row without such spans
    // gives an empty string, and so no menu entry.
    for (const Span& span : shown.spans) {
        if (span.kind == SpanKind::Uk) text += span.text;
    }
    return text;
}

void SpeechParts::say_example(const std::string& example) {
    // The closure runs later, off the UI thread, so it carries its own copy of the services
    // instead of reaching into the runner. Missing word forms are passed on as null.
    speaker_->say([services = pane_.runner().services(), example] {
        WordForms* forms = services.forms ? services.forms->get() : nullptr;
        return example_utterance(example, ReaderSources{services.library.get(), forms, nullptr});
    });
}

bool SpeechParts::click(QPoint pos, Qt::KeyboardModifiers modifiers) {
    const SpokenAt spoken = spoken_at(*pane_.text_edit(), view_position_at(*pane_.text_edit(), pos));
    // A ▶ is a button; a form in a table is said with Alt, a plain click selecting as ever.
    if (spoken.form.isEmpty() || !(spoken.button || (modifiers & Qt::AltModifier))) return false;
    if (!speaker_->available()) return false;
    speaker_->say(spoken.form.toStdString());
    return true;
}

bool SpeechParts::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const QPoint pos = mouse->position().toPoint();
    if (event->type() == QEvent::MouseButtonPress) {
        press_pos_ = pos;
        // The press is passed on even over a button, so that selecting text can begin from there.
        return false;
    }
    // A drag selects text; only a click speaks.
    if ((pos - press_pos_).manhattanLength() >= QApplication::startDragDistance()) return false;
    // Pressed at (10,10) and released at (14,13), the mouse has moved 4 + 3 = 7, a click where the
    // drag distance is 10. A release that speaks is kept from the view.
    return click(pos, mouse->modifiers());
}

}  // namespace tarvel
