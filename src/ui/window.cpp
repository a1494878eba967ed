#include "ui/window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "app/numbers.h"
#include "app/version.h"
#include "net/client.h"
#include "text/home.h"
#include "text/unicode.h"
#include "app/status.h"
#include "ui/outside.h"
#include "ui/search.h"
#include "ui/widgets.h"

namespace tarvel {

namespace {

QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// One row of controls: a frame as wide as the window with its padding.
QHBoxLayout* add_row(QVBoxLayout* outer, const char* name, int left, int top, int right, int bottom) {
    auto* frame = new QWidget;
    frame->setObjectName(QString::fromLatin1(name));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(left, top, right, bottom);
    row->setSpacing(0);
    outer->addWidget(frame);
    return row;
}

// A control with its outer space on the left and on the right.
void place(QHBoxLayout* row, QWidget* w, int left = 0, int right = 0) {
    if (left > 0) row->addSpacing(left);
    row->addWidget(w);
    if (right > 0) row->addSpacing(right);
}

QLabel* label(const char* text) { return new QLabel(QString::fromUtf8(text)); }

CharLineEdit* key_entry(const char* name) {
    auto* e = new CharLineEdit(22);
    e->setObjectName(QString::fromLatin1(name));
    e->setEchoMode(QLineEdit::Password);
    // Every character shown as U+2022 BULLET, whatever the style's default;
    // the entry keeps the palette's colours (dark on a dark desktop).
    auto* style = new BulletPasswordStyle;
    style->setParent(e);
    e->setStyle(style);
    return e;
}

// The settings record; load_conf reads a file it cannot use as an empty one.
Conf read_settings() { return load_conf(); }

}  // namespace

QString window_title() {
    return QStringLiteral("ウクライナ語→日本語辞典（") + QString::fromUtf8(SITE_NAME) +
           QStringLiteral(" 変換） v") + qstr(program_version());
}

QSize initial_window_size(QSize screen) {
    return {std::min(1000, screen.width() - 60), std::min(780, screen.height() - 120)};
}

MainWindow::MainWindow(WindowOptions options)
    : options_(std::move(options)),
      conf_(read_settings()),
      size_(static_cast<int>(conf_whole(conf_, "font_size", DEFAULT_SIZE))),
      fonts_(platform_families(), std::clamp(size_, MIN_SIZE, MAX_SIZE)),
      ui_fonts_(current_ui_fonts()),
      keys_(options_.keys ? options_.keys : std::make_shared<SystemKeyStore>()) {
    setWindowTitle(window_title());
    QSize screen = options_.screen.value_or(QSize());
    if (!options_.screen) {
        if (QScreen* s = QGuiApplication::primaryScreen()) screen = s->size();
    }
    resize(initial_window_size(screen));
    move(20, 20);

    services_ = make_services(conf_, home_path(".tarvel_ja_cache.json"), Library::default_path());
    poster_ = std::make_shared<detail::Poster>(this);

    build_rows();
    load_keys();
    view_ = std::make_unique<ResultView>(txt_, fonts_, options_.measure);
    install_bindings();
    install_navigation();
    apply_size();
    connect_commands();
    entry_->setFocus();
}

MainWindow::~MainWindow() {
    // A worker still running posts into the void from now on; an export
    // stops before its next word.
    poster_->detach();
    if (export_cancel_) export_cancel_->store(true);
    if (export_progress_) export_progress_->disconnect();
}

void MainWindow::build_rows() {
    auto* window_layout = new QVBoxLayout(this);
    window_layout->setContentsMargins(0, 0, 0, 0);
    window_layout->setSpacing(0);
    // The window may be made smaller than its controls.
    window_layout->setSizeConstraint(QLayout::SetNoConstraint);

    // The rows of controls scroll as one block, so that at large sizes or
    // in a narrow window they keep their full size (sideways or downwards
    // out of sight rather than squeezed and clipped) and the article keeps
    // at least half of the window.
    controls_ = new QScrollArea;
    controls_->setObjectName(QStringLiteral("controls"));
    controls_->setFrameShape(QFrame::NoFrame);
    // Tab goes from control to control, never to the block itself.
    controls_->setFocusPolicy(Qt::NoFocus);
    controls_->setWidgetResizable(true);
    controls_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    controls_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    controls_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("control_rows"));
    auto* outer = new QVBoxLayout(block);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The block's least size is set as the rows are fitted (fit_controls).
    outer->setSizeConstraint(QLayout::SetNoConstraint);
    controls_->setWidget(block);
    controls_->viewport()->setAutoFillBackground(false);
    block->setAutoFillBackground(false);
    window_layout->addWidget(controls_);

