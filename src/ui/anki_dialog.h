#pragma once
// The small "Anki 設定…" dialog: the deck (an editable list of Anki's
// decks), the note type, AnkiConnect's address and its key.
#include <QDialog>
#include <QString>
#include <string>
#include <vector>

#include "app/anki.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace tarvel {

class AnkiDialog : public QDialog {
public:
    explicit AnkiDialog(const AnkiTarget& target, QWidget* parent = nullptr);

    // Anki's decks and note types offered in the lists, or why they are not
    // known; what is entered stays.
    void set_names(const std::vector<std::string>& decks, const std::vector<std::string>& note_types,
                   const QString& failure);
    // As entered, trimmed.
    AnkiTarget target() const;

    // Closes only on an http or https address.
    void accept() override;

private:
    QComboBox* deck_ = nullptr;
    QComboBox* note_type_ = nullptr;
    QLineEdit* url_ = nullptr;
    QLineEdit* key_ = nullptr;
    QLabel* note_ = nullptr;
};

}  // namespace tarvel
