#include "ui/history_dialog.h"

#include <QAction>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QAbstractTableModel>
#include <QFontMetrics>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <exception>

#include "app/library.h"
#include "ui/locale.h"

namespace tarvel {

namespace {

qint64 msecs(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

QString when(Clock::time_point t) {
    return QDateTime::fromMSecsSinceEpoch(msecs(t)).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Buttons in Japanese whatever the locale; Cancel is the default.
bool ask_box(QWidget* parent, const QString& question) {
    return confirm(parent, QStringLiteral("履歴"), question, QStringLiteral("削除"));
}

}  // namespace

namespace detail {

// The words of the history, filtered and sorted here rather than through a
// proxy: ten thousand words are read, sorted and shown in a few
// milliseconds, and only the rows in sight are ever formatted.
class HistoryModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void set(std::vector<HistoryEntry> entries) {
        beginResetModel();
        entries_ = std::move(entries);
        words_.clear();
        words_.reserve(entries_.size());
        for (const HistoryEntry& e : entries_) words_.push_back(QString::fromStdString(e.word));
        select();
        endResetModel();
    }

    void set_filter(const QString& filter) {
        beginResetModel();
        filter_ = filter;
        select();
        endResetModel();
    }

    const std::string& word(int row) const { return entry(row).word; }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(shown_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 4; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const int column = index.column();
        if (role == Qt::TextAlignmentRole) {
            Qt::Alignment side = column == HistoryDialog::CountColumn ? Qt::AlignRight : Qt::AlignLeft;
            return QVariant::fromValue(side | Qt::AlignVCenter);
        }
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
        const HistoryEntry& e = entry(index.row());
        switch (column) {
        case HistoryDialog::WordColumn: return words_[shown_[static_cast<std::size_t>(index.row())]];
        case HistoryDialog::CountColumn: return QString::number(e.count);
        case HistoryDialog::FirstColumn: return when(e.first);
        case HistoryDialog::LastColumn: return when(e.last);
        default: return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        switch (section) {
        case HistoryDialog::WordColumn: return QStringLiteral("単語");
        case HistoryDialog::CountColumn: return QStringLiteral("回数");
        case HistoryDialog::FirstColumn: return QStringLiteral("初回");
        case HistoryDialog::LastColumn: return QStringLiteral("最終");
        default: return {};
        }
    }

    void sort(int column, Qt::SortOrder order) override {
        column_ = column;
        order_ = order;
        // Views and the selection keep their indexes only once told.
        emit layoutAboutToBeChanged();
        const QModelIndexList before = persistentIndexList();
        std::vector<std::size_t> held;
        for (const QModelIndex& index : before) held.push_back(shown_[static_cast<std::size_t>(index.row())]);
        arrange();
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
        auto less = [this](std::size_t a, std::size_t b) {
            const HistoryEntry& x = entries_[a];
            const HistoryEntry& y = entries_[b];
            switch (column_) {
            case HistoryDialog::WordColumn: return words_[a].localeAwareCompare(words_[b]) < 0;
            case HistoryDialog::CountColumn: return x.count < y.count;
            case HistoryDialog::FirstColumn: return x.first < y.first;
            default: return x.last < y.last;
            }
        };
        if (order_ == Qt::AscendingOrder) {
            std::stable_sort(shown_.begin(), shown_.end(), less);
        } else {
            std::stable_sort(shown_.begin(), shown_.end(), [&less](std::size_t a, std::size_t b) { return less(b, a); });
        }
    }

    std::vector<HistoryEntry> entries_;
    std::vector<QString> words_;
    std::vector<std::size_t> shown_;  // indexes into entries_, in the order shown
    QString filter_;
    int column_ = HistoryDialog::LastColumn;
    Qt::SortOrder order_ = Qt::DescendingOrder;
};

}  // namespace detail

HistoryDialog::HistoryDialog(std::shared_ptr<Library> library, Confirm confirm,
                             std::function<void(const std::string&)> search, QWidget* parent)
    : QDialog(parent),
      library_(std::move(library)),
      confirm_(confirm ? std::move(confirm) : Confirm(ask_box)),
      search_(std::move(search)) {
    setObjectName(QStringLiteral("history"));
    setWindowTitle(QStringLiteral("履歴"));
    resize(560, 480);

    model_ = new detail::HistoryModel(this);

    auto* layout = new QVBoxLayout(this);
    filter_ = new QLineEdit;
    filter_->setObjectName(QStringLiteral("history_filter"));
    filter_->setPlaceholderText(QStringLiteral("絞り込み"));
    filter_->setClearButtonEnabled(true);
    layout->addWidget(filter_);

    table_ = new QTableView;
    table_->setObjectName(QStringLiteral("history_table"));
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSortingEnabled(true);
    table_->sortByColumn(LastColumn, Qt::DescendingOrder);
    table_->verticalHeader()->setVisible(false);
    // Widths from the widest text a column can hold: measuring ten
    // thousand rows would cost more than reading them.
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(WordColumn, QHeaderView::Stretch);
    const QFontMetrics metrics(table_->font());
    const int pad = 3 * metrics.horizontalAdvance(QLatin1Char('0'));
    header->resizeSection(CountColumn, std::max(metrics.horizontalAdvance(QStringLiteral("00000")),
                                                metrics.horizontalAdvance(QStringLiteral("回数▼"))) + pad);
    for (int c : {FirstColumn, LastColumn})
        header->resizeSection(c, metrics.horizontalAdvance(QStringLiteral("0000-00-00 00:00")) + pad);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(metrics.height() + metrics.height() / 2);
    layout->addWidget(table_, 1);

    note_ = new QLabel;
    note_->setObjectName(QStringLiteral("history_note"));
    note_->setWordWrap(true);
    note_->setVisible(false);
    layout->addWidget(note_);

    auto* row = new QHBoxLayout;
    search_btn_ = new QPushButton(QStringLiteral("検索"));
    search_btn_->setObjectName(QStringLiteral("history_search"));
    remove_btn_ = new QPushButton(QStringLiteral("削除…"));
    remove_btn_->setObjectName(QStringLiteral("history_remove"));
    clear_btn_ = new QPushButton(QStringLiteral("すべて消去…"));
    clear_btn_->setObjectName(QStringLiteral("history_clear"));
    export_btn_ = new QPushButton(QStringLiteral("単語帳に書き出す…"));
    export_btn_->setObjectName(QStringLiteral("history_export"));
    export_btn_->setVisible(false);
    auto* close_btn = new QPushButton(QStringLiteral("閉じる"));
    close_btn->setObjectName(QStringLiteral("history_close"));
    // Enter belongs to the list and the filter, never to a default button.
    for (QPushButton* b : {search_btn_, remove_btn_, export_btn_, clear_btn_, close_btn}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    row->addWidget(search_btn_);
    row->addWidget(remove_btn_);
    row->addWidget(export_btn_);
    row->addStretch(1);
    row->addWidget(clear_btn_);
    row->addWidget(close_btn);
    layout->addLayout(row);

    // The same commands on the list's context menu.
    auto action = [this](const QString& text, auto fn) {
        auto* a = new QAction(text, table_);
        connect(a, &QAction::triggered, this, fn);
        table_->addAction(a);
    };
    action(QStringLiteral("検索"), [this] { search_current(); });
    action(QStringLiteral("削除…"), [this] { remove_selected(); });
    action(QStringLiteral("すべて消去…"), [this] { clear_all(); });
    table_->setContextMenuPolicy(Qt::ActionsContextMenu);

    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) { model_->set_filter(text); });
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex&) { search_current(); });
    connect(search_btn_, &QPushButton::clicked, this, [this] { search_current(); });
    connect(remove_btn_, &QPushButton::clicked, this, [this] { remove_selected(); });
    connect(clear_btn_, &QPushButton::clicked, this, [this] { clear_all(); });
    connect(export_btn_, &QPushButton::clicked, this, [this] { export_words(); });
    connect(close_btn, &QPushButton::clicked, this, &QDialog::reject);
    filter_->installEventFilter(this);
    table_->installEventFilter(this);

