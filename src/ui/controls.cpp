/*
 * Builds the rows of controls above the article and turns them into values and signals.
 * ControlsBuilder creates the widgets row by row into the panel's w_ and codes_, then sets their
 * focus policy and connects them. After that the panel reads the widgets on demand for
 * search_options, choices and keys, and does no searching or saving itself: clicks go out as
 * signals. The owner calls set_busy, set_steps, set_text_size and fit to keep the panel in line
 * with the window.
 */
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
#include "ui/qt_text.h"
#include "ui/star_button.h"
#include "ui/widgets.h"

namespace tarvel {

namespace {

// One row of controls: a frame as wide as the window with its padding.
QHBoxLayout* add_row(QVBoxLayout* outer, const char* name, int left, int top, int right, int bottom) {
    auto* frame = new QWidget;
    frame->setObjectName(QString::fromLatin1(name));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(left, top, right, bottom);
    // No spacing of its own, so the gaps in a row are just those that place and addSpacing put
    // there.
    row->setSpacing(0);
    outer->addWidget(frame);
    return row;
}

// A control with its outer space on the left and on the right.
void place(QHBoxLayout* row, QWidget* w, int left = 0, int right = 0) {
    // The spaces of neighbours add up: 4 on the right of the entry and 4 on the left of the search
    // button make a gap of 8.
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
    // setStyle does not take ownership; as a child of the entry the style is deleted with it.
    style->setParent(e);
    e->setStyle(style);
    return e;
}

// Returns the widget with its own type, so that it can be created, named and stored in one
// expression.
template <class W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Makes the panel's rows and says what their widgets do.
struct ControlsBuilder {
    // Both refer to members of the panel. The builder itself lives only as long as the panel's
    // constructor, so connected lambdas must capture the panel and not the builder.
    detail::ControlWidgets& w;
    std::vector<std::string>& codes;

