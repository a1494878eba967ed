#include "ui/window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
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
#include "ui/key_keeper.h"
#include "ui/library_parts.h"
#include "ui/locale.h"
#include "ui/program_state.h"
#include "ui/qt_text.h"
#include "ui/reader_tab.h"
#include "ui/result_pane.h"
#include "ui/search_runner.h"
#include "ui/speaker.h"
#include "ui/start_view.h"
#include "ui/status_line.h"
#include "ui/widgets.h"
#include "ui/zoom.h"

namespace tarvel {

namespace {

QString ask_save_path_dialog(QWidget* parent, const QString& word) {
    QFileDialog dialog(parent);
    prepare_save_dialog(dialog, word);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles().value(0);
}

// The article, with room around it; the start view while there is none.
QWidget* result_area(QTextEdit* txt, StartView* start) {
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("result_area"));
    auto* area_layout = new QHBoxLayout(area);
    area_layout->setContentsMargins(8, 8, 8, 8);
    area_layout->setSpacing(0);
    // Tab moves on from the article.
    txt->setTabChangesFocus(true);
    txt->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txt->verticalScrollBar()->setObjectName(QStringLiteral("sb"));
    area_layout->addWidget(with_start_view(txt, start));
    return area;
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

    pane_->zoom().on_change = [this](int n) { follow_text_size(n); };
    pane_->zoom().step(0);
    connect_controls();
    controls_->focus_word();
}

// The parts go with the window: the search in flight, an export and the
// indexing stop, and nothing they still post reaches anyone.
MainWindow::~MainWindow() = default;

void MainWindow::build() {
    auto* window_layout = new QVBoxLayout(this);
    window_layout->setContentsMargins(0, 0, 0, 0);
    window_layout->setSpacing(0);
    // The window may be made smaller than its controls.
    window_layout->setSizeConstraint(QLayout::SetNoConstraint);
    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("tabs"));
    tabs_->setDocumentMode(true);
    tabs_->setFocusPolicy(Qt::NoFocus);
    tabs_->addTab(build_dictionary(), QStringLiteral("辞書"));
    reader_ = new ReaderTab(
        {this, state_, [this] { return search_options(); }, [this] { return save_conf(); }, options_.confirm});
    // Without the popup of the program, a word clicked in the text is looked up here.
    reader_->look_up = [this](const std::string& word) {
        tabs_->setCurrentIndex(0);
        search_for(word);
    };
    reader_->wanted = [this] { show_reader(); };
    reader_->star_changed = [this] { library_->refresh_star(); };
    tabs_->addTab(reader_, QStringLiteral("文章"));
    connect(start_, &StartView::open_text_requested, this, [this](qint64 id) {
        show_reader();
        reader_->open_saved(id);
    });
    window_layout->addWidget(tabs_);
}

QWidget* MainWindow::build_dictionary() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("dictionary_tab"));
    auto* page_layout = new QVBoxLayout(page);
    page_layout->setContentsMargins(0, 0, 0, 0);
    page_layout->setSpacing(0);
    page_layout->setSizeConstraint(QLayout::SetNoConstraint);

    pane_ = new ResultPane(state_->context, static_cast<int>(settings_.font_size.value_or(DEFAULT_SIZE)),
                           options_.measure, QStringLiteral("txt"), this);
    pane_->attach_speech(options_.voice ? options_.voice : system_voice());
    LibraryParts::Window parts{this,
                               &settings_,
                               options_.confirm,
                               options_.ask_export_path,
                               [this] { return search_options(); },
                               [this](const std::string& word) { search_for(word); },
                               [this](const FindHit& hit) { show_found(hit); }};
    library_ = new LibraryParts(std::move(parts), *pane_);
    auto* anki_button = new QToolButton;
    controls_ = new ControlsPanel(settings_, library_->star(), anki_button);
    page_layout->addWidget(controls_);

    // Outside the block of controls, so that it wraps at the window's width
    // even when the controls are wider and scroll sideways.
    StatusLine& status = pane_->status_line();
    status.on_change = [this] { fit_controls(); };
    page_layout->addWidget(&status);

    start_ = new StartView(state_->context.services.library);
    connect(start_, &StartView::look_up_requested, this, [this](const QString& word) {
        controls_->set_word(word);
        search_for(word.toStdString());
    });
    page_layout->addWidget(result_area(pane_->text_edit(), start_), 1);
    attach_anki(anki_button);
    return page;
}

