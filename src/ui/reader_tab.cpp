/*
 * Takes a text from the clipboard, a file, a drop or the library, reads it into words off the
 * window's thread, and shows it beside a word list. An accepted text passes through show_body,
 * which resets the tab and calls read_again; its worker posts the result to reading_arrived, which
 * fills the view, the list and the status line. generation_ lets only the newest reading through,
 * and pending_top_ tells a new text from the same one read again. A toggled mark goes to the
 * library first and comes back through refresh_marks. keep_place stores the scroll position.
 */
#include "ui/reader_tab.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <system_error>

#include "app/error_log.h"
#include "app/reader.h"
#include "app/reader_library.h"
#include "app/reader_prepare.h"
#include "text/cancel.h"
#include "ui/prepare_bar.h"
#include "ui/program_state.h"
#include "ui/qt_text.h"
#include "ui/reader_anki.h"
#include "ui/reader_view.h"
#include "ui/recent_texts.h"
#include "ui/word_list.h"
#include "ui/worker.h"

namespace tarvel {

namespace {

QPushButton* named_button(const QString& text, const char* name) {
    auto* button = new QPushButton(text);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// The local file a drag carries, if any.
QString dropped_file(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return {};
    // Only the first local file counts and other addresses are passed over: a web link and two
    // files give the first of the files.
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) return url.toLocalFile();
    }
    return {};
}

}  // namespace

ReaderTab::ReaderTab(Window window) : window_(std::move(window)) {
    setObjectName(QStringLiteral("reader_tab"));
    build();
    // Comes after build, since the filter's events use the view, the preparation bar and the Anki
    // sender that build makes.
    if (window_.widget != nullptr) {
        window_.widget->setAcceptDrops(true);
        window_.widget->installEventFilter(this);
    }
}

ReaderTab::~ReaderTab() {
    // The view is a child widget, deleted by the base class only after this body, so its position
    // can still be read and stored here.
    read_stop_.request_stop();
    keep_place();
}

void ReaderTab::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 0);
    layout->addWidget(build_bar());
    auto* split = new QSplitter(Qt::Horizontal);
    view_ = new ReaderView;
    words_ = new WordList;
    split->addWidget(view_);
    split->addWidget(words_);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("reader_status"));
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(status_);

    view_->on_action = [this](int word, ReaderView::Action action) { act(word, static_cast<int>(action)); };
    words_->chosen = [this](std::size_t first) {
        view_->go_to_word(first);
        view_->setFocus();
    };
    anki_ = new ReaderAnki(*this, window_.state, window_.confirm);
    anki_->said = [this](const QString& text) { say(text); };
    words_->to_anki = [this](std::vector<std::string> chosen) { send_to_anki(std::move(chosen)); };
    // Where the learner is, kept a moment after the scrolling stops.
    keep_timer_ = new QTimer(this);
    keep_timer_->setSingleShot(true);
    keep_timer_->setInterval(1500);
    connect(keep_timer_, &QTimer::timeout, this, [this] { keep_place(); });
    // Each scroll step restarts the 1500 ms, so a scroll without long pauses is stored once, after
    // it ends. The overload without arguments is needed: the other would take the scroll value as
    // its interval, 40 becoming 40 ms.
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, keep_timer_, qOverload<>(&QTimer::start));
    // Control+V anywhere in the tab; the text's own keys take it there.
    auto* paste_key = new QShortcut(QKeySequence::Paste, this);
    paste_key->setContext(Qt::WidgetWithChildrenShortcut);
    connect(paste_key, &QShortcut::activated, this, [this] { paste(); });
}

