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

ControlsPanel::ControlsPanel(const Settings& settings, QWidget* parent) : QScrollArea(parent) {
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
    auto* outer = new QVBoxLayout(block);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The block's least size is set as the rows are fitted.
    outer->setSizeConstraint(QLayout::SetNoConstraint);
    setWidget(block);
    viewport()->setAutoFillBackground(false);
    block->setAutoFillBackground(false);

    // Search row.
    QHBoxLayout* row = add_row(outer, "search_row", 8, 8, 8, 8);
    back_button = named(new CharButton(QStringLiteral("◀"), 2), "back_btn");
    back_button->setToolTip(QStringLiteral("戻る"));
    row->addWidget(back_button);
    forward_button = named(new CharButton(QStringLiteral("▶"), 2), "forward_btn");
    forward_button->setToolTip(QStringLiteral("進む"));
    row->addWidget(forward_button);
    // The shown headword's star, before the entry.
    star_button = new StarButton;
    row->addSpacing(4);
    row->addWidget(star_button);
    row->addSpacing(8);
    place(row, label("ウクライナ語:"));
    entry = named(new CharLineEdit(22), "entry");
    place(row, entry, 4, 4);
    search_button = named(new QPushButton(QStringLiteral("検索")), "btn");
    place(row, search_button, 4, 4);
    history_button = named(new QPushButton(QStringLiteral("履歴")), "history_btn");
    place(row, history_button, 4, 4);
    anki_button = named(new QToolButton, "anki_btn");
    anki_button->setText(QStringLiteral("＋Anki"));
    anki_button->setFocusPolicy(Qt::TabFocus);
    place(row, anki_button, 4, 4);
    row->addStretch(1);

    // Options row.
    row = add_row(outer, "options_row", 8, 0, 8, 0);
    show_examples = named(new QCheckBox(QStringLiteral("例文に日本語訳を付ける")), "show_ex");
    show_examples->setChecked(settings.translate_examples);
    place(row, show_examples);
    keep_original = named(new QCheckBox(QStringLiteral("語義の原文も併記")), "keep_orig");
    keep_original->setChecked(settings.show_original);
    place(row, keep_original, 10, 10);
    place(row, label("例文の最大数(語義ごと, 0=すべて):"));
    max_examples = named(new FreeSpinBox(MAX_EXAMPLES_LIMIT, 3), "max_ex");
    // Shown as stored; it is bounded when saved.
    max_examples->set_text_value(QString::number(settings.max_examples));
    place(row, max_examples, 4, 4);
    row->addStretch(1);

    // Engine row.
    row = add_row(outer, "engine_row", 8, 4, 8, 0);
    place(row, label("翻訳:"));
    engine_box = named(new QComboBox, "engine_box");
    engine_box->setMinimumContentsLength(28);
    engine_box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    engine_box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    int selected = 0;
    for (const EngineChoice& choice : ENGINES) {
        if (choice.engine == settings.engine) selected = static_cast<int>(codes_.size());
        codes_.emplace_back(choice.code);
        engine_box->addItem(qstr(choice.name));
    }
    engine_box->setCurrentIndex(selected);
    place(row, engine_box, 4, 4);
    remember = named(new QCheckBox(QStringLiteral("APIキーを保存")), "remember");
    remember->setChecked(settings.remember_keys);
    place(row, remember, 10, 10);
    // Beside the engine, where the row has room at the window's least width.
    watch_clipboard = named(new QCheckBox(QStringLiteral("クリップボードを監視")), "watch_clipboard");
    watch_clipboard->setChecked(settings.watch_clipboard);
    place(row, watch_clipboard, 10, 10);
    clipboard_popup = named(new QCheckBox(QStringLiteral("ポップアップで表示")), "clipboard_popup");
    clipboard_popup->setToolTip(QStringLiteral("コピーされた単語をポインターの横の小さなウィンドウで表示"));
    clipboard_popup->setChecked(settings.clipboard_popup);
    // Of use only while watching.
    clipboard_popup->setEnabled(settings.watch_clipboard);
    connect(watch_clipboard, &QCheckBox::toggled, clipboard_popup, &QWidget::setEnabled);
    place(row, clipboard_popup, 0, 10);
    row->addStretch(1);

    // Key row.
    row = add_row(outer, "key_row", 8, 4, 8, 0);
    place(row, label("Google APIキー:"));
    google_key_entry = key_entry("gkey_entry");
    place(row, google_key_entry, 4, 12);
    place(row, label("DeepL APIキー:"));
    deepl_key_entry = key_entry("key_entry");
    place(row, deepl_key_entry, 4, 4);
    row->addStretch(1);

    // Bar: the busy mark on the left, the size controls and the save button on the right.
    row = add_row(outer, "bar", 8, 4, 8, 4);
    busy_mark = named(new QProgressBar, "busy_mark");
    // No known end: Qt animates a bar without a range.
    busy_mark->setRange(0, 0);
    busy_mark->setTextVisible(false);
    busy_mark->setMaximumWidth(120);
    busy_mark->setVisible(false);
    row->addWidget(busy_mark);
    row->addStretch(1);
    smaller_button = named(new CharButton(QStringLiteral("A－"), 4), "smaller_btn");
    place(row, smaller_button);
    size_label = named(new QLabel, "size_label");
    size_label->setAlignment(Qt::AlignCenter);
    place(row, size_label, 4, 4);
    bigger_button = named(new CharButton(QStringLiteral("A＋"), 4), "bigger_btn");
    place(row, bigger_button, 0, 16);
    save_button = named(new QPushButton(QStringLiteral("受信HTMLを保存")), "save_btn");
    place(row, save_button);

    // A click leaves the keyboard focus where it was (in the word entry).
    for (QPushButton* b : {search_button, save_button, history_button, static_cast<QPushButton*>(bigger_button),
                           static_cast<QPushButton*>(smaller_button), static_cast<QPushButton*>(back_button),
                           static_cast<QPushButton*>(forward_button)}) {
        b->setFocusPolicy(Qt::TabFocus);
    }
}

