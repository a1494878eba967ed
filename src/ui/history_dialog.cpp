/*
 * Builds a dialog with one filter line over two stacked tables: the word list, and the hits of a
 * search through article texts. The full-text check box alone decides which is live, and commands
 * ask finding() before acting. Words are read from the library in reload(), then filtered and
 * sorted in memory by HistoryModel; text hits come from the library through find_now() into
 * FindModel. Changes go to the library first and reach the list afterwards, either by patching one
 * row or by reading everything again. Failures are caught here and shown in the note line, and
 * commands that open something close the dialog before calling back to the owner.
 */
#include "ui/history_dialog.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <exception>

#include "app/fulltext.h"
#include "ui/locale.h"
#include "ui/qt_text.h"

namespace tarvel {

namespace {

// Buttons in Japanese whatever the locale; Cancel is the default.
bool ask_box(QWidget* parent, const QString& question) {
    return confirm(parent, QStringLiteral("履歴"), question, QStringLiteral("削除"));
}

const QString STAR = QStringLiteral("★");
const QString NO_STAR = QStringLiteral("☆");

// The spellings typed for a word, when any differs from the word itself.
QString typed_forms(const HistoryEntry& e) {
    // The plain word is enough when nothing was recorded or the only spelling is the word itself.
    // A single differing spelling still gets the longer text, with its count, as in "form（2回）".
    if (e.forms.empty() || (e.forms.size() == 1 && e.forms[0].form == e.word)) return qstr(e.word);
    QStringList forms;
    for (const TypedForm& f : e.forms) forms << QStringLiteral("%1（%2回）").arg(qstr(f.form)).arg(f.count);
    return QStringLiteral("%1\n入力した形: %2").arg(qstr(e.word), forms.join(QStringLiteral("、")));
}

// A found text as rich text, its matches in bold in the link colour.
QString snippet_html(const std::vector<SnippetPiece>& snippet, const QColor& colour) {
    QString html;
    for (const SnippetPiece& piece : snippet) {
        // Escaped before the tags go round it, so that a "<" or "&" in an article shows as itself
        // instead of being read as markup.
        QString text = qstr(piece.text).toHtmlEscaped();
        if (piece.matched) {
            html += QStringLiteral("<b style=\"color:%1\">%2</b>").arg(colour.name(), text);
        } else {
            html += text;
        }
    }
    return html;
}

// Draws a cell's text as rich text (the found texts with their matches).
class RichTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Paints in two passes: the style draws the cell without its text, which gives background,
    // selection and focus as in other cells, and a text document then draws the HTML on top.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QString html = item.text;
        // Taken out once copied, or the style would also paint the HTML source, tags and all,
        // under the formatted text.
        item.text.clear();
        QStyle* style = item.widget ? item.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);

        QTextDocument doc;
        doc.setDefaultFont(item.font);
        doc.setDocumentMargin(2);
        const bool selected = item.state & QStyle::State_Selected;
        // The document knows nothing of the selection, so its base colour is picked here. Matches
        // carry their own inline colour and keep it in a selected row.
        const QColor text = item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        // Has to come before setHtml(): a default style sheet applies only to HTML set after it.
        doc.setDefaultStyleSheet(QStringLiteral("body { color: %1; }").arg(text.name()));
        doc.setHtml(QStringLiteral("<body>") + html + QStringLiteral("</body>"));
        const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
        painter->save();
        // Centres the text vertically: a cell 30 high with a document 20 high starts 5 down. The
        // max() keeps a document taller than the cell at the top edge rather than above it.
        painter->translate(area.left(), area.top() + std::max(0, (area.height() - int(doc.size().height())) / 2));
        // No text width is set, so the document does not wrap a long snippet; the clip cuts it at
        // the cell's edge. Save and restore keep the clip and the shift from leaking into the next
        // cell, which uses the same painter.
        painter->setClipRect(QRect(0, 0, area.width(), area.height()));
        doc.drawContents(painter);
        painter->restore();
    }
};

}  // namespace

namespace detail {

// The words of the history, filtered and sorted here rather than through a
// proxy: ten thousand words are read, sorted and shown in a few
// milliseconds, and only the rows in sight are ever formatted.
class HistoryModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Replaces the rows but keeps the filter and sort order, which select() applies to the new
    // entries. The reset makes views drop their selection and current row.
    void set(std::vector<HistoryEntry> entries) {
        beginResetModel();
        entries_ = std::move(entries);
        words_.clear();
        words_.reserve(entries_.size());
        // Converted once here, since filtering and sorting by word would otherwise convert the
        // same words again and again. words_[i] must stay the text of entries_[i].
        for (const HistoryEntry& e : entries_) words_.push_back(qstr(e.word));
        select();
        endResetModel();
    }