QWidget* ReaderTab::build_bar() {
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    QPushButton* paste_button = named_button(QStringLiteral("貼り付け"), "reader_paste");
    QPushButton* open_button = named_button(QStringLiteral("開く…"), "reader_open");
    QPushButton* recent_button = named_button(QStringLiteral("最近の文章"), "reader_recent");
    stress_ = new QCheckBox(QStringLiteral("強勢記号"));
    stress_->setObjectName(QStringLiteral("reader_stress"));
    stress_->setChecked(window_.state->settings.reader_stress);
    prepare_ = new PrepareBar;
    for (QWidget* w : std::initializer_list<QWidget*>{paste_button, open_button, recent_button, stress_}) {
        // A click leaves the focus in the text, so its keys keep working, while Tab still reaches
        // the buttons.
        w->setFocusPolicy(Qt::TabFocus);
        row->addWidget(w);
    }
    row->addStretch(1);
    row->addWidget(prepare_);
    connect(paste_button, &QPushButton::clicked, this, [this] { paste(); });
    connect(open_button, &QPushButton::clicked, this, [this] { choose_file(); });
    connect(recent_button, &QPushButton::clicked, this, [this] { show_recent(); });
    connect(stress_, &QCheckBox::toggled, this, [this](bool on) {
        window_.state->settings.set_reader_stress(on);
        if (window_.save_conf) window_.save_conf();
        // Shows the reading at hand again under the current generation, so the stress marks change
        // without the text being read anew.
        if (reading_) reading_arrived(reading_, generation_);
    });
    prepare_->asked = [this] { prepare(); };
    prepare_->word_done = [this] { read_again(); };
    prepare_->ended = [this](const QString& text) {
        // Kept as the note and not said directly, because the reading started next ends in
        // show_summary, which would write over it.
        note_ = text;
        read_again();
    };
    return bar;
}

bool ReaderTab::open_text(const QString& text, const QString& title) { return open_bytes(text.toUtf8(), title); }

bool ReaderTab::open_bytes(const QByteArray& bytes, const QString& title) {
    ReadableText readable;
    try {
        // A refused text leaves here before anything is changed, so the one on show stays.
        readable = readable_text(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const TextRefused& e) {
        say(QString::fromUtf8(e.what()));
        return false;
    }
    QString note = qstr(replaced_bytes_note(readable.replaced_bytes));
    // The text left is left before this one is read.
    keep_place();
    std::optional<std::int64_t> id;
    const std::shared_ptr<Library>& library = window_.state->context.services.library;
    try {
        // A missing or read-only library leaves the id empty, and so does a failure to save, which
        // also adds to the note. The text is shown all the same, but keep_place then has nowhere
        // to store its position.
        if (library && !library->read_only()) id = ReaderLibrary(*library).add_text(readable.text, title.toStdString());
    } catch (const std::exception& e) {
        append_log_line("reader text not kept: " + failure_text(e));
        note += (note.isEmpty() ? QString() : QStringLiteral("・")) + QStringLiteral("文章を保存できませんでした");
    }
    show_body(id, std::move(readable.text), 0, note);
    return true;
}

bool ReaderTab::open_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("開けませんでした: ") + path + QStringLiteral("（") + file.errorString() +
            QStringLiteral("）"));
        return false;
    }
    // A file too large is not read at all.
    if (file.size() > static_cast<qint64>(MAX_TEXT_BYTES)) {
        say(qstr(too_large_note(static_cast<std::size_t>(file.size()))));
        return false;
    }
    return open_bytes(file.readAll());
}

void ReaderTab::open_saved(std::int64_t id) {
    const std::shared_ptr<Library>& library = window_.state->context.services.library;
    if (!library) return;
    try {
        ReaderLibrary texts(*library);
        std::optional<SavedText> text = texts.text(id);
        if (!text) {
            say(QStringLiteral("文章がありません"));
            return;
        }
        keep_place();
        if (!library->read_only()) texts.mark_read(id, text->scroll);
        show_body(id, std::move(text->body), static_cast<int>(text->scroll), {});
    } catch (const std::exception& e) {
        say(QString::fromStdString(failure_text(e)));
    }
}

void ReaderTab::paste() {
    const QString text = QApplication::clipboard()->text();
    if (text.trimmed().isEmpty()) {
        say(QStringLiteral("クリップボードに文章がありません"));
        return;
    }
    open_text(text);
}

void ReaderTab::choose_file() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("文章を開く"), QString(),
                                                      QStringLiteral("テキスト (*.txt);;すべてのファイル (*)"));
    if (!path.isEmpty()) open_file(path);
}

void ReaderTab::show_recent() {
    auto* dialog = new RecentTexts(window_.state->context.services.library, this);
    // open() returns while the dialog is still on screen, so the dialog lives on the heap and
    // deletes itself when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->chosen = [this](std::int64_t id) { open_saved(id); };
    dialog->failed = [this](const QString& text) { say(text); };
    dialog->open();
}

