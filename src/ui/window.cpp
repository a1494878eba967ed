#include "ui/window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QCheckBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/error_log.h"
#include "app/version.h"
#include "site/client.h"
#include "text/unicode.h"
#include "ui/anki_button.h"
#include "ui/controls.h"
#include "ui/flashcards.h"
#include "ui/history_dialog.h"
#include "ui/key_keeper.h"
#include "ui/locale.h"
#include "ui/program_state.h"
#include "ui/provisional.h"
#include "ui/search_runner.h"
#include "ui/status_line.h"
#include "ui/widgets.h"

namespace tarvel {

namespace {

QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString ask_save_path_dialog(QWidget* parent, const QString& word) {
    QFileDialog dialog(parent);
    prepare_save_dialog(dialog, word);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles().value(0);
}

}  // namespace

QString window_title() {
    return QStringLiteral("ウクライナ語→日本語辞典（") + QString::fromUtf8(SITE_NAME) + QStringLiteral(" 変換） v") +
           qstr(program_version());
}

QSize initial_window_size(QSize screen) {
    return {std::min(1000, screen.width() - 60), std::min(780, screen.height() - 120)};
}

MainWindow::MainWindow(WindowOptions options)
    : options_(std::move(options)),
      state_(options_.state ? options_.state : load_program_state(options_.keys)),
      settings_(state_->settings),
      size_(static_cast<int>(settings_.font_size.value_or(DEFAULT_SIZE))),
      fonts_(platform_families(), std::clamp(size_, MIN_SIZE, MAX_SIZE)),
      ui_fonts_(current_ui_fonts()) {
    setWindowTitle(window_title());
    QSize screen = options_.screen.value_or(QSize());
    if (!options_.screen) {
        if (QScreen* s = QGuiApplication::primaryScreen()) screen = s->size();
    }
    resize(initial_window_size(screen));
    move(20, 20);

    std::shared_ptr<KeyStore> store = state_->store;
    SearchContext context = state_->context;

    build();
    keys_ = new KeyKeeper(store, context.keys, this);
    keys_->notice = [this](const QString& text) { notice(text); };
    keys_->file_keys_stored = [this] {
        if (!settings_.has_file_keys()) return;
        settings_.forget_file_keys();
        save_conf();
    };
    keys_->when_arrived([this](const RememberedKeys& keys) { controls_->set_keys(keys.google, keys.deepl); });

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
    handlers.finished = [this] { fin(); };
    runner_ = new SearchRunner(std::move(context), std::move(handlers), this);

    view_ = std::make_unique<ResultView>(txt_, fonts_, options_.measure);
    provisional_ = std::make_unique<ProvisionalView>(*view_, *txt_);
    export_ = new FlashcardExport(runner_->services(), this);
    export_->ask_path = options_.ask_export_path;
    export_->notice = [this](const QString& text) { notice(text); };
    install_anki(store);

    install_bindings();
    install_navigation();
    install_library_parts();
    update_navigation();
    apply_size();
    connect_commands();
    controls_->entry->setFocus();
}

MainWindow::~MainWindow() {
    // The parts go with the window: the search in flight, an export and
    // the indexing stop, and nothing they still post reaches anyone.
    index_stop_.request_stop();
    qApp->removeEventFilter(this);
}

void MainWindow::build() {
    auto* window_layout = new QVBoxLayout(this);
    window_layout->setContentsMargins(0, 0, 0, 0);
    window_layout->setSpacing(0);
    // The window may be made smaller than its controls.
    window_layout->setSizeConstraint(QLayout::SetNoConstraint);

    controls_ = new ControlsPanel(settings_);
    window_layout->addWidget(controls_);

    // Outside the block of controls, so that it wraps at the window's width
    // even when the controls are wider and scroll sideways.
    status_ = new StatusLine;
    status_->on_suggestion = [this](const std::string& word) { search_for(word); };
    status_->on_change = [this] { fit_controls(); };
    window_layout->addWidget(status_);

    // Result area.
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("result_area"));
    auto* area_layout = new QHBoxLayout(area);
    area_layout->setContentsMargins(8, 8, 8, 8);
    area_layout->setSpacing(0);
    txt_ = new QTextEdit;
    txt_->setObjectName(QStringLiteral("txt"));
    txt_->setAcceptRichText(false);
    // An article to read and copy from, never to edit; Tab moves on.
    txt_->setReadOnly(true);
    txt_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txt_->setTabChangesFocus(true);
    txt_->setUndoRedoEnabled(false);
    txt_->setLineWrapMode(QTextEdit::WidgetWidth);
    txt_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    txt_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txt_->verticalScrollBar()->setObjectName(QStringLiteral("sb"));
    txt_->setFont(fonts_.body_font);
    area_layout->addWidget(txt_);
    window_layout->addWidget(area, 1);
}