    reload();
}

void HistoryDialog::reload() {
    std::vector<HistoryEntry> entries;
    try {
        entries = library_->history(HistoryOrder::Recent);
    } catch (const std::exception& e) {
        say(QStringLiteral("履歴を読めませんでした: ") + QString::fromUtf8(e.what()));
    }
    model_->set(std::move(entries));
    bool writable = !library_->read_only();
    remove_btn_->setEnabled(writable);
    clear_btn_->setEnabled(writable);
    if (!writable) {
        say(QString::fromUtf8(LIBRARY_READ_ONLY_NOTE.data(), static_cast<qsizetype>(LIBRARY_READ_ONLY_NOTE.size())));
    }
}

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
    export_btn_->setVisible(static_cast<bool>(export_));
}

void HistoryDialog::export_words() {
    if (!export_) return;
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
    if (words.empty() || library_->read_only()) return;
    QString question = QStringLiteral("選択した%1語の履歴を削除しますか？").arg(words.size());
    if (words.size() == 1) question = QStringLiteral("「%1」の履歴を削除しますか？").arg(QString::fromStdString(words.front()));
    if (!ask(question)) return;
    try {
        for (const std::string& word : words) library_->forget_word(word);
    } catch (const std::exception& e) {
        say(QStringLiteral("削除できませんでした: ") + QString::fromUtf8(e.what()));
    }
    reload();
}

void HistoryDialog::clear_all() {
    if (library_->read_only() || model_->rowCount() == 0) return;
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
    note_->setText(text);
    note_->setVisible(true);
}

bool HistoryDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            search_current();
            return true;
        }
        if (watched == table_ && (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace)) {
            remove_selected();
            return true;
        }
        // Down from the filter goes into the list.
        if (watched == filter_ && key->key() == Qt::Key_Down && model_->rowCount() > 0) {
            table_->setFocus();
            table_->selectRow(0);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace tarvel
