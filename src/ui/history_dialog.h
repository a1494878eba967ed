#pragma once
// The history of the words looked up: one row per word with how often and
// when, sortable by any column, filtered by typing; a word searched again,
// removed, or every word cleared.
#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace tarvel {

class Library;

namespace detail {
class HistoryModel;
}

// Asks a yes-or-no question; true for yes.
using Confirm = std::function<bool(QWidget* parent, const QString& question)>;

class HistoryDialog : public QDialog {
public:
    enum Column { WordColumn, CountColumn, FirstColumn, LastColumn };

    // `confirm` asks before anything is removed (a message box when empty);
    // `search` is given a word to search again, after which the dialog closes.
    HistoryDialog(std::shared_ptr<Library> library, Confirm confirm, std::function<void(const std::string&)> search,
                  QWidget* parent = nullptr);

    // Reads the history again, keeping the filter and the sort order.
    void reload();

    // The words of the selected rows, top to bottom as shown.
    std::vector<std::string> selected_words() const;
    // The words of the rows shown, top to bottom.
    std::vector<std::string> shown_words() const;

    // Searches the word of the current row (the first row shown when none is current).
    void search_current();
    // Removes every search of the selected words, once confirmed.
    void remove_selected();
    // Removes every search, once confirmed.
    void clear_all();
    // Hands the selected words, or every word shown when none is selected,
    // to `fn` (the window's flashcard export); the button is shown once set.
    void set_export(std::function<void(const std::vector<std::string>& words)> fn);
    void export_words();

    QTableView* table() const { return table_; }
    QLineEdit* filter() const { return filter_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ask(const QString& question);
    void say(const QString& text);

    std::shared_ptr<Library> library_;
    Confirm confirm_;
    std::function<void(const std::string&)> search_;
    detail::HistoryModel* model_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QTableView* table_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* search_btn_ = nullptr;
    QPushButton* remove_btn_ = nullptr;
    QPushButton* clear_btn_ = nullptr;
    QPushButton* export_btn_ = nullptr;
    std::function<void(const std::vector<std::string>&)> export_;
};

}  // namespace tarvel