void ReaderTab::show_body(std::optional<std::int64_t> id, std::string body, int top, const QString& note) {
    // Preparation and the absent words belong to the text left; what absent() still held would
    // otherwise go into the new text's word list.
    prepare_->stop();
    prepare_->forget_absent();
    id_ = id;
    body_ = std::move(body);
    note_ = note;
    // Without a reading keep_place does nothing. Clearing the view can move the scroll bar and
    // start the timer, which would otherwise store the top of an empty view as the new text's
    // place.
    reading_.reset();
    // Holds until the first reading arrives: 0 for a new text, the stored position for a saved
    // one. A reading replaced on the way does not use it up, so the place is not lost.
    pending_top_ = top;
    view_->clear_reading();
    words_->clear_reading();
    say(QStringLiteral("読み込み中…"));
    if (wanted) wanted();
    read_again();
}

void ReaderTab::read_again() {
    read_stop_.request_stop();
    read_stop_ = std::stop_source();
    // The stop alone is not enough, as a reading may already be posted when the next one begins.
    // If number 4 arrives while generation_ is 5, reading_arrived drops it.
    const unsigned generation = ++generation_;
    const SearchServices services = window_.state->context.services;
    // The text and the services are copied, so the worker reads no member of the tab, and the
    // library, held by a shared pointer, lives as long as the work.
    Work work = [this, services, body = body_, generation](const std::stop_token& stop, const Post& post) {
        try {
            WordForms* forms = services.forms ? services.forms->get(stop) : nullptr;
            const ReaderSources sources{services.library.get(), forms,
                                        services.translator ? &services.translator->cache() : nullptr};
            auto reading = std::make_shared<TextReading>(read_text(body, sources, stop));
            // Only a finished reading is posted. A cancelled one ends silently, since a newer
            // reading or the end of the tab has taken its place.
            post([this, reading, generation] { reading_arrived(reading, generation); });
        } catch (const Cancelled&) {
        } catch (const std::exception& e) {
            append_log_line("reader: " + failure_text(e));
            post([this, text = QString::fromStdString(failure_text(e))] { say(text); });
        }
    };
    try {
        start_work(*this, std::move(work), read_stop_.get_token());
    } catch (const std::system_error& e) {
        say(QStringLiteral("読み込めませんでした: ") + QString::fromUtf8(e.what()));
    }
}

void ReaderTab::reading_arrived(std::shared_ptr<TextReading> reading, unsigned generation) {
    if (generation != generation_) return;
    // A reading of the text shown keeps the learner's place and cursor.
    const bool again = pending_top_ < 0;
    // The position and the cursor are both read before show_reading replaces the text. The cursor
    // is held as a word index, which stays right when stress marks shift the characters.
    const int top = again ? view_->top_position() : pending_top_;
    const int cursor = view_->word_at_cursor();
    reading_ = std::move(reading);
    view_->show_reading(body_, reading_, stress_->isChecked());
    view_->set_top_position(top);
    if (again && cursor >= 0) {
        QTextCursor at = view_->textCursor();
        at.setPosition(view_->span_of(static_cast<std::size_t>(cursor)).first);
        view_->setTextCursor(at);
    }
    // From here on the text counts as shown, and later readings of it take the place from the
    // view.
    pending_top_ = -1;
    words_->show_reading(reading_, prepare_->absent());
    show_summary();
}

void ReaderTab::refresh_marks() {
    const std::shared_ptr<Library>& library = window_.state->context.services.library;
    if (!reading_ || !library) return;
    try {
        // The qualifier is needed: the bare name would find this method, which takes no arguments,
        // and hide the free function. That one updates the reading in place, so the text is not
        // read again.
        tarvel::refresh_marks(*reading_, *library);
    } catch (const std::exception& e) {
        say(QString::fromStdString(failure_text(e)));
        return;
    }
    view_->refresh_marks();
    words_->show_reading(reading_, prepare_->absent());
    show_summary();
}

void ReaderTab::act(int word, int action) {
    switch (static_cast<ReaderView::Action>(action)) {
    case ReaderView::Action::Paste: paste(); return;
    case ReaderView::Action::LookUp:
        if (look_up) look_up(reading_->words[static_cast<std::size_t>(word)].text);
        return;
    case ReaderView::Action::ToggleKnown: toggle(word, false); return;
    case ReaderView::Action::ToggleStar: toggle(word, true); return;
    }
}