    // Rebuilds the shown rows from all entries, not from those shown before, so shortening the
    // filter brings words back. It is a reset too, so the selection is lost.
    void set_filter(const QString& filter) {
        beginResetModel();
        filter_ = filter;
        select();
        endResetModel();
    }

    const std::string& word(int row) const { return entry(row).word; }
    bool starred(int row) const { return entry(row).starred; }
    // Patches one entry and repaints its star cell without filtering or sorting again, so row
    // numbers held by the caller stay good. `row` is a shown row and must be in range; nothing
    // here checks it.
    void set_starred(int row, bool starred) {
        entries_[shown_[static_cast<std::size_t>(row)]].starred = starred;
        const QModelIndex star = index(row, HistoryDialog::StarColumn);
        emit dataChanged(star, star);
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        // A table has no rows under a cell, so a valid parent gets 0.
        return parent.isValid() ? 0 : static_cast<int>(shown_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 5; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const int column = index.column();
        if (role == Qt::TextAlignmentRole) {
            Qt::Alignment side = column == HistoryDialog::CountColumn  ? Qt::AlignRight
                                 : column == HistoryDialog::StarColumn ? Qt::AlignHCenter
                                                                       : Qt::AlignLeft;
            return QVariant::fromValue(side | Qt::AlignVCenter);
        }
        const HistoryEntry& e = entry(index.row());
        // Only the star and the word have tooltips of their own. The other columns fall through to
        // the switch below, so their tooltip repeats the cell's text.
        if (role == Qt::ToolTipRole) {
            if (column == HistoryDialog::StarColumn) {
                return e.starred ? QStringLiteral("星を外す") : QStringLiteral("星を付ける");
            }
            if (column == HistoryDialog::WordColumn) return typed_forms(e);
        }
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
        switch (column) {
        case HistoryDialog::StarColumn: return e.starred ? STAR : NO_STAR;
        case HistoryDialog::WordColumn: return words_[shown_[static_cast<std::size_t>(index.row())]];
        case HistoryDialog::CountColumn: return QString::number(e.count);
        // A starred word never looked up has no times.
        case HistoryDialog::FirstColumn: return e.count > 0 ? shown_minute(e.first) : QString();
        case HistoryDialog::LastColumn: return e.count > 0 ? shown_minute(e.last) : QString();
        default: return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        switch (section) {
        case HistoryDialog::StarColumn: return STAR;
        case HistoryDialog::WordColumn: return QStringLiteral("単語");
        case HistoryDialog::CountColumn: return QStringLiteral("回数");
        case HistoryDialog::FirstColumn: return QStringLiteral("初回");
        case HistoryDialog::LastColumn: return QStringLiteral("最終");
        default: return {};
        }
    }

    // Reorders the rows and moves the persistent indexes along, so that the selection and the
    // current row stay on the same words rather than on the same row numbers.
    void sort(int column, Qt::SortOrder order) override {
        column_ = column;
        order_ = order;
        // Views and the selection keep their indexes only once told.
        emit layoutAboutToBeChanged();
        const QModelIndexList before = persistentIndexList();
        std::vector<std::size_t> held;
        // Remembers which entry each index stood for, as the row numbers mean something else after
        // arrange().
        for (const QModelIndex& index : before) held.push_back(shown_[static_cast<std::size_t>(index.row())]);
        arrange();
        // The inverse of shown_, from entry to row. If shown_ goes from {2, 0, 1} to {0, 1, 2}, an
        // index on row 0 held entry 2, row_of[2] is 2, and the index moves to row 2. Filtered-out
        // entries keep -1, but no held index can point at one, because arrange() only permutes the
        // rows.
        std::vector<int> row_of(entries_.size(), -1);
        for (std::size_t r = 0; r < shown_.size(); ++r) row_of[shown_[r]] = static_cast<int>(r);
        QModelIndexList after;
        for (std::size_t k = 0; k < held.size(); ++k) {
            after.append(index(row_of[held[k]], before[static_cast<qsizetype>(k)].column()));
        }
        changePersistentIndexList(before, after);
        emit layoutChanged();
    }

private:
    const HistoryEntry& entry(int row) const { return entries_[shown_[static_cast<std::size_t>(row)]]; }

    // Collects the entries that pass the filter, in entry order, then sorts them. Callers wrap it
    // in a model reset because the number of rows may change.
    void select() {
        shown_.clear();
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (filter_.isEmpty() || words_[i].contains(filter_, Qt::CaseInsensitive)) shown_.push_back(i);
        }
        arrange();
    }

    // Stable over the library's order (latest first), so that equal
    // counts stay latest first.
    void arrange() {
        // Compares indexes into entries_, not rows. A column without a case of its own sorts by
        // the last time, like LastColumn.
        auto less = [this](std::size_t a, std::size_t b) {
            const HistoryEntry& x = entries_[a];
            const HistoryEntry& y = entries_[b];
            switch (column_) {
            case HistoryDialog::StarColumn: return x.starred < y.starred;
            case HistoryDialog::WordColumn: return words_[a].localeAwareCompare(words_[b]) < 0;
            case HistoryDialog::CountColumn: return x.count < y.count;
            case HistoryDialog::FirstColumn: return x.first < y.first;
            default: return x.last < y.last;
            }
        };
        if (order_ == Qt::AscendingOrder) {
            std::stable_sort(shown_.begin(), shown_.end(), less);
        } else {
            // Swaps the arguments instead of reversing an ascending result, which would turn ties
            // round. With counts 3, 5, 3 for entries 0, 1, 2 this gives 1, 0, 2; a reversal would
            // give 1, 2, 0.
            std::stable_sort(shown_.begin(), shown_.end(),
                             [&less](std::size_t a, std::size_t b) { return less(b, a); });
        }
    }

    std::vector<HistoryEntry> entries_;
    // The words of entries_ as QString, index for index.
    std::vector<QString> words_;
    std::vector<std::size_t> shown_;  // indexes into entries_, in the order shown
    QString filter_;
    // The order used until a view asks for another; it matches the one build_tables() sets on the
    // header.
    int column_ = HistoryDialog::LastColumn;
    Qt::SortOrder order_ = Qt::DescendingOrder;
};

// The articles found in the text read, best first.
class FindModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The colour for matches comes in with the hits because a model has no palette of its own.
    void set(std::vector<FindHit> hits, const QColor& match) {
        beginResetModel();
        hits_ = std::move(hits);
        match_ = match;
        endResetModel();
    }
    const std::vector<FindHit>& hits() const { return hits_; }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(hits_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const FindHit& hit = hits_[static_cast<std::size_t>(index.row())];
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        // The same for each column, so the snippet can be read in full where the cell cuts it off.
        if (role == Qt::ToolTipRole) return qstr(marked_snippet(hit.snippet));
        if (role != Qt::DisplayRole) return {};
        switch (index.column()) {
        case HistoryDialog::HeadwordColumn:
            return (hit.starred ? STAR + QLatin1Char(' ') : QString()) + qstr(hit.headword);
        case HistoryDialog::SenseColumn: return qstr(hit.sense);
        // This is HTML, not plain text: the column needs the RichTextDelegate that build_tables()
        // installs, or the tags would show.
        case HistoryDialog::TextColumn: return snippet_html(hit.snippet, match_);
        default: return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        switch (section) {
        case HistoryDialog::HeadwordColumn: return QStringLiteral("見出し語");
        case HistoryDialog::SenseColumn: return QStringLiteral("語義");
        case HistoryDialog::TextColumn: return QStringLiteral("本文");
        default: return {};
        }
    }

private:
    std::vector<FindHit> hits_;
    QColor match_;
};

}  // namespace detail