void MainWindow::fit_controls() {
    if (!controls_ || !status_) return;
    // The article keeps at least half of the window, below the status. The
    // status is read in full unless the window is too low for it: then it
    // takes a quarter at most, and its tooltip holds the whole text.
    const int status_height = status_->fitted_height(width(), height());
    status_->setMaximumHeight(status_height);
    controls_->fit(width(), height() / 2 - status_height);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fit_controls();
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!options_.preload_forms || preload_started_) return;
    preload_started_ = true;
    // Once the window is up and idle, the dictionary of word forms loads in
    // the background for the first search that needs it.
    QTimer::singleShot(0, this, [this] {
        if (runner_->services().forms) runner_->services().forms->prepare();
    });
}

bool MainWindow::forms_loading() const {
    const auto& forms = runner_->services().forms;
    return forms && forms->loading();
}

void MainWindow::connect_commands() {
    connect(controls_->search_button, &QPushButton::clicked, this, [this] { run_search(); });
    connect(controls_->entry, &QLineEdit::returnPressed, this, [this] { run_search(); });
    connect(controls_->save_button, &QPushButton::clicked, this, [this] { save_raw(); });
    connect(controls_->history_button, &QPushButton::clicked, this, [this] { open_history(); });
    connect(controls_->back_button, &QPushButton::clicked, this, [this] { go_back(); });
    connect(controls_->forward_button, &QPushButton::clicked, this, [this] { go_forward(); });
    connect(controls_->bigger_button, &QPushButton::clicked, this, [this] { bump(2); });
    connect(controls_->smaller_button, &QPushButton::clicked, this, [this] { bump(-2); });
    // Kept at once, and only once changed: watching is wanted from the next
    // start on, search or not.
    connect(controls_->watch_clipboard, &QCheckBox::toggled, this, [this](bool on) {
        settings_.set_watch_clipboard(on);
        save_conf();
    });
    connect(controls_->clipboard_popup, &QCheckBox::toggled, this, [this](bool on) {
        settings_.set_clipboard_popup(on);
        save_conf();
    });
}

const std::vector<std::string>& MainWindow::codes() const { return controls_->codes(); }

bool MainWindow::save_conf() {
    SaveOutcome saved = tarvel::save_settings(settings_);
    log_save_outcome(saved);
    if (saved) return true;
    notice(QString::fromStdString(settings_not_saved_status(saved)));
    return false;
}

void MainWindow::save_settings() {
    settings_.set_search_choices(controls_->choices());
    if (keys_->store(controls_->google_key(), controls_->deepl_key(), controls_->remember_keys())) {
        settings_.forget_file_keys();
    }
    save_conf();
}

void MainWindow::notice(const QString& text) { status_->notice(text); }

void MainWindow::set_status(const QString& text) { status_->set_text(text); }

bool MainWindow::watching_clipboard() const { return controls_->watch_clipboard->isChecked(); }

bool MainWindow::busy() const { return runner_->busy(); }

SearchOptions MainWindow::search_options() const { return controls_->search_options(settings_); }

const SearchOptions& MainWindow::last_options() const { return runner_->last_options(); }

const SearchResult* MainWindow::last_result() const { return steps_.shown() ? &steps_.shown()->result : nullptr; }

