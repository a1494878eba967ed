#include "ui/controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/numbers.h"
#include "text/unicode.h"
#include "ui/star_button.h"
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

template <class W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace

ControlsPanel::ControlsPanel(const Settings& settings, StarButton* star, QToolButton* anki, QWidget* parent)
    : QScrollArea(parent) {
    // The rows scroll as one block, so that at large sizes or in a narrow
    // window they keep their full size (sideways or downwards out of sight
    // rather than squeezed and clipped) and the article keeps at least half
    // of the window.
    setObjectName(QStringLiteral("controls"));
    setFrameShape(QFrame::NoFrame);
    // Tab goes from control to control, never to the block itself.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* block = named(new QWidget, "control_rows");
    auto* rows = new QVBoxLayout(block);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The block's least size is set as the rows are fitted.
    rows->setSizeConstraint(QLayout::SetNoConstraint);
    setWidget(block);
    viewport()->setAutoFillBackground(false);
    block->setAutoFillBackground(false);

    build_search_row(rows, star, anki);
    build_option_rows(rows, settings);
    build_key_row(rows);
    build_bar(rows);
    // A click leaves the keyboard focus where it was (in the word entry).
    for (QPushButton* b : {search_button_, save_button_, history_button_, static_cast<QPushButton*>(bigger_button_),
                           static_cast<QPushButton*>(smaller_button_), static_cast<QPushButton*>(back_button_),
                           static_cast<QPushButton*>(forward_button_)}) {
        b->setFocusPolicy(Qt::TabFocus);
    }
    connect_signals();
}

void ControlsPanel::build_search_row(QVBoxLayout* rows, StarButton* star, QToolButton* anki) {
    QHBoxLayout* row = add_row(rows, "search_row", 8, 8, 8, 8);
    back_button_ = named(new CharButton(QStringLiteral("◀"), 2), "back_btn");
    back_button_->setToolTip(QStringLiteral("戻る"));
    row->addWidget(back_button_);
    forward_button_ = named(new CharButton(QStringLiteral("▶"), 2), "forward_btn");
    forward_button_->setToolTip(QStringLiteral("進む"));
    row->addWidget(forward_button_);
    // The shown headword's star, before the entry.
    row->addSpacing(4);
    row->addWidget(star);
    row->addSpacing(8);
    place(row, label("ウクライナ語:"));
    entry_ = named(new CharLineEdit(22), "entry");
    place(row, entry_, 4, 4);
    search_button_ = named(new QPushButton(QStringLiteral("検索")), "btn");
    place(row, search_button_, 4, 4);
    history_button_ = named(new QPushButton(QStringLiteral("履歴")), "history_btn");
    place(row, history_button_, 4, 4);
    anki->setObjectName(QStringLiteral("anki_btn"));
    anki->setText(QStringLiteral("＋Anki"));
    anki->setFocusPolicy(Qt::TabFocus);
    place(row, anki, 4, 4);
    row->addStretch(1);
}