namespace {

// A list of rows, one selected at a time or many, that is only read.
QTableView* make_table(const char* name, QAbstractItemModel* model) {
    // Made without a parent; adding it to the stacked widget gives it one. The view does not own
    // its model, which belongs to the dialog.
    auto* table = new QTableView;
    table->setObjectName(QString::fromLatin1(name));
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    const QFontMetrics metrics(table->font());
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One and a half text heights, in whole pixels: a font 17 high gives 17 + 8 = 25. With fixed
    // heights the view need not measure rows by their contents.
    table->verticalHeader()->setDefaultSectionSize(metrics.height() + metrics.height() / 2);
    return table;
}

}  // namespace

// An empty `confirm` is replaced by the message box here, so confirm_ can be called without a
// test. `search` may be empty and is tested where it is used.
HistoryDialog::HistoryDialog(std::shared_ptr<Library> library, Confirm confirm,
                             std::function<void(const std::string&)> search, QWidget* parent)
    : QDialog(parent),
      library_(std::move(library)),
      confirm_(confirm ? std::move(confirm) : Confirm(ask_box)),
      search_(std::move(search)) {
    setObjectName(QStringLiteral("history"));
    setWindowTitle(QStringLiteral("履歴"));
    resize(640, 480);

    model_ = new detail::HistoryModel(this);
    find_model_ = new detail::FindModel(this);

    // The order matters: the tables need the models made above, the context menu needs table_, the
    // connections need the widgets, and reload() reads the check boxes and sets the buttons and
    // the note.
    auto* layout = new QVBoxLayout(this);
    build_filter_row(*layout);
    build_tables(*layout);
    build_buttons(*layout);
    build_context_menu();
    connect_commands();
    reload();
}