Engine ControlsPanel::selected_engine() const {
    int i = engine_box->currentIndex();
    if (i < 0 || static_cast<std::size_t>(i) >= codes_.size()) return ENGINES.front().engine;
    return engine_from_code(codes_[static_cast<std::size_t>(i)]).value_or(Engine::Auto);
}

SearchOptions ControlsPanel::search_options(const Settings& settings) const {
    SearchOptions options;
    options.translation.engine = selected_engine();
    options.translation.google_key = google_key();
    options.translation.deepl_key = deepl_key();
    options.view.translate_examples = show_examples->isChecked();
    options.view.show_original = keep_original->isChecked();
    options.view.max_examples = static_cast<int>(settings.max_examples);
    return options;
}

SearchChoices ControlsPanel::choices() const {
    SearchChoices c;
    c.engine = selected_engine();
    c.translate_examples = show_examples->isChecked();
    c.show_original = keep_original->isChecked();
    c.remember_keys = remember->isChecked();
    c.max_examples = read_whole_number(max_examples->text_value().toStdString()).value_or(0);
    return c;
}

std::string ControlsPanel::google_key() const { return text::strip(google_key_entry->text().toStdString()); }
std::string ControlsPanel::deepl_key() const { return text::strip(deepl_key_entry->text().toStdString()); }
bool ControlsPanel::remember_keys() const { return remember->isChecked(); }

void ControlsPanel::set_keys(const std::string& google, const std::string& deepl) {
    google_key_entry->setText(QString::fromStdString(google));
    deepl_key_entry->setText(QString::fromStdString(deepl));
}

void ControlsPanel::set_busy(bool busy) {
    search_button->setEnabled(!busy);
    busy_mark->setVisible(busy);
}

void ControlsPanel::set_size_label(int size, int widest, const QFont& font) {
    size_label->setText(QStringLiteral("文字 %1").arg(size));
    // As wide as its widest text, so that the buttons beside it stay put.
    size_label->setFixedWidth(QFontMetrics(font).horizontalAdvance(QStringLiteral("文字 %1").arg(widest)) + 4);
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