    // Search row.
    QHBoxLayout* row = add_row(outer, "search_row", 8, 8, 8, 8);
    build_navigation(row);
    place(row, label("ウクライナ語:"));
    entry_ = new CharLineEdit(22);
    entry_->setObjectName(QStringLiteral("entry"));
    place(row, entry_, 4, 4);
    btn_ = new QPushButton(QStringLiteral("検索"));
    btn_->setObjectName(QStringLiteral("btn"));
    place(row, btn_, 4, 4);
    history_btn_ = new QPushButton(QStringLiteral("履歴"));
    history_btn_->setObjectName(QStringLiteral("history_btn"));
    place(row, history_btn_, 4, 4);
    row->addStretch(1);

    // Options row.
    row = add_row(outer, "options_row", 8, 0, 8, 0);
    show_ex_ = new QCheckBox(QStringLiteral("例文に日本語訳を付ける"));
    show_ex_->setObjectName(QStringLiteral("show_ex"));
    show_ex_->setChecked(conf_flag(conf_, "translate_examples", true));
    place(row, show_ex_);
    keep_orig_ = new QCheckBox(QStringLiteral("語義の原文も併記"));
    keep_orig_->setObjectName(QStringLiteral("keep_orig"));
    keep_orig_->setChecked(conf_flag(conf_, "show_original", false));
    place(row, keep_orig_, 10, 10);
    place(row, label("例文の最大数(語義ごと, 0=すべて):"));
    max_ex_ = new FreeSpinBox(MAX_EXAMPLES_LIMIT, 3);
    max_ex_->setObjectName(QStringLiteral("max_ex"));
    // Shown as stored; it is clamped when saved.
    max_ex_->set_text_value(QString::number(conf_whole(conf_, "max_examples", 0)));
    place(row, max_ex_, 4, 4);
    watch_ = new QCheckBox(QStringLiteral("クリップボードを監視"));
    watch_->setObjectName(QStringLiteral("watch_clipboard"));
    watch_->setChecked(conf_flag(conf_, "watch_clipboard", false));
    place(row, watch_, 10, 10);
    row->addStretch(1);

    // Engine row.
    row = add_row(outer, "engine_row", 8, 4, 8, 0);
    place(row, label("翻訳:"));
    engine_box_ = new QComboBox;
    engine_box_->setObjectName(QStringLiteral("engine_box"));
    engine_box_->setMinimumContentsLength(28);
    engine_box_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    engine_box_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    std::string engine = conf_text(conf_, "engine");
    int selected = 0;
    for (const EngineChoice& choice : ENGINES) {
        if (choice.code == engine) selected = static_cast<int>(codes_.size());
        codes_.emplace_back(choice.code);
        engine_box_->addItem(qstr(choice.name));
    }
    engine_box_->setCurrentIndex(selected);
    place(row, engine_box_, 4, 4);
    remember_ = new QCheckBox(QStringLiteral("APIキーを保存"));
    remember_->setObjectName(QStringLiteral("remember"));
    remember_->setChecked(conf_flag(conf_, "remember_keys", true));
    place(row, remember_, 10, 10);
    row->addStretch(1);

    // Key row.
    row = add_row(outer, "key_row", 8, 4, 8, 0);
    place(row, label("Google APIキー:"));
    gkey_entry_ = key_entry("gkey_entry");
    place(row, gkey_entry_, 4, 12);
    place(row, label("DeepL APIキー:"));
    key_entry_ = key_entry("key_entry");
    place(row, key_entry_, 4, 4);
    row->addStretch(1);

