#include "ui/window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/error_log.h"
#include "app/version.h"
#include "site/client.h"
#include "text/unicode.h"
#include "ui/controls.h"
#include "ui/flashcards.h"
#include "ui/history_dialog.h"
#include "ui/key_keeper.h"
#include "ui/locale.h"
#include "ui/program_state.h"
#include "ui/result_pane.h"
#include "ui/search_runner.h"
#include "ui/star_button.h"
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
      ui_fonts_(current_ui_fonts()) {
    setWindowTitle(window_title());
    QSize screen = options_.screen.value_or(QSize());
    if (!options_.screen) {
        if (QScreen* s = QGuiApplication::primaryScreen()) screen = s->size();
    }
    resize(initial_window_size(screen));
    move(20, 20);

    const SearchContext& context = state_->context;
    build();
    keys_ = new KeyKeeper(state_->store, context.keys, this);
    keys_->notice = [this](const QString& text) { notice(text); };
    keys_->file_keys_stored = [this] {
        if (!settings_.has_file_keys()) return;
        settings_.forget_file_keys();
        save_conf();
    };
    keys_->when_arrived([this](const RememberedKeys& keys) {
        // A key typed before the remembered ones arrived is the newer word.
        const ControlsPanel::Keys typed = controls_->keys();
        controls_->set_keys(typed.google.empty() ? keys.google : typed.google,
                            typed.deepl.empty() ? keys.deepl : typed.deepl);
    });
    export_ = new FlashcardExport(pane_->runner().services(), this);
    export_->ask_path = options_.ask_export_path;
    export_->notice = [this](const QString& text) { notice(text); };

    start_indexing();
    bump(0);
    connect_controls();
    controls_->focus_word();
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

    pane_ = new ResultPane(state_->context, static_cast<int>(settings_.font_size.value_or(DEFAULT_SIZE)),
                           options_.measure, QStringLiteral("txt"), this);
    star_ = new StarButton;
    auto* anki_button = new QToolButton;
    controls_ = new ControlsPanel(settings_, star_, anki_button);
    window_layout->addWidget(controls_);

    // Outside the block of controls, so that it wraps at the window's width
    // even when the controls are wider and scroll sideways.
    StatusLine& status = pane_->status_line();
    status.on_change = [this] { fit_controls(); };
    window_layout->addWidget(&status);

    // Result area.
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("result_area"));
    auto* area_layout = new QHBoxLayout(area);
    area_layout->setContentsMargins(8, 8, 8, 8);
    area_layout->setSpacing(0);
    QTextEdit* txt = pane_->text_edit();
    // Tab moves on from the article.
    txt->setTabChangesFocus(true);
    txt->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txt->verticalScrollBar()->setObjectName(QStringLiteral("sb"));
    area_layout->addWidget(txt);
    window_layout->addWidget(area, 1);
    attach_to_pane(anki_button);
}

void MainWindow::fit_controls() {
    if (!controls_ || !pane_) return;
    // The article keeps at least half of the window, below the status. The
    // status is read in full unless the window is too low for it: then it
    // takes a quarter at most, and its tooltip holds the whole text.
    StatusLine& status = pane_->status_line();
    const int status_height = status.fitted_height(width(), height());
    status.setMaximumHeight(status_height);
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
        if (pane_->runner().services().forms) pane_->runner().services().forms->prepare();
    });
}

void MainWindow::connect_controls() {
    connect(controls_, &ControlsPanel::search_asked, this, [this] { run_search(); });
    connect(controls_, &ControlsPanel::save_asked, this, [this] { save_raw(); });
    connect(controls_, &ControlsPanel::history_asked, this, [this] { open_history(); });
    connect(controls_, &ControlsPanel::step_asked, this, [this](int by) { pane_->go(by); });
    connect(controls_, &ControlsPanel::size_asked, this, [this](int by) { bump(by); });
    // Kept at once, and only once changed: watching is wanted from the next
    // start on, search or not.
    connect(controls_, &ControlsPanel::watch_clipboard_toggled, this, [this](bool on) {
        settings_.set_watch_clipboard(on);
        save_conf();
    });
    connect(controls_, &ControlsPanel::clipboard_popup_toggled, this, [this](bool on) {
        settings_.set_clipboard_popup(on);
        save_conf();
    });
    pane_->go_to = [this](const std::string& word) { search_for(word); };
    pane_->busy_changed = [this](bool busy) { controls_->set_busy(busy); };
    pane_->added = [this](const SearchResult&) {
        if (history_ && history_->isVisible()) history_->reload();
    };
    pane_->recalled = [this](const SearchResult& result) { controls_->set_word(QString::fromStdString(result.word)); };
    pane_->watch([this](const SearchResult*) {
        controls_->set_steps(pane_->steps().can_go_back(), pane_->steps().can_go_forward());
    });
    controls_->set_steps(false, false);
    install_keys();
}

bool MainWindow::save_conf() {
    SaveOutcome saved = tarvel::save_settings(settings_);
    log_save_outcome(saved);
    if (saved) return true;
    notice(QString::fromStdString(settings_not_saved_status(saved)));
    return false;
}

void MainWindow::save_settings() {
    settings_.set_search_choices(controls_->choices());
    const ControlsPanel::Keys entered = controls_->keys();
    if (keys_->store(entered.google, entered.deepl, entered.remember)) settings_.forget_file_keys();
    save_conf();
}

void MainWindow::notice(const QString& text) { pane_->status_line().notice(text); }

void MainWindow::set_status(const QString& text) { pane_->status_line().set_text(text); }

bool MainWindow::watching_clipboard() const { return controls_->watching_clipboard(); }

bool MainWindow::busy() const { return pane_->busy(); }

SearchOptions MainWindow::search_options() const { return controls_->search_options(settings_); }

const SearchResult* MainWindow::last_result() const { return pane_->shown(); }

void MainWindow::run_search() {
    std::string word = text::strip(controls_->word().toStdString());
    if (word.empty()) return;
    // Enter again on the word under way changes nothing; another word takes
    // its place.
    if (busy() && word == text::strip(pane_->runner().last_word())) return;
    // Busy from here, so that a failure to store the settings or a key is
    // said when the search ends instead of being overwritten at once.
    pane_->status_line().set_busy(true);
    save_settings();
    pane_->search(word, search_options());
}

void MainWindow::search_for(const std::string& word) {
    if (word.empty()) return;
    cancel_search();
    controls_->set_word(QString::fromStdString(word));
    run_search();
}

void MainWindow::cancel_search() { pane_->cancel(cancelled_status()); }

void MainWindow::save_raw() {
    std::shared_ptr<const std::string> html = pane_->runner().last_page();
    if (!html || html->empty()) {
        inform(this, QStringLiteral("保存"), QStringLiteral("まだ検索結果がありません。"));
        return;
    }
    QString word = QString::fromStdString(pane_->runner().last_page_word());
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

}  // namespace tarvel
