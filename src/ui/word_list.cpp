/*
 * Shows the dictionary forms of a text as a table whose rows are rebuilt from a shared reading. A
 * new reading, a change of order and the filter box all end in fill(), which throws the rows away
 * and makes them again from the stored reading and the set of absent forms. Rows carry hidden data
 * beside their visible text, and clicks and the Anki button read that back to call the owner's
 * callbacks.
 */
#include "ui/word_list.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/reader_prepare.h"
#include "ui/qt_text.h"

namespace tarvel {

namespace {

// The row has no parent yet; the tree takes ownership once fill() adds it. The visible word may be
// the stressed spelling, so the plain lemma is kept as hidden data in the mark column, and the
// index of the first occurrence in the word column.
QTreeWidgetItem* entry_item(const TextEntry& entry, bool absent) {
    auto* item = new QTreeWidgetItem;
    item->setText(WordList::MarkColumn, entry.mark == WordMark::Known ? QString() : qstr(to_string(entry.mark)));
    item->setText(WordList::WordColumn, qstr(entry.stressed.empty() ? entry.lemma : entry.stressed));
    item->setText(WordList::CountColumn, QString::number(entry.count));
    item->setTextAlignment(WordList::CountColumn, Qt::AlignRight | Qt::AlignVCenter);
    // An absent form that still has Japanese text keeps it; the notice fills only an empty cell.
    item->setText(WordList::JapaneseColumn, entry.ja.empty() && absent ? qstr(NOT_IN_DICTIONARY) : qstr(entry.ja));
    item->setToolTip(WordList::JapaneseColumn, item->text(WordList::JapaneseColumn));
    item->setData(WordList::WordColumn, Qt::UserRole, QVariant::fromValue<qulonglong>(entry.first));
    item->setData(WordList::MarkColumn, Qt::UserRole, qstr(entry.lemma));
    return item;
}

}  // namespace

WordList::WordList(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    order_ = new QComboBox;
    order_->setObjectName(QStringLiteral("reader_order"));
    order_->addItems({QStringLiteral("出現順"), QStringLiteral("回数順")});
    new_only_ = new QCheckBox(QStringLiteral("新出のみ"));
    new_only_->setObjectName(QStringLiteral("reader_new_only"));
    row->addWidget(order_);
    row->addWidget(new_only_);
    row->addStretch(1);
    auto* anki = new QPushButton(QStringLiteral("Anki に追加"));
    anki->setObjectName(QStringLiteral("reader_anki"));
    anki->setToolTip(QStringLiteral("選んだ語を文脈つきで Anki に送ります（選んでいなければ新出の語）"));
    row->addWidget(anki);
    layout->addLayout(row);

    tree_ = new QTreeWidget;
    tree_->setObjectName(QStringLiteral("reader_words"));
    tree_->setRootIsDecorated(false);
    tree_->setUniformRowHeights(true);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setHeaderLabels(
        {QStringLiteral("印"), QStringLiteral("語"), QStringLiteral("回数"), QStringLiteral("日本語")});
    tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tree_->header()->setStretchLastSection(true);
    layout->addWidget(tree_, 1);

    // Connected after addItems(), which already changes the current index, so fill() cannot run
    // before tree_ exists.
    connect(order_, &QComboBox::currentIndexChanged, this, [this] { fill(); });
    connect(new_only_, &QCheckBox::toggled, this, [this] { fill(); });
    connect(anki, &QPushButton::clicked, this, [this] {
        if (to_anki) to_anki(selected_words());
    });
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (chosen) chosen(item->data(WordColumn, Qt::UserRole).value<qulonglong>());
    });
}

void WordList::show_reading(std::shared_ptr<const TextReading> reading, std::unordered_set<std::string> absent) {
    reading_ = std::move(reading);
    absent_ = std::move(absent);
    fill();
}

// Walks the rows from top to bottom, so the result follows the order shown, not the order of
// clicking.
std::vector<std::string> WordList::selected_words() const {
    std::vector<std::string> out;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree_->topLevelItem(i);
        if (item->isSelected()) out.push_back(item->data(MarkColumn, Qt::UserRole).toString().toStdString());
    }
    return out;
}

// With the reading gone, a later change of order or filter stops early in fill() and the list
// stays empty.
void WordList::clear_reading() {
    reading_.reset();
    absent_.clear();
    tree_->clear();
}

void WordList::fill() {
    // Read before clear(), which loses the scroll position and the selection with the old rows.
    const int place = tree_->verticalScrollBar()->value();
    tree_->clear();
    if (!reading_) return;
    // A named local, because `entries` below refers to it throughout the loop; in text order it
    // stays empty and the reading's own entries are used uncopied.
    const std::vector<TextEntry> by_count =
        order_->currentIndex() == 1 ? entries_by_count(*reading_) : std::vector<TextEntry>{};
    const std::vector<TextEntry>& entries = order_->currentIndex() == 1 ? by_count : reading_->entries;
    QList<QTreeWidgetItem*> items;
    for (const TextEntry& entry : entries) {
        if (new_only_->isChecked() && entry.mark != WordMark::New) continue;
        items << entry_item(entry, absent_.count(entry.lemma) > 0);
    }
    tree_->addTopLevelItems(items);
    tree_->verticalScrollBar()->setValue(place);
}

}  // namespace tarvel