    // Bar: the status on the left, the size controls and the save button on the right.
    row = add_row(outer, "bar", 8, 4, 8, 4);
    busy_mark_ = new QProgressBar;
    busy_mark_->setObjectName(QStringLiteral("busy_mark"));
    // No known end: Qt animates a bar without a range.
    busy_mark_->setRange(0, 0);
    busy_mark_->setTextVisible(false);
    busy_mark_->setMaximumWidth(120);
    busy_mark_->setVisible(false);
    row->addWidget(busy_mark_);
    row->addStretch(1);
    smaller_btn_ = new CharButton(QStringLiteral("A－"), 4);
    smaller_btn_->setObjectName(QStringLiteral("smaller_btn"));
    place(row, smaller_btn_);
    size_label_ = new QLabel;
    size_label_->setObjectName(QStringLiteral("size_label"));
    size_label_->setAlignment(Qt::AlignCenter);
    place(row, size_label_, 4, 4);
    bigger_btn_ = new CharButton(QStringLiteral("A＋"), 4);
    bigger_btn_->setObjectName(QStringLiteral("bigger_btn"));
    place(row, bigger_btn_, 0, 16);
    save_btn_ = new QPushButton(QStringLiteral("受信HTMLを保存"));
    save_btn_->setObjectName(QStringLiteral("save_btn"));
    place(row, save_btn_);

    // The status on a line of its own, as wide as the window, wrapped so
    // that all of it can be read.
    // Outside the block, so that it wraps at the window's width even when
    // the controls are wider and scroll sideways.
    row = add_row(window_layout, "status_row", 8, 0, 8, 4);
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("status"));
    status_->setTextFormat(Qt::PlainText);
    // Selectable, and the links of suggestions clickable.
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    QSizePolicy status_policy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    status_policy.setHeightForWidth(true);
    status_->setSizePolicy(status_policy);
    status_->setWordWrap(true);
    row->addWidget(status_, 1);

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
    QWidget* block = controls_->widget();
    QLayout* rows = block->layout();
    rows->activate();
    const int avail = width();
    // As wide as the widest row needs, as tall as the rows need at that
    // width; the status wraps, so its height follows the width.
    const int min_width = rows->minimumSize().width();
    const int block_width = std::max(avail, min_width);
    int need = rows->hasHeightForWidth() ? rows->totalHeightForWidth(block_width) : rows->totalSizeHint().height();
    block->setMinimumSize(min_width, need);
    if (block_width > avail) need += controls_->horizontalScrollBar()->sizeHint().height();
    // The article keeps at least half of the window, below the status.
    // The status is read in full unless the window is too low for it: then
    // it takes a quarter at most, and its tooltip holds the whole text.
    QWidget* status_row = status_->parentWidget();
    const int status_height = std::min(status_row->hasHeightForWidth() ? status_row->heightForWidth(avail)
                                                                       : status_row->sizeHint().height(),
                                       std::max(status_->fontMetrics().lineSpacing(), height() / 4));
    status_row->setMaximumHeight(status_height);
    controls_->setFixedHeight(std::max(0, std::min(need, height() / 2 - status_height)));
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fit_controls();
}

void MainWindow::load_keys() {
    const std::pair<const char*, CharLineEdit*> entries[] = {{GOOGLE_KEY_ACCOUNT, gkey_entry_},
                                                             {DEEPL_KEY_ACCOUNT, key_entry_}};
    for (const auto& [account, entry] : entries) {
        std::optional<std::string> stored = keys_->read(account);
        stored_keys_[account] = stored;
        entry->setText(qstr(stored ? *stored : conf_text(conf_, account)));
    }
}

void MainWindow::connect_commands() {
    // A click leaves the keyboard focus where it was (in the word entry).
    for (QPushButton* b : {btn_, save_btn_, history_btn_, static_cast<QPushButton*>(bigger_btn_),
                           static_cast<QPushButton*>(smaller_btn_), static_cast<QPushButton*>(back_btn_),
                           static_cast<QPushButton*>(forward_btn_)}) {
        b->setFocusPolicy(Qt::TabFocus);
    }
    connect(btn_, &QPushButton::clicked, this, [this] { run_search(); });
    connect(entry_, &QLineEdit::returnPressed, this, [this] { run_search(); });
    connect(save_btn_, &QPushButton::clicked, this, [this] { save_raw(); });
    connect(history_btn_, &QPushButton::clicked, this, [this] { open_history(); });
    connect(back_btn_, &QPushButton::clicked, this, [this] { go_back(); });
    connect(forward_btn_, &QPushButton::clicked, this, [this] { go_forward(); });
    connect(bigger_btn_, &QPushButton::clicked, this, [this] { bump(2); });
    connect(status_, &QLabel::linkActivated, this, [this](const QString& link) {
        if (std::optional<std::string> word = suggestion_of_link(link)) search_for(*word);
    });
    // Kept at once, and only once changed: watching is wanted from the next
    // start on, search or not.
    connect(watch_, &QCheckBox::toggled, this, [this](bool on) {
        conf_["watch_clipboard"] = on;
        save_conf();
    });
    connect(smaller_btn_, &QPushButton::clicked, this, [this] { bump(-2); });
}