void ReaderTab::toggle(int word, bool star) {
    const std::shared_ptr<Library>& library = window_.state->context.services.library;
    if (!reading_ || !library) return;
    // A word leads through form_of to its form, so a toggle acts on the form and not on the single
    // occurrence.
    const ResolvedForm& form = reading_->forms[reading_->form_of[static_cast<std::size_t>(word)]];
    try {
        ReaderLibrary reader(*library);
        // A new star goes to the form's first lemma alone, while the other three changes go
        // through all of them: with lemmas A and B, starring stars A, and taking the star off
        // clears both.
        if (star && form.mark == WordMark::Starred) {
            for (const std::string& lemma : form.lemmas) library->unstar(lemma);
        } else if (star) {
            library->star(form.lemmas.front());
        } else if (form.mark == WordMark::Known) {
            for (const std::string& lemma : form.lemmas) reader.unmark_known(lemma);
        } else {
            for (const std::string& lemma : form.lemmas) reader.mark_known(lemma);
        }
    } catch (const std::exception& e) {
        say(QString::fromStdString(failure_text(e)));
        return;
    }
    // Follows the change in the library, because the marks are fetched from there.
    refresh_marks();
    if (star && star_changed) star_changed();
}

void ReaderTab::prepare() {
    const SearchServices& services = window_.state->context.services;
    if (!reading_ || !services.library || services.library->read_only()) {
        say(reading_ ? QStringLiteral("ライブラリがないため準備できません") : QStringLiteral("文章がありません"));
        return;
    }
    std::vector<std::string> words = words_to_prepare(*reading_);
    if (words.empty()) {
        say(QStringLiteral("準備する語はありません（すべて保存済み）"));
        return;
    }
    PrepareOptions options;
    // The same interval paces the Anki sending. Without a search_options callback the translation
    // options stay at their defaults.
    options.interval = window_.state->settings.export_interval;
    if (window_.search_options) options.translation = window_.search_options().translation;
    prepare_->start(std::move(words), services, options);
}

void ReaderTab::send_to_anki(std::vector<std::string> chosen) {
    if (!reading_) return say(QStringLiteral("文章がありません"));
    const SearchOptions search = window_.search_options ? window_.search_options() : SearchOptions{};
    anki_->send(body_, *reading_, std::move(chosen), search);
}

void ReaderTab::keep_place() {
    const std::shared_ptr<Library>& library = window_.state->context.services.library;
    // A text that was not saved has no id, and one still loading has no reading, so there is no
    // place worth storing for either.
    if (!id_ || !library || library->read_only() || !reading_) return;
    try {
        ReaderLibrary(*library).mark_read(*id_, view_->top_position());
    } catch (const std::exception& e) {
        // Only logged, not passed on: this also runs in the destructor, where an exception getting
        // out would end the program.
        append_log_line("reader place not kept: " + failure_text(e));
    }
}

void ReaderTab::set_text_font(const QFont& font) { view_->setFont(font); }

QString ReaderTab::status() const { return status_->text(); }

void ReaderTab::say(const QString& text) { status_->setText(text); }

// Needs a reading: reading_arrived has just set one, and refresh_marks returns early without it.
// The note, if there is one, follows the summary in brackets.
void ReaderTab::show_summary() {
    QString text = qstr(summary_text(reading_->summary));
    if (!note_.isEmpty()) text += QStringLiteral("（") + note_ + QStringLiteral("）");
    say(text);
}

bool ReaderTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_.widget) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        if (!dropped_file(drag->mimeData()).isEmpty()) drag->acceptProposedAction();
        // Not consumed, so the window's own handling still follows; a drop that carries a file is
        // consumed below, as it is dealt with here.
        return false;
    }
    case QEvent::Drop: {
        const QString path = dropped_file(static_cast<QDropEvent*>(event)->mimeData());
        if (path.isEmpty()) return false;
        if (wanted) wanted();
        open_file(path);
        return true;
    }
    // The popup's star or look-up changed a word's state.
    case QEvent::WindowActivate: refresh_marks(); return false;
    case QEvent::Close:
        // Runs before the window's own handling of the close, while the view still holds the place
        // to store.
        prepare_->stop();
        anki_->stop();
        keep_place();
        return false;
    default: return false;
    }
}

}  // namespace tarvel