void HistoryDialog::build_filter_row(QVBoxLayout& layout) {
    auto* filter_row = new QHBoxLayout;
    filter_ = new QLineEdit;
    filter_->setObjectName(QStringLiteral("history_filter"));
    filter_->setPlaceholderText(QStringLiteral("絞り込み"));
    filter_->setClearButtonEnabled(true);
    filter_row->addWidget(filter_, 1);
    starred_only_ = new QCheckBox(QStringLiteral("★のみ"));
    starred_only_->setObjectName(QStringLiteral("history_starred"));
    filter_row->addWidget(starred_only_);
    full_text_ = new QCheckBox(QStringLiteral("本文も検索"));
    full_text_->setObjectName(QStringLiteral("history_full_text"));
    full_text_->setToolTip(QStringLiteral("読んだ記事の本文（ウクライナ語・日本語訳）を検索します"));
    filter_row->addWidget(full_text_);
    layout.addLayout(filter_row);
}

void HistoryDialog::build_tables(QVBoxLayout& layout) {
    table_ = make_table("history_table", model_);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Turning sorting on sorts at once by whatever the header holds, so the wanted order is set
    // right after it. The model is still empty here, so neither sort costs anything.
    table_->setSortingEnabled(true);
    table_->sortByColumn(LastColumn, Qt::DescendingOrder);
    // Widths from the widest text a column can hold: measuring ten
    // thousand rows would cost more than reading them.
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(WordColumn, QHeaderView::Stretch);
    const QFontMetrics metrics(table_->font());
    // Three digits of slack for margins: with a digit 8 pixels wide, 24 pixels are added to each
    // measured text.
    const int pad = 3 * metrics.horizontalAdvance(QLatin1Char('0'));
    // Measured with an arrow, to leave room for the header's sort mark beside the star.
    header->resizeSection(StarColumn, metrics.horizontalAdvance(STAR + QStringLiteral("▼")) + pad);
    // Whichever is wider, five digits or the heading with its sort arrow, as fonts differ in which
    // one that is.
    header->resizeSection(CountColumn, std::max(metrics.horizontalAdvance(QStringLiteral("00000")),
                                                metrics.horizontalAdvance(QStringLiteral("回数▼"))) + pad);
    for (int c : {FirstColumn, LastColumn}) {
        header->resizeSection(c, metrics.horizontalAdvance(QStringLiteral("0000-00-00 00:00")) + pad);
    }

    find_table_ = make_table("history_found", find_model_);
    find_table_->setSelectionMode(QAbstractItemView::SingleSelection);
    // A view does not take ownership of its delegate, so the table is made its parent to have it
    // deleted along with the table.
    find_table_->setItemDelegateForColumn(TextColumn, new RichTextDelegate(find_table_));
    QHeaderView* find_header = find_table_->horizontalHeader();
    find_header->resizeSection(HeadwordColumn, metrics.horizontalAdvance(QStringLiteral("★ ПРОЛІТА́ТИ00")) + pad);
    find_header->resizeSection(SenseColumn, metrics.horizontalAdvance(QStringLiteral("語義")) + pad);
    find_header->setSectionResizeMode(TextColumn, QHeaderView::Stretch);

    tables_ = new QStackedWidget;
    tables_->addWidget(table_);
    tables_->addWidget(find_table_);
    layout.addWidget(tables_, 1);
}