void MainWindow::set_busy(bool busy) {
    controls_->set_busy(busy);
    QWidget* page = txt_->viewport();
    if (busy) {
        if (page->cursor().shape() != Qt::BusyCursor) idle_cursor_ = page->cursor();
        page->setCursor(Qt::BusyCursor);
    } else {
        page->setCursor(idle_cursor_);
    }
    // Notices that waited for the search are said after its status.
    status_->set_busy(busy);
}

void MainWindow::run_search() {
    std::string word = text::strip(controls_->entry->text().toStdString());
    if (word.empty()) return;
    if (busy()) {
        // Enter again on the word under way changes nothing; another word
        // takes its place.
        if (word == text::strip(runner_->last_word())) return;
        runner_->cancel();
        provisional_->restore();
    }

    // Busy from here, so that a failure to store the settings or a key is
    // said when the search ends instead of being overwritten at once.
    status_->set_busy(true);
    save_settings();
    set_busy(true);
    status_->show_status(searching_status(word));
    runner_->start(word, search_options());
}

void MainWindow::search_for(const std::string& word) {
    if (word.empty()) return;
    if (busy()) cancel_search();
    controls_->entry->setText(QString::fromStdString(word));
    run_search();
}

void MainWindow::cancel_search() {
    if (!busy()) return;
    runner_->cancel();
    status_->show_status(cancelled_status());
    fin();
}

void MainWindow::show_result(SearchResult result) {
    const bool provisional = provisional_->shown();
    // Where the reader was, unless the search's first content has replaced
    // that view already (the place was noted then).
    steps_.add(std::move(result), runner_->search_id(),
               provisional ? std::nullopt : std::optional<double>(view_->scroll_fraction()));
    const SearchResult& shown = steps_.shown()->result;
    update_navigation();
    if (history_ && history_->isVisible()) history_->reload();
    if (shown.outcome == SearchOutcome::Found && provisional) {
        // The article is up already: its last translations go in place.
        view_->fill(shown.rows);
    } else if (shown.outcome == SearchOutcome::Found) {
        view_->show(shown.rows);
    } else {
        view_->show({}, std::string(NOT_FOUND_VIEW_TEXT));
    }
    provisional_->keep();
    after_result(shown);
    status_->show_status(anki_->with_waiting(shown.status));
    anki_->check(shown);
}

void MainWindow::fin() {
    // A search that ended without its result (failed on the way) leaves the
    // view it replaced.
    provisional_->restore();
    set_busy(false);
}

void MainWindow::save_raw() {
    std::shared_ptr<const std::string> html = runner_->last_page();
    if (!html || html->empty()) {
        inform(this, QStringLiteral("保存"), QStringLiteral("まだ検索結果がありません。"));
        return;
    }
    QString word = QString::fromStdString(runner_->last_page_word());
    QString path = options_.ask_save_path ? options_.ask_save_path(this) : ask_save_path_dialog(this, word);
    if (path.isEmpty()) return;
    // Text mode: each line feed becomes the platform's line end. What the
    // user looked up is theirs alone: a new file is readable by its owner only.
    QFile file(path);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text,
                             QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                   file.write(html->data(), static_cast<qint64>(html->size())) == static_cast<qint64>(html->size());
    if (written) written = file.flush();
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        set_status(QStringLiteral("保存できませんでした: ") + path + QStringLiteral("（") + file.errorString() +
                   QStringLiteral("）"));
        return;
    }
    set_status(QStringLiteral("保存しました: ") + QDir::toNativeSeparators(path));
}

void MainWindow::export_flashcards(const std::vector<std::string>& words) {
    QWidget* parent = history_ && history_->isVisible() ? static_cast<QWidget*>(history_) : this;
    ExportOptions options;
    options.deck = settings_.anki_deck;
    options.note_type = settings_.anki_note_type;
    options.search = search_options();
    options.interval = settings_.export_interval;
    export_->start(words, options, parent);
}

bool MainWindow::exporting() const { return export_->running(); }

QProgressDialog* MainWindow::export_progress() const { return export_->progress(); }

}  // namespace tarvel