bool MainWindow::save_conf() {
    SaveOutcome saved = tarvel::save_conf(conf_);
    log_save_outcome(saved);
    if (saved) return true;
    notice(QString::fromStdString(settings_not_saved_status(saved)));
    return false;
}

void MainWindow::notice(const QString& text) {
    if (busy_) {
        if (!pending_notice_.isEmpty()) pending_notice_ += QStringLiteral("・");
        pending_notice_ += text;
    } else {
        set_status(text);
    }
}

Engine MainWindow::selected_engine() const {
    int i = engine_box_->currentIndex();
    if (i < 0 || static_cast<std::size_t>(i) >= codes_.size()) return ENGINES.front().engine;
    return engine_from_code(codes_[static_cast<std::size_t>(i)]).value_or(Engine::Auto);
}

void MainWindow::save_settings() {
    conf_["engine"] = std::string(engine_code(selected_engine()));
    conf_["translate_examples"] = show_ex_->isChecked();
    conf_["show_original"] = keep_orig_->isChecked();
    conf_["remember_keys"] = remember_->isChecked();
    long long max_examples = read_whole_number(max_ex_->text_value().toStdString()).value_or(0);
    conf_["max_examples"] = std::clamp<long long>(max_examples, 0, MAX_EXAMPLES_LIMIT);
    store_keys();
    save_conf();
}

void MainWindow::store_keys() {
    const std::pair<const char*, CharLineEdit*> entries[] = {{GOOGLE_KEY_ACCOUNT, gkey_entry_},
                                                             {DEEPL_KEY_ACCOUNT, key_entry_}};
    bool remember = remember_->isChecked();
    std::vector<KeyChange> changes;
    for (const auto& [account, entry] : entries) {
        std::string key = remember ? text::strip(entry->text().toStdString()) : std::string();
        std::optional<std::string> wanted = key.empty() ? std::nullopt : std::optional<std::string>(key);
        // The store is asked only about a change: a store that asks for a
        // password asks once, not at every search.
        auto known = stored_keys_.find(account);
        if (known != stored_keys_.end() && known->second == wanted) continue;
        stored_keys_[account] = wanted;
        changes.push_back({account, std::move(wanted)});
    }
    if (!remember || (changes.empty() && unstored_keys_.empty())) {
        conf_.erase(GOOGLE_KEY_ACCOUNT);
        conf_.erase(DEEPL_KEY_ACCOUNT);
    }
    if (!changes.empty()) write_keys(std::move(changes), remember);
}

void MainWindow::keys_written(const std::vector<std::string>& failed, const std::vector<std::string>& done,
                              bool remember) {
    for (const std::string& account : done) unstored_keys_.erase(account);
    bool said = false;
    for (const std::string& account : failed) {
        unstored_keys_.insert(account);
        if (remember && !key_failure_said_ && !said) {
            // Said once: the key still serves this session's searches.
            key_failure_said_ = true;
            said = true;
            notice(QStringLiteral("APIキーを保存できませんでした（キーリング）"));
        }
    }
    // Keys from an older settings file leave it only once the store holds them.
    if (remember && unstored_keys_.empty() &&
        (conf_.contains(GOOGLE_KEY_ACCOUNT) || conf_.contains(DEEPL_KEY_ACCOUNT))) {
        conf_.erase(GOOGLE_KEY_ACCOUNT);
        conf_.erase(DEEPL_KEY_ACCOUNT);
        save_conf();
    }
}

void MainWindow::set_status(const QString& text) {
    status_->setTextFormat(Qt::PlainText);
    status_->setText(text);
    status_->setToolTip(text);
    // A longer status may need another line: the block grows at once.
    status_->parentWidget()->layout()->invalidate();
    fit_controls();
}


}  // namespace tarvel