void ControlsPanel::build_option_rows(QVBoxLayout* rows, const Settings& settings) {
    QHBoxLayout* row = add_row(rows, "options_row", 8, 0, 8, 0);
    show_examples_ = named(new QCheckBox(QStringLiteral("例文に日本語訳を付ける")), "show_ex");
    show_examples_->setChecked(settings.translate_examples);
    place(row, show_examples_);
    keep_original_ = named(new QCheckBox(QStringLiteral("語義の原文も併記")), "keep_orig");
    keep_original_->setChecked(settings.show_original);
    place(row, keep_original_, 10, 10);
    show_ipa_ = named(new QCheckBox(QStringLiteral("発音記号")), "show_ipa");
    show_ipa_->setChecked(settings.show_ipa);
    place(row, show_ipa_, 0, 10);
    place(row, label("例文の最大数(語義ごと, 0=すべて):"));
    max_examples_ = named(new FreeSpinBox(MAX_EXAMPLES_LIMIT, 3), "max_ex");
    // Shown as stored; it is bounded when saved.
    max_examples_->set_text_value(QString::number(settings.max_examples));
    place(row, max_examples_, 4, 4);
    row->addStretch(1);

    row = add_row(rows, "engine_row", 8, 4, 8, 0);
    place(row, label("翻訳:"));
    engine_box_ = named(new QComboBox, "engine_box");
    engine_box_->setMinimumContentsLength(28);
    engine_box_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    engine_box_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    int selected = 0;
    for (const EngineChoice& choice : ENGINES) {
        if (choice.engine == settings.engine) selected = static_cast<int>(codes_.size());
        codes_.emplace_back(choice.code);
        engine_box_->addItem(qstr(choice.name));
    }
    engine_box_->setCurrentIndex(selected);
    place(row, engine_box_, 4, 4);
    remember_ = named(new QCheckBox(QStringLiteral("APIキーを保存")), "remember");
    remember_->setChecked(settings.remember_keys);
    place(row, remember_, 10, 10);
    // Beside the engine, where the row has room at the window's least width.
    watch_clipboard_ = named(new QCheckBox(QStringLiteral("クリップボードを監視")), "watch_clipboard");
    watch_clipboard_->setChecked(settings.watch_clipboard);
    place(row, watch_clipboard_, 10, 10);
    clipboard_popup_ = named(new QCheckBox(QStringLiteral("ポップアップで表示")), "clipboard_popup");
    clipboard_popup_->setToolTip(QStringLiteral("コピーされた単語をポインターの横の小さなウィンドウで表示"));
    clipboard_popup_->setChecked(settings.clipboard_popup);
    // Of use only while watching.
    clipboard_popup_->setEnabled(settings.watch_clipboard);
    place(row, clipboard_popup_, 0, 10);
    row->addStretch(1);
}

void ControlsPanel::build_key_row(QVBoxLayout* rows) {
    QHBoxLayout* row = add_row(rows, "key_row", 8, 4, 8, 0);
    place(row, label("Google APIキー:"));
    google_key_entry_ = key_entry("gkey_entry");
    place(row, google_key_entry_, 4, 12);
    place(row, label("DeepL APIキー:"));
    deepl_key_entry_ = key_entry("key_entry");
    place(row, deepl_key_entry_, 4, 4);
    row->addStretch(1);
}

void ControlsPanel::build_bar(QVBoxLayout* rows) {
    // The busy mark on the left, the size controls and the save button on the right.
    QHBoxLayout* row = add_row(rows, "bar", 8, 4, 8, 4);
    busy_mark_ = named(new QProgressBar, "busy_mark");
    // No known end: Qt animates a bar without a range.
    busy_mark_->setRange(0, 0);
    busy_mark_->setTextVisible(false);
    busy_mark_->setMaximumWidth(120);
    busy_mark_->setVisible(false);
    row->addWidget(busy_mark_);
    row->addStretch(1);
    smaller_button_ = named(new CharButton(QStringLiteral("A－"), 4), "smaller_btn");
    place(row, smaller_button_);
    size_label_ = named(new QLabel, "size_label");
    size_label_->setAlignment(Qt::AlignCenter);
    place(row, size_label_, 4, 4);
    bigger_button_ = named(new CharButton(QStringLiteral("A＋"), 4), "bigger_btn");
    place(row, bigger_button_, 0, 16);
    save_button_ = named(new QPushButton(QStringLiteral("受信HTMLを保存")), "save_btn");
    place(row, save_button_);
}