void HistoryDialog::build_buttons(QVBoxLayout& layout) {
    note_ = new QLabel;
    note_->setObjectName(QStringLiteral("history_note"));
    note_->setWordWrap(true);
    note_->setVisible(false);
    layout.addWidget(note_);

    auto* row = new QHBoxLayout;
    search_btn_ = new QPushButton(QStringLiteral("検索"));
    search_btn_->setObjectName(QStringLiteral("history_search"));
    remove_btn_ = new QPushButton(QStringLiteral("削除…"));
    remove_btn_->setObjectName(QStringLiteral("history_remove"));
    clear_btn_ = new QPushButton(QStringLiteral("すべて消去…"));
    clear_btn_->setObjectName(QStringLiteral("history_clear"));
    export_btn_ = new QPushButton(QStringLiteral("単語帳に書き出す…"));
    export_btn_->setObjectName(QStringLiteral("history_export"));
    // Stays hidden until set_export() is given something to call.
    export_btn_->setVisible(false);
    close_btn_ = new QPushButton(QStringLiteral("閉じる"));
    close_btn_->setObjectName(QStringLiteral("history_close"));
    // Enter belongs to the list and the filter, never to a default button.
    for (QPushButton* b : {search_btn_, remove_btn_, export_btn_, clear_btn_, close_btn_}) {
        // Push buttons in a QDialog are auto-default unless told otherwise, so both settings are
        // turned off.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    row->addWidget(search_btn_);
    row->addWidget(remove_btn_);
    row->addWidget(export_btn_);
    row->addStretch(1);
    row->addWidget(clear_btn_);
    row->addWidget(close_btn_);
    layout.addLayout(row);
}

void HistoryDialog::build_context_menu() {
    // The same commands on the list's context menu.
    auto action = [this](const QString& text, auto fn) {
        // With the ActionsContextMenu policy set below, the menu is made of the actions added to
        // the table, in the order added. These entries are not disabled with the buttons, so the
        // commands make their own checks.
        auto* a = new QAction(text, table_);
        connect(a, &QAction::triggered, this, fn);
        table_->addAction(a);
    };
    action(QStringLiteral("検索"), [this] { search_current(); });
    action(QStringLiteral("星を付ける／外す"), [this] {
        if (table_->currentIndex().isValid()) toggle_star(table_->currentIndex().row());
    });
    action(QStringLiteral("削除…"), [this] { remove_selected(); });
    action(QStringLiteral("すべて消去…"), [this] { clear_all(); });
    table_->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void HistoryDialog::connect_commands() {
    // Searching the text waits for a pause in the typing.
    find_timer_ = new QTimer(this);
    find_timer_->setSingleShot(true);
    // Starting a running timer begins its wait again, so keys typed less than 150 ms apart lead to
    // one search, after the last of them.
    find_timer_->setInterval(150);
    connect(find_timer_, &QTimer::timeout, this, [this] { find_now(); });

    // The word list is filtered in memory at each key; only the text search goes through the
    // timer.
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (finding()) {
            find_timer_->start();
        } else {
            model_->set_filter(text);
        }
    });
    // The word list has the library pick the starred words, hence a full reload; the text hits are
    // searched again and thinned in find_now().
    connect(starred_only_, &QCheckBox::toggled, this, [this] { finding() ? find_now() : reload(); });
    connect(full_text_, &QCheckBox::toggled, this, [this] { switch_mode(); });
    connect(table_, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == StarColumn) toggle_star(index.row());
    });
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // The clicks of a double-click on a star already toggle it, so it must not also close the
        // dialog and search.
        if (index.column() != StarColumn) search_current();
    });
    connect(find_table_, &QTableView::doubleClicked, this, [this](const QModelIndex&) { show_current_hit(); });
    connect(search_btn_, &QPushButton::clicked, this, [this] { finding() ? show_current_hit() : search_current(); });
    connect(remove_btn_, &QPushButton::clicked, this, [this] { remove_selected(); });
    connect(clear_btn_, &QPushButton::clicked, this, [this] { clear_all(); });
    connect(export_btn_, &QPushButton::clicked, this, [this] { export_words(); });
    connect(close_btn_, &QPushButton::clicked, this, &QDialog::reject);
    filter_->installEventFilter(this);
    table_->installEventFilter(this);
    find_table_->installEventFilter(this);
}

