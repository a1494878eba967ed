#include "ui/history_dialog.h"

#include <QAction>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <exception>

#include "app/library.h"

namespace tarvel {

namespace {

QString qstr(const std::string& s) { return QString::fromStdString(s); }

qint64 msecs(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Shown as text, sorted by the value under Qt::UserRole.
QStandardItem* cell(const QString& text, const QVariant& key, Qt::Alignment align = Qt::AlignLeft) {
    auto* item = new QStandardItem(text);
    item->setData(key, Qt::UserRole);
    item->setTextAlignment(align | Qt::AlignVCenter);
    item->setEditable(false);
    return item;
}

QString when(Clock::time_point t) {
    return QDateTime::fromMSecsSinceEpoch(msecs(t)).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

bool ask_box(QWidget* parent, const QString& question) {
    return QMessageBox::question(parent, QStringLiteral("履歴"), question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace

HistoryDialog::HistoryDialog(std::shared_ptr<Library> library, Confirm confirm,
                             std::function<void(const std::string&)> search, QWidget* parent)
    : QDialog(parent),
      library_(std::move(library)),
      confirm_(confirm ? std::move(confirm) : Confirm(ask_box)),
      search_(std::move(search)) {
    setObjectName(QStringLiteral("history"));
    setWindowTitle(QStringLiteral("履歴"));
    resize(560, 480);

    model_ = new QStandardItemModel(0, 4, this);
    model_->setHorizontalHeaderLabels(
        {QStringLiteral("単語"), QStringLiteral("回数"), QStringLiteral("初回"), QStringLiteral("最終")});
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(model_);
    proxy_->setSortRole(Qt::UserRole);
    proxy_->setFilterKeyColumn(WordColumn);
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);

    auto* layout = new QVBoxLayout(this);
    filter_ = new QLineEdit;
    filter_->setObjectName(QStringLiteral("history_filter"));
    filter_->setPlaceholderText(QStringLiteral("絞り込み"));
    filter_->setClearButtonEnabled(true);
    layout->addWidget(filter_);

    table_ = new QTableView;
    table_->setObjectName(QStringLiteral("history_table"));
    table_->setModel(proxy_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSortingEnabled(true);
    table_->sortByColumn(LastColumn, Qt::DescendingOrder);
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setSectionResizeMode(WordColumn, QHeaderView::Stretch);
    for (int c : {CountColumn, FirstColumn, LastColumn})
        table_->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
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
    auto* close_btn = new QPushButton(QStringLiteral("閉じる"));
    close_btn->setObjectName(QStringLiteral("history_close"));
    // Enter belongs to the list and the filter, never to a default button.
    for (QPushButton* b : {search_btn_, remove_btn_, clear_btn_, close_btn}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    row->addWidget(search_btn_);
    row->addWidget(remove_btn_);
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

    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) { proxy_->setFilterFixedString(text); });
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex&) { search_current(); });
    connect(search_btn_, &QPushButton::clicked, this, [this] { search_current(); });
    connect(remove_btn_, &QPushButton::clicked, this, [this] { remove_selected(); });
    connect(clear_btn_, &QPushButton::clicked, this, [this] { clear_all(); });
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
    model_->removeRows(0, model_->rowCount());
    for (const HistoryEntry& entry : entries) {
        QString word = qstr(entry.word);
        model_->appendRow({cell(word, word), cell(QString::number(entry.count), qint64(entry.count), Qt::AlignRight),
                           cell(when(entry.first), msecs(entry.first)), cell(when(entry.last), msecs(entry.last))});
    }
    bool writable = !library_->read_only();
    remove_btn_->setEnabled(writable);
    clear_btn_->setEnabled(writable);
    if (!writable) say(QString::fromUtf8(LIBRARY_READ_ONLY_NOTE.data(), static_cast<qsizetype>(LIBRARY_READ_ONLY_NOTE.size())));
}

std::vector<std::string> HistoryDialog::selected_words() const {
    QModelIndexList rows = table_->selectionModel()->selectedRows(WordColumn);
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<std::string> words;
    for (const QModelIndex& index : rows) words.push_back(index.data(Qt::UserRole).toString().toStdString());
    return words;
}

std::vector<std::string> HistoryDialog::shown_words() const {
    std::vector<std::string> words;
    for (int r = 0; r < proxy_->rowCount(); ++r)
        words.push_back(proxy_->index(r, WordColumn).data(Qt::UserRole).toString().toStdString());
    return words;
}

void HistoryDialog::search_current() {
    QModelIndex current = table_->currentIndex();
    if (!current.isValid() || !table_->selectionModel()->isRowSelected(current.row(), {})) {
        current = proxy_->index(0, WordColumn);
    }
    if (!current.isValid()) return;
    std::string word = proxy_->index(current.row(), WordColumn).data(Qt::UserRole).toString().toStdString();
    // The result is what the user wants to see now; the list would cover it.
    accept();
    if (search_) search_(word);
}

void HistoryDialog::remove_selected() {
    std::vector<std::string> words = selected_words();
    if (words.empty() || library_->read_only()) return;
    QString question = words.size() == 1
                           ? QStringLiteral("「%1」の履歴を削除しますか？").arg(qstr(words.front()))
                           : QStringLiteral("選択した%1語の履歴を削除しますか？").arg(words.size());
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
        if (watched == table_ && key->key() == Qt::Key_Delete) {
            remove_selected();
            return true;
        }
        // Down from the filter goes into the list.
        if (watched == filter_ && key->key() == Qt::Key_Down && proxy_->rowCount() > 0) {
            table_->setFocus();
            table_->selectRow(0);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace tarvel
