/*
 * Builds the form for the Anki target and reads it back. The fields start from the target passed
 * in, so the dialog can be used and saved before Anki has answered. set_names later fills the two
 * lists or shows why it cannot, without touching what was typed. accept checks the address and
 * closes the dialog only if it is usable, after which the caller reads target().
 */
#include "ui/anki_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "text/unicode.h"
#include "ui/qt_text.h"
#include "ui/widgets.h"

namespace tarvel {

namespace {

std::string text_of(const QString& s) { return text::strip(s.toStdString()); }

// The current name is the only item until offer brings the others. NoInsert keeps Enter from
// adding typed text to the list.
QComboBox* name_box(const char* object_name, const std::string& current) {
    auto* box = new QComboBox;
    box->setObjectName(QString::fromLatin1(object_name));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumContentsLength(24);
    box->addItem(qstr(current));
    box->setCurrentText(qstr(current));
    return box;
}

// Fills the list with `names`, keeping the text entered.
void offer(QComboBox* box, const std::vector<std::string>& names) {
    // Read first, because clearing and refilling the list changes the current text.
    const QString entered = box->currentText();
    box->clear();
    for (const std::string& name : names) box->addItem(qstr(name));
    // A name that Anki does not list stays available at the end: with "X" entered and the names A
    // and B, the list becomes A, B, X.
    if (box->findText(entered) < 0) box->addItem(entered);
    box->setCurrentText(entered);
}

}  // namespace

AnkiDialog::AnkiDialog(const AnkiTarget& target, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("anki_dialog"));
    setWindowTitle(QStringLiteral("Anki 設定"));

    deck_ = name_box("anki_deck", target.deck);
    note_type_ = name_box("anki_note_type", target.note_type);
    url_ = new QLineEdit(qstr(target.url));
    url_->setObjectName(QStringLiteral("anki_url"));
    key_ = new QLineEdit(qstr(target.key));
    key_->setObjectName(QStringLiteral("anki_key"));
    key_->setEchoMode(QLineEdit::Password);
    auto* style = new BulletPasswordStyle;
    // setStyle does not take ownership, so the field is made the parent and deletes the style with
    // itself.
    style->setParent(key_);
    key_->setStyle(style);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("デッキ:"), deck_);
    form->addRow(QStringLiteral("ノートタイプ:"), note_type_);
    form->addRow(QStringLiteral("AnkiConnect のアドレス:"), url_);
    form->addRow(QStringLiteral("APIキー:"), key_);

    note_ = new QLabel(QStringLiteral("Anki に問い合わせています…"));
    note_->setObjectName(QStringLiteral("anki_note"));
    note_->setWordWrap(true);

    auto* save = new QPushButton(QStringLiteral("保存"));
    save->setObjectName(QStringLiteral("anki_save"));
    save->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("キャンセル"));
    cancel->setObjectName(QStringLiteral("anki_cancel"));
    connect(save, &QPushButton::clicked, this, &AnkiDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &AnkiDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note_);
    layout->addLayout(buttons);
}

void AnkiDialog::set_names(const std::vector<std::string>& decks, const std::vector<std::string>& note_types,
                           const QString& failure) {
    if (!failure.isEmpty()) {
        note_->setText(failure);
        // The lists keep the one name they had, and typing another still works.
        return;
    }
    offer(deck_, decks);
    offer(note_type_, note_types);
    note_->clear();
}

AnkiTarget AnkiDialog::target() const {
    AnkiTarget t;
    t.url = text_of(url_->text());
    t.deck = text_of(deck_->currentText());
    t.note_type = text_of(note_type_->currentText());
    t.key = text_of(key_->text());
    return t;
}

void AnkiDialog::accept() {
    // target() has trimmed the address, so blanks around a pasted one do not count against it.
    // Returning early leaves the dialog open and accepted unsent, so no settings are saved.
    if (!anki_address_usable(target().url)) {
        note_->setText(QStringLiteral("アドレスは http:// または https:// で始めてください"));
        url_->setFocus();
        return;
    }
    QDialog::accept();
}

}  // namespace tarvel