// The check box is the only record of the mode; there is no separate flag to keep in step.
bool HistoryDialog::finding() const { return full_text_->isChecked(); }

QTableView* HistoryDialog::current_table() const { return finding() ? find_table_ : table_; }

void HistoryDialog::switch_mode() {
    // A search still waiting from the mode being left must not run afterwards.
    find_timer_->stop();
    const bool on = finding();
    tables_->setCurrentWidget(on ? find_table_ : table_);
    filter_->setPlaceholderText(on ? QStringLiteral("本文を検索（ウクライナ語・日本語）") : QStringLiteral("絞り込み"));
    remove_btn_->setEnabled(!on && !library_->read_only());
    export_btn_->setEnabled(!on);
    if (on) {
        find_now();
    } else {
        // Text typed during the text search never reached the word model, so its filter is brought
        // up to date here.
        model_->set_filter(filter_->text());
    }
}

// If reading fails, `entries` stays empty and the list is emptied, with the reason in the note.
// Resetting the model drops the selection, so callers must not rely on rows from before.
void HistoryDialog::reload() {
    std::vector<HistoryEntry> entries;
    try {
        entries = library_->history(HistoryOrder::Recent, 0,
                                    starred_only_->isChecked() ? HistoryFilter::Starred : HistoryFilter::All);
    } catch (const std::exception& e) {
        say(QStringLiteral("履歴を読めませんでした: ") + QString::fromUtf8(e.what()));
    }
    model_->set(std::move(entries));
    bool writable = !library_->read_only();
    remove_btn_->setEnabled(writable && !finding());
    clear_btn_->setEnabled(writable);
    if (!writable) say(qstr(library_->read_only_note()));
    // The hits carry stars and texts of their own, so they are fetched again along with the words.
    if (finding()) find_now();
}

// Runs the search at once, whoever calls it, and cancels the waiting one so the same query is not
// searched twice. A blank filter or a failed search leaves no hits, which empties the list rather
// than leaving results of an earlier query.
void HistoryDialog::find_now() {
    find_timer_->stop();
    std::vector<FindHit> hits;
    const std::string query = filter_->text().trimmed().toStdString();
    if (!query.empty()) {
        try {
            FindResult found = library_->find_texts(query, 200);
            hits = std::move(found.hits);
            if (found.query_cut) say(QString::fromStdString(query_cut_note()));
        } catch (const std::exception& e) {
            say(QStringLiteral("本文を検索できませんでした: ") + QString::fromUtf8(e.what()));
        }
    }
    // find_texts() is not told of the check box, so unstarred hits are dropped from what it
    // returned.
    if (starred_only_->isChecked()) std::erase_if(hits, [](const FindHit& hit) { return !hit.starred; });
    find_model_->set(std::move(hits), palette().color(QPalette::Link));
}

// Refers into the model, so it holds only until the next find_now() replaces the hits.
const std::vector<FindHit>& HistoryDialog::shown_hits() const { return find_model_->hits(); }

void HistoryDialog::set_show_found(std::function<void(const FindHit&)> fn) { show_found_ = std::move(fn); }

void HistoryDialog::show_current_hit() {
    // Text typed within the last moment may not have been searched yet; this brings the hits in
    // line with the filter before one is picked. The new list has no current row, so its first hit
    // is taken.
    if (find_timer_->isActive()) find_now();
    const std::vector<FindHit>& hits = find_model_->hits();
    if (hits.empty()) return;
    QModelIndex current = find_table_->currentIndex();
    // A copy, because `hits` refers into the model and the callback below may lead to a new
    // search.
    const FindHit hit = hits[current.isValid() ? static_cast<std::size_t>(current.row()) : 0];
    // The article is what the user wants to see now; the list would cover it.
    accept();
    if (show_found_) show_found_(hit);
}

// The library is changed first and the row only once that succeeded, so a failure leaves the shown
// star as stored. The owner is told last, when both agree.
void HistoryDialog::toggle_star(int row) {
    if (row < 0 || row >= model_->rowCount() || library_->read_only()) return;
    const std::string word = model_->word(row);
    const bool starred = !model_->starred(row);
    try {
        if (starred) {
            library_->star(word);
        } else {
            library_->unstar(word);
        }
    } catch (const std::exception& e) {
        say(QStringLiteral("星を保存できませんでした: ") + QString::fromUtf8(e.what()));
        return;
    }
    // The row stays where it is, even when the list shows the starred only.
    model_->set_starred(row, starred);
    if (star_changed_) star_changed_(word, starred);
}