void MainWindow::show_reader() {
    tabs_->setCurrentWidget(reader_);
    if (!isVisible()) show();
}

void MainWindow::fit_controls() {
    if (!controls_ || !pane_) return;
    // The article keeps at least half of the window, below the status. The
    // status is read in full unless the window is too low for it: then it
    // takes a quarter at most, and its tooltip holds the whole text.
    StatusLine& status = pane_->status_line();
    const int status_height = status.fitted_height(width(), height());
    status.setMaximumHeight(status_height);
    // The tabs' bar comes out of the controls' share.
    const int tab_bar = tabs_ != nullptr ? tabs_->tabBar()->sizeHint().height() : 0;
    controls_->fit(width(), height() / 2 - status_height - tab_bar);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The controls asked for a new size (a font, a status text, a control
    // shown or hidden): the block is fitted again.
    if (event->type() == QEvent::LayoutRequest && controls_ && watched == controls_->widget()) fit_controls();
    return QWidget::eventFilter(watched, event);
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
    connect(controls_, &ControlsPanel::history_asked, this, [this] { library_->open_history(); });
    connect(controls_, &ControlsPanel::screen_asked, this, [this] {
        if (read_screen) read_screen();
    });
    connect(controls_, &ControlsPanel::step_asked, this, [this](int by) { pane_->go(by); });
    connect(controls_, &ControlsPanel::size_asked, this, [this](int by) { pane_->zoom().step(by); });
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
    pane_->added = [this](const SearchResult&) { library_->reload_history(); };
    pane_->recalled = [this](const SearchResult& result) { controls_->set_word(QString::fromStdString(result.word)); };
    pane_->watch([this](const SearchResult*) {
        controls_->set_steps(pane_->steps().can_go_back(), pane_->steps().can_go_forward());
    });
    controls_->set_steps(false, false);
    controls_->widget()->installEventFilter(this);
    install_keys();
}

void MainWindow::install_keys() {
    new ZoomKeys(pane_->zoom(), this);
    auto window_key = [this](const QKeySequence& key, auto action) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    // Escape abandons the search under way.
    // Control+1 and Control+2: the dictionary and the reader.
    window_key(QKeySequence(Qt::ControlModifier | Qt::Key_1), [this] { tabs_->setCurrentIndex(0); });
    window_key(QKeySequence(Qt::ControlModifier | Qt::Key_2), [this] { show_reader(); });
    window_key(QKeySequence(Qt::Key_Escape), [this] { cancel_search(); });
    window_key(QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_O), [this] {
        if (read_screen) read_screen();
    });
    // Control+H on every platform: Command+H hides the program on macOS.
#ifdef Q_OS_MACOS
    window_key(QKeySequence(Qt::MetaModifier | Qt::Key_H), [this] { library_->open_history(); });
#else
    window_key(QKeySequence(Qt::ControlModifier | Qt::Key_H), [this] { library_->open_history(); });
#endif
}

void MainWindow::follow_text_size(int n) {
    apply_ui_fonts(ui_fonts_, n);
    controls_->set_text_size(n, MAX_SIZE, pane_->zoom().fonts().entry_font, ui_fonts_[0]);
    reader_->set_text_font(pane_->zoom().fonts().body_font);
    settings_.set_font_size(n);
    save_conf();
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

bool MainWindow::watching_clipboard() const { return controls_->watching_clipboard(); }

SearchOptions MainWindow::search_options() const { return controls_->search_options(settings_); }

void MainWindow::run_search() {
    std::string word = text::strip(controls_->word().toStdString());
    if (word.empty()) return;
    // Enter again on the word under way changes nothing; another word takes
    // its place.
    if (pane_->busy() && word == text::strip(pane_->runner().last_word())) return;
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
        pane_->status_line().set_text(QStringLiteral("保存できませんでした: ") + path + QStringLiteral("（") +
                                      file.errorString() + QStringLiteral("）"));
        return;
    }
    pane_->status_line().set_text(QStringLiteral("保存しました: ") + QDir::toNativeSeparators(path));
}

}  // namespace tarvel
