/*
 * Lists the library's saved texts in a dialog where one can be opened or deleted, and reports
 * through two callbacks, one for the chosen id and one for a failure's message. The list is filled
 * from the library at the start and again after a deletion is tried.
 */
#include "ui/recent_texts.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "app/error_log.h"
#include "app/reader_library.h"
#include "ui/qt_text.h"

namespace tarvel {

namespace {

}  // namespace

RecentTexts::RecentTexts(std::shared_ptr<Library> library, QWidget* parent)
    : QDialog(parent), library_(std::move(library)) {
    setObjectName(QStringLiteral("recent_texts"));
    setWindowTitle(QStringLiteral("最近の文章"));
    resize(520, 420);
    auto* layout = new QVBoxLayout(this);
    // The widgets are made without a parent; through the layout the dialog takes them over and
    // deletes them.
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("recent_list"));
    layout->addWidget(list_, 1);
    auto* row = new QHBoxLayout;
    open_ = new QPushButton(QStringLiteral("開く"));
    open_->setObjectName(QStringLiteral("recent_open"));
    open_->setDefault(true);
    delete_ = new QPushButton(QStringLiteral("削除"));
    delete_->setObjectName(QStringLiteral("recent_delete"));
    auto* close = new QPushButton(QStringLiteral("閉じる"));
    row->addWidget(open_);
    row->addWidget(delete_);
    row->addStretch(1);
    row->addWidget(close);
    layout->addLayout(row);
    connect(open_, &QPushButton::clicked, this, [this] { open_chosen(); });
    connect(delete_, &QPushButton::clicked, this, [this] { delete_chosen(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(list_, &QListWidget::itemActivated, this, [this] { open_chosen(); });
    reload();
}

void RecentTexts::reload() {
    list_->clear();
    if (!library_) return;
    try {
        for (const SavedText& text : ReaderLibrary(*library_).texts()) {
            auto* item = new QListWidgetItem(QString::fromStdString(text.title) + QStringLiteral("　（") +
                                             shown_minute(text.last_read) + QStringLiteral("）"));
            // The id travels with its row, so texts of the same title stay apart; open_chosen and
            // delete_chosen read it back.
            item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(text.id));
            list_->addItem(item);
        }
    } catch (const std::exception& e) {
        if (failed) failed(QString::fromStdString(failure_text(e)));
    }
    // Choosing the first row gives the buttons something to act on; with no rows both are
    // disabled.
    if (list_->count() > 0) list_->setCurrentRow(0);
    open_->setEnabled(list_->count() > 0);
    delete_->setEnabled(list_->count() > 0);
}

void RecentTexts::open_chosen() {
    QListWidgetItem* item = list_->currentItem();
    if (item == nullptr) return;
    // The id is read first and passed on after accept(), so that the callback's work does not go
    // on behind an open dialog.
    const std::int64_t id = item->data(Qt::UserRole).toLongLong();
    accept();
    if (chosen) chosen(id);
}

void RecentTexts::delete_chosen() {
    QListWidgetItem* item = list_->currentItem();
    if (item == nullptr || !library_) return;
    try {
        ReaderLibrary(*library_).delete_text(item->data(Qt::UserRole).toLongLong());
    } catch (const std::exception& e) {
        if (failed) failed(QString::fromStdString(failure_text(e)));
    }
    // Runs after a failure too, so that the list shows what the library holds. It destroys the
    // item, which must not be used past this point.
    reload();
}

}  // namespace tarvel