void HistoryDialog::set_star_changed(std::function<void(const std::string&, bool)> fn) {
    star_changed_ = std::move(fn);
}

// Takes one index per selected row. The selection model gives them in no promised order, hence the
// sort by row.
std::vector<std::string> HistoryDialog::selected_words() const {
    QModelIndexList rows = table_->selectionModel()->selectedRows(WordColumn);
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<std::string> words;
    for (const QModelIndex& index : rows) words.push_back(model_->word(index.row()));
    return words;
}

std::vector<std::string> HistoryDialog::shown_words() const {
    std::vector<std::string> words;
    for (int r = 0; r < model_->rowCount(); ++r) words.push_back(model_->word(r));
    return words;
}

void HistoryDialog::set_export(std::function<void(const std::vector<std::string>&)> fn) {
    export_ = std::move(fn);
    // Passing an empty function hides the button again.
    export_btn_->setVisible(static_cast<bool>(export_));
}

void HistoryDialog::export_words() {
    // The button is disabled in text mode, but this method is public, so it checks for itself.
    if (!export_ || finding()) return;
    std::vector<std::string> words = selected_words();
    if (words.empty()) words = shown_words();
    if (words.empty()) {
        say(QStringLiteral("書き出す単語がありません"));
        return;
    }
    export_(words);
}

void HistoryDialog::search_current() {
    QModelIndex current = table_->currentIndex();
    // A row can be current without being selected, for instance after Ctrl-click takes it out of
    // the selection; the first row is used then. In an empty list index(0, …) is invalid, and the
    // next test ends the call.
    if (!current.isValid() || !table_->selectionModel()->isRowSelected(current.row(), {})) {
        current = model_->index(0, WordColumn);
    }
    if (!current.isValid()) return;
    std::string word = model_->word(current.row());
    // The result is what the user wants to see now; the list would cover it.
    accept();
    if (search_) search_(word);
}

void HistoryDialog::remove_selected() {
    std::vector<std::string> words = selected_words();
    // Checked here as well as on the button, since the Delete key and the context menu come
    // straight to this method.
    if (words.empty() || library_->read_only() || finding()) return;
    QString question = QStringLiteral("選択した%1語の履歴を削除しますか？").arg(words.size());
    // One word is named in the question; several are only counted.
    if (words.size() == 1) question = QStringLiteral("「%1」の履歴を削除しますか？").arg(QString::fromStdString(words.front()));
    if (!ask(question)) return;
    try {
        // A failure stops the loop, and the words after it are not tried. The reload below runs
        // either way, so the list shows what the library really holds.
        for (const std::string& word : words) library_->forget_word(word);
    } catch (const std::exception& e) {
        say(QStringLiteral("削除できませんでした: ") + QString::fromUtf8(e.what()));
    }
    reload();
}

void HistoryDialog::clear_all() {
    if (library_->read_only() || model_->rowCount() == 0) return;
    // The filter narrows only what is shown: clear_history() is given no words, so this is not
    // limited to the visible rows.
    if (!ask(QStringLiteral("履歴をすべて消去しますか？"))) return;
    try {
        library_->clear_history();
    } catch (const std::exception& e) {
        say(QStringLiteral("消去できませんでした: ") + QString::fromUtf8(e.what()));
    }
    reload();
}

bool HistoryDialog::ask(const QString& question) { return confirm_(this, question); }

void HistoryDialog::say(const QString& text) {
    // The message stays until the next one replaces it.
    note_->setText(text);
    note_->setVisible(true);
}

// Sees keys before the filter line and the two tables do. Returning true keeps the key from them,
// so Enter is not also handled by the table or the dialog.
bool HistoryDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            finding() ? show_current_hit() : search_current();
            return true;
        }
        // Limited to the word table, so that Backspace and Delete still edit the text in the
        // filter line.
        if (watched == table_ && (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace)) {
            remove_selected();
            return true;
        }
        // Down from the filter goes into the list.
        QTableView* list = current_table();
        if (watched == filter_ && key->key() == Qt::Key_Down && list->model()->rowCount() > 0) {
            // A search still waiting would reset the list after the focus had moved there and lose
            // the row selected below, so it is run first.
            if (finding() && find_timer_->isActive()) find_now();
            list->setFocus();
            list->selectRow(0);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace tarvel