    void search_row(QVBoxLayout* rows, StarButton* star, QToolButton* anki);
    void options_row(QVBoxLayout* rows, const Settings& settings);
    void engine_row(QVBoxLayout* rows, const Settings& settings);
    void key_row(QVBoxLayout* rows);
    void bar(QVBoxLayout* rows);
    void keep_focus();
    void connect_signals(ControlsPanel* panel);
};

// The star and the Anki button are made by the caller and only placed here; adding them to the row
// makes them children of its frame.
void ControlsBuilder::search_row(QVBoxLayout* rows, StarButton* star, QToolButton* anki) {
    QHBoxLayout* row = add_row(rows, "search_row", 8, 8, 8, 8);
    w.back_button = named(new CharButton(QStringLiteral("◀"), 2), "back_btn");
    w.back_button->setToolTip(QStringLiteral("戻る"));
    row->addWidget(w.back_button);
    w.forward_button = named(new CharButton(QStringLiteral("▶"), 2), "forward_btn");
    w.forward_button->setToolTip(QStringLiteral("進む"));
    row->addWidget(w.forward_button);
    // The shown headword's star, before the entry.
    row->addSpacing(4);
    row->addWidget(star);
    row->addSpacing(8);
    place(row, label("ウクライナ語:"));
    w.entry = named(new CharLineEdit(22), "entry");
    place(row, w.entry, 4, 4);
    w.search_button = named(new QPushButton(QStringLiteral("検索")), "btn");
    place(row, w.search_button, 4, 4);
    w.history_button = named(new QPushButton(QStringLiteral("履歴")), "history_btn");
    place(row, w.history_button, 4, 4);
    anki->setObjectName(QStringLiteral("anki_btn"));
    anki->setText(QStringLiteral("＋Anki"));
    // Set here because keep_focus goes through QPushButtons only, and this is a QToolButton.
    anki->setFocusPolicy(Qt::TabFocus);
    place(row, anki, 4, 4);
    w.screen_button = named(new QPushButton(QStringLiteral("画面から")), "screen_btn");
    w.screen_button->setToolTip(QStringLiteral("画面の文字を読み取る (Ctrl+Shift+O)"));
    place(row, w.screen_button, 4, 4);
    row->addStretch(1);
}

void ControlsBuilder::options_row(QVBoxLayout* rows, const Settings& settings) {
    QHBoxLayout* row = add_row(rows, "options_row", 8, 0, 8, 0);
    w.show_examples = named(new QCheckBox(QStringLiteral("例文に日本語訳を付ける")), "show_ex");
    w.show_examples->setChecked(settings.translate_examples);
    place(row, w.show_examples);
    w.keep_original = named(new QCheckBox(QStringLiteral("語義の原文も併記")), "keep_orig");
    w.keep_original->setChecked(settings.show_original);
    place(row, w.keep_original, 10, 10);
    w.show_ipa = named(new QCheckBox(QStringLiteral("発音記号")), "show_ipa");
    w.show_ipa->setChecked(settings.show_ipa);
    place(row, w.show_ipa, 0, 10);
    place(row, label("例文の最大数(語義ごと, 0=すべて):"));
    w.max_examples = named(new FreeSpinBox(MAX_EXAMPLES_LIMIT, 3), "max_ex");
    // Shown as stored; it is bounded when saved.
    w.max_examples->set_text_value(QString::number(settings.max_examples));
    place(row, w.max_examples, 4, 4);
    row->addStretch(1);
}

void ControlsBuilder::engine_row(QVBoxLayout* rows, const Settings& settings) {
    QHBoxLayout* row = add_row(rows, "engine_row", 8, 4, 8, 0);
    place(row, label("翻訳:"));
    w.engine_box = named(new QComboBox, "engine_box");
    w.engine_box->setMinimumContentsLength(28);
    w.engine_box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    w.engine_box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Stays at the first choice when the stored engine is not among ENGINES.
    int selected = 0;
    for (const EngineChoice& choice : ENGINES) {
        // The size before the code is added is the row this choice is about to get: for the third
        // choice codes holds two, so selected becomes 2. codes and the box must stay row for row
        // alike, since selected_engine looks up the code by the box's index.
        if (choice.engine == settings.engine) selected = static_cast<int>(codes.size());
        codes.emplace_back(choice.code);
        w.engine_box->addItem(qstr(choice.name));
    }
    w.engine_box->setCurrentIndex(selected);
    place(row, w.engine_box, 4, 4);
    w.remember = named(new QCheckBox(QStringLiteral("APIキーを保存")), "remember");
    w.remember->setChecked(settings.remember_keys);
    place(row, w.remember, 10, 10);
    // Beside the engine, where the row has room at the window's least width.
    w.watch_clipboard = named(new QCheckBox(QStringLiteral("クリップボードを監視")), "watch_clipboard");
    w.watch_clipboard->setChecked(settings.watch_clipboard);
    place(row, w.watch_clipboard, 10, 10);
    w.clipboard_popup = named(new QCheckBox(QStringLiteral("ポップアップで表示")), "clipboard_popup");
    w.clipboard_popup->setToolTip(QStringLiteral("コピーされた単語をポインターの横の小さなウィンドウで表示"));
    w.clipboard_popup->setChecked(settings.clipboard_popup);
    // Of use only while watching.
    w.clipboard_popup->setEnabled(settings.watch_clipboard);
    place(row, w.clipboard_popup, 0, 10);
    row->addStretch(1);
}

void ControlsBuilder::key_row(QVBoxLayout* rows) {
    QHBoxLayout* row = add_row(rows, "key_row", 8, 4, 8, 0);
    place(row, label("Google APIキー:"));
    w.google_key_entry = key_entry("gkey_entry");
    place(row, w.google_key_entry, 4, 12);
    place(row, label("DeepL APIキー:"));
    w.deepl_key_entry = key_entry("key_entry");
    place(row, w.deepl_key_entry, 4, 4);
    row->addStretch(1);
}

void ControlsBuilder::bar(QVBoxLayout* rows) {
    // The busy mark on the left, the size controls and the save button on the right.
    QHBoxLayout* row = add_row(rows, "bar", 8, 4, 8, 4);
    w.busy_mark = named(new QProgressBar, "busy_mark");
    // No known end: Qt animates a bar without a range.
    w.busy_mark->setRange(0, 0);
    w.busy_mark->setTextVisible(false);
    w.busy_mark->setMaximumWidth(120);
    // Hidden until set_busy shows it.
    w.busy_mark->setVisible(false);
    row->addWidget(w.busy_mark);
    row->addStretch(1);
    w.smaller_button = named(new CharButton(QStringLiteral("A－"), 4), "smaller_btn");
    place(row, w.smaller_button);
    w.size_label = named(new QLabel, "size_label");
    w.size_label->setAlignment(Qt::AlignCenter);
    place(row, w.size_label, 4, 4);
    w.bigger_button = named(new CharButton(QStringLiteral("A＋"), 4), "bigger_btn");
    place(row, w.bigger_button, 0, 16);
    w.save_button = named(new QPushButton(QStringLiteral("受信HTMLを保存")), "save_btn");
    place(row, w.save_button);
}

void ControlsBuilder::keep_focus() {
    // A click leaves the keyboard focus where it was (in the word entry).
    for (QPushButton* b : {w.search_button, w.save_button, w.history_button, w.screen_button,
                           static_cast<QPushButton*>(w.bigger_button), static_cast<QPushButton*>(w.smaller_button),
                           static_cast<QPushButton*>(w.back_button), static_cast<QPushButton*>(w.forward_button)}) {
        // Tab still reaches the buttons; only the click no longer takes the focus.
        b->setFocusPolicy(Qt::TabFocus);
    }
}

// Runs after the rows have set the stored values, so filling in the settings does not send the
// toggled signals to the panel.
void ControlsBuilder::connect_signals(ControlsPanel* panel) {
    using P = ControlsPanel;
    QObject::connect(w.search_button, &QPushButton::clicked, panel, &P::search_asked);
    QObject::connect(w.entry, &QLineEdit::returnPressed, panel, &P::search_asked);
    QObject::connect(w.save_button, &QPushButton::clicked, panel, &P::save_asked);
    QObject::connect(w.history_button, &QPushButton::clicked, panel, &P::history_asked);
    QObject::connect(w.screen_button, &QPushButton::clicked, panel, &P::screen_asked);
    // The number is the direction in the history, -1 back and 1 forward; the size buttons likewise
    // send a change of 2 up or down, not a new size.
    QObject::connect(w.back_button, &QPushButton::clicked, panel, [panel] { emit panel->step_asked(-1); });
    QObject::connect(w.forward_button, &QPushButton::clicked, panel, [panel] { emit panel->step_asked(1); });
    QObject::connect(w.bigger_button, &QPushButton::clicked, panel, [panel] { emit panel->size_asked(2); });
    QObject::connect(w.smaller_button, &QPushButton::clicked, panel, [panel] { emit panel->size_asked(-2); });
    // Keeps the popup box enabled only while watching, carrying on from the state that engine_row
    // set from the settings.
    QObject::connect(w.watch_clipboard, &QCheckBox::toggled, w.clipboard_popup, &QWidget::setEnabled);
    QObject::connect(w.watch_clipboard, &QCheckBox::toggled, panel, &P::watch_clipboard_toggled);
    QObject::connect(w.clipboard_popup, &QCheckBox::toggled, panel, &P::clipboard_popup_toggled);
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
    // The width the rows want is ignored, so it does not hold the window wide. The height is fixed
    // because fit decides it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* block = named(new QWidget, "control_rows");
    auto* rows = new QVBoxLayout(block);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The block's least size is set as the rows are fitted.
    rows->setSizeConstraint(QLayout::SetNoConstraint);
    // Done once the block has its layout, which the scroll area needs in order to show it.
    setWidget(block);
    viewport()->setAutoFillBackground(false);
    // Must come after setWidget, which turns the block's background filling on.
    block->setAutoFillBackground(false);

    ControlsBuilder builder{w_, codes_};
    // The calls go from the top row to the bottom one. keep_focus and connect_signals use the
    // widget pointers, so they have to come after every row is made.
    builder.search_row(rows, star, anki);
    builder.options_row(rows, settings);
    builder.engine_row(rows, settings);
    builder.key_row(rows);
    builder.bar(rows);
    builder.keep_focus();
    builder.connect_signals(this);
}

Engine ControlsPanel::selected_engine() const {
    int i = w_.engine_box->currentIndex();
    // The box gives -1 when nothing is selected. That, like an index without a code, leads to the
    // first engine; a code that cannot be read leads to Auto.
    if (i < 0 || static_cast<std::size_t>(i) >= codes_.size()) return ENGINES.front().engine;
    return engine_from_code(codes_[static_cast<std::size_t>(i)]).value_or(Engine::Auto);
}

// The options come from the widgets as they stand now, saved or not, except for the number of
// examples.
SearchOptions ControlsPanel::search_options(const Settings& settings) const {
    SearchOptions options;
    const Keys entered = keys();
    options.translation.engine = selected_engine();
    options.translation.google_key = entered.google;
    options.translation.deepl_key = entered.deepl;
    options.view.translate_examples = w_.show_examples->isChecked();
    options.view.show_original = w_.keep_original->isChecked();
    options.view.show_ipa = w_.show_ipa->isChecked();
    // Taken from the settings and not from the box, whose text may be half typed or beyond the
    // limit.
    options.view.max_examples = static_cast<int>(settings.max_examples);
    return options;
}

SearchChoices ControlsPanel::choices() const {
    SearchChoices c;
    c.engine = selected_engine();
    c.translate_examples = w_.show_examples->isChecked();
    c.show_original = w_.keep_original->isChecked();
    c.show_ipa = w_.show_ipa->isChecked();
    c.remember_keys = w_.remember->isChecked();
    // Text that is not a whole number counts as 0, which the label gives as all examples. The
    // number is passed on as typed, without bounding it here.
    c.max_examples = read_whole_number(w_.max_examples->text_value().toStdString()).value_or(0);
    return c;
}

ControlsPanel::Keys ControlsPanel::keys() const {
    // Trimmed, so that a blank or line end pasted along does not become part of a key.
    return {text::strip(w_.google_key_entry->text().toStdString()),
            text::strip(w_.deepl_key_entry->text().toStdString()), w_.remember->isChecked()};
}

void ControlsPanel::set_keys(const std::string& google, const std::string& deepl) {
    w_.google_key_entry->setText(QString::fromStdString(google));
    w_.deepl_key_entry->setText(QString::fromStdString(deepl));
}

QString ControlsPanel::word() const { return w_.entry->text(); }

void ControlsPanel::set_word(const QString& word) { w_.entry->setText(word); }

void ControlsPanel::focus_word() { w_.entry->setFocus(); }

bool ControlsPanel::watching_clipboard() const { return w_.watch_clipboard->isChecked(); }

void ControlsPanel::set_steps(bool back, bool forward) {
    w_.back_button->setEnabled(back);
    w_.forward_button->setEnabled(forward);
}

void ControlsPanel::set_busy(bool busy) {
    // Only the search button is disabled. Enter in the entry still sends search_asked, so whoever
    // receives it has to expect it while busy.
    w_.search_button->setEnabled(!busy);
    w_.busy_mark->setVisible(busy);
}

void ControlsPanel::set_text_size(int size, int widest, const QFont& entry, const QFont& ui) {
    w_.entry->setFont(entry);
    w_.size_label->setText(QStringLiteral("文字 %1").arg(size));
    // As wide as its widest text, so that the buttons beside it stay put.
    w_.size_label->setFixedWidth(QFontMetrics(ui).horizontalAdvance(QStringLiteral("文字 %1").arg(widest)) + 4);
}

// Sets the panel's height for a window of the given width. For example, at width 800 with rows
// that need 1000, the block becomes 1000 wide. If the rows are 180 high there and the scroll bar
// 15, the panel wants 195; a cap of 150 cuts it to 150 and the rest is reached by scrolling.
void ControlsPanel::fit(int width, int height_cap) {
    QWidget* block = widget();
    QLayout* rows = block->layout();
    // Brings the layout up to date first, as a changed font may have left its sizes stale.
    rows->activate();
    // As wide as the widest row needs, as tall as the rows need at that width.
    const int min_width = rows->minimumSize().width();
    const int block_width = std::max(width, min_width);
    int need = rows->hasHeightForWidth() ? rows->totalHeightForWidth(block_width) : rows->totalSizeHint().height();
    // The layout sets no limits itself, so this is what keeps the scroll area from squeezing the
    // rows. A wider viewport still stretches the block.
    block->setMinimumSize(min_width, need);
    // Added after the block's size is set, since the sideways scroll bar takes its height from the
    // panel and not from the block.
    if (block_width > width) need += horizontalScrollBar()->sizeHint().height();
    // The outer bound keeps a negative cap from giving a negative height.
    setFixedHeight(std::max(0, std::min(need, height_cap)));
}

}  // namespace tarvel