void ControlsPanel::connect_signals() {
    connect(search_button_, &QPushButton::clicked, this, &ControlsPanel::search_asked);
    connect(entry_, &QLineEdit::returnPressed, this, &ControlsPanel::search_asked);
    connect(save_button_, &QPushButton::clicked, this, &ControlsPanel::save_asked);
    connect(history_button_, &QPushButton::clicked, this, &ControlsPanel::history_asked);
    connect(back_button_, &QPushButton::clicked, this, [this] { emit step_asked(-1); });
    connect(forward_button_, &QPushButton::clicked, this, [this] { emit step_asked(1); });
    connect(bigger_button_, &QPushButton::clicked, this, [this] { emit size_asked(2); });
    connect(smaller_button_, &QPushButton::clicked, this, [this] { emit size_asked(-2); });
    connect(watch_clipboard_, &QCheckBox::toggled, clipboard_popup_, &QWidget::setEnabled);
    connect(watch_clipboard_, &QCheckBox::toggled, this, &ControlsPanel::watch_clipboard_toggled);
    connect(clipboard_popup_, &QCheckBox::toggled, this, &ControlsPanel::clipboard_popup_toggled);
}

Engine ControlsPanel::selected_engine() const {
    int i = engine_box_->currentIndex();
    if (i < 0 || static_cast<std::size_t>(i) >= codes_.size()) return ENGINES.front().engine;
    return engine_from_code(codes_[static_cast<std::size_t>(i)]).value_or(Engine::Auto);
}

SearchOptions ControlsPanel::search_options(const Settings& settings) const {
    SearchOptions options;
    const Keys entered = keys();
    options.translation.engine = selected_engine();
    options.translation.google_key = entered.google;
    options.translation.deepl_key = entered.deepl;
    options.view.translate_examples = show_examples_->isChecked();
    options.view.show_original = keep_original_->isChecked();
    options.view.show_ipa = show_ipa_->isChecked();
    options.view.max_examples = static_cast<int>(settings.max_examples);
    return options;
}

SearchChoices ControlsPanel::choices() const {
    SearchChoices c;
    c.engine = selected_engine();
    c.translate_examples = show_examples_->isChecked();
    c.show_original = keep_original_->isChecked();
    c.show_ipa = show_ipa_->isChecked();
    c.remember_keys = remember_->isChecked();
    c.max_examples = read_whole_number(max_examples_->text_value().toStdString()).value_or(0);
    return c;
}

ControlsPanel::Keys ControlsPanel::keys() const {
    return {text::strip(google_key_entry_->text().toStdString()), text::strip(deepl_key_entry_->text().toStdString()),
            remember_->isChecked()};
}

void ControlsPanel::set_keys(const std::string& google, const std::string& deepl) {
    google_key_entry_->setText(QString::fromStdString(google));
    deepl_key_entry_->setText(QString::fromStdString(deepl));
}

QString ControlsPanel::word() const { return entry_->text(); }

void ControlsPanel::set_word(const QString& word) { entry_->setText(word); }

void ControlsPanel::focus_word() { entry_->setFocus(); }

bool ControlsPanel::watching_clipboard() const { return watch_clipboard_->isChecked(); }

void ControlsPanel::set_steps(bool back, bool forward) {
    back_button_->setEnabled(back);
    forward_button_->setEnabled(forward);
}

void ControlsPanel::set_busy(bool busy) {
    search_button_->setEnabled(!busy);
    busy_mark_->setVisible(busy);
}

void ControlsPanel::set_text_size(int size, int widest, const QFont& entry, const QFont& ui) {
    entry_->setFont(entry);
    size_label_->setText(QStringLiteral("文字 %1").arg(size));
    // As wide as its widest text, so that the buttons beside it stay put.
    size_label_->setFixedWidth(QFontMetrics(ui).horizontalAdvance(QStringLiteral("文字 %1").arg(widest)) + 4);
}

void ControlsPanel::fit(int width, int height_cap) {
    QWidget* block = widget();
    QLayout* rows = block->layout();
    rows->activate();
    // As wide as the widest row needs, as tall as the rows need at that width.
    const int min_width = rows->minimumSize().width();
    const int block_width = std::max(width, min_width);
    int need = rows->hasHeightForWidth() ? rows->totalHeightForWidth(block_width) : rows->totalSizeHint().height();
    block->setMinimumSize(min_width, need);
    if (block_width > width) need += horizontalScrollBar()->sizeHint().height();
    setFixedHeight(std::max(0, std::min(need, height_cap)));
}

}  // namespace tarvel
