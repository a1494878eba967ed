#pragma once
// The history of the words looked up: one row per word (its dictionary
// form, the spellings typed in its tooltip) with its star, how often and
// when, sortable by any column, filtered by typing or to the starred words;
// a word searched again, starred, removed, or every word cleared. With
// "本文も検索" on, typing searches the text of every article read instead,
// and a result opens its article from the kept page at the sense that
// matched.
#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/library.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTimer;
class QVBoxLayout;

namespace tarvel {

namespace detail {
class HistoryModel;
class FindModel;
}  // namespace detail

// Asks a yes-or-no question; true for yes.
using Confirm = std::function<bool(QWidget* parent, const QString& question)>;

class HistoryDialog : public QDialog {
public:
    enum Column { StarColumn, WordColumn, CountColumn, FirstColumn, LastColumn };
    enum FindColumn { HeadwordColumn, SenseColumn, TextColumn };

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

    // Stars the word of row `row` as shown, or takes its star off.
    void toggle_star(int row);
    // Told after a star changed here: the word and whether it is starred now.
    void set_star_changed(std::function<void(const std::string& word, bool starred)> fn);

    // The articles found in the text read, as listed.
    const std::vector<FindHit>& shown_hits() const;
    // Searches the text read for what the filter holds now.
    void find_now();
    // Shows the current result's article (the first when none is current)
    // through `fn`, after which the dialog closes.
    void set_show_found(std::function<void(const FindHit& hit)> fn);
    void show_current_hit();

    QTableView* table() const { return table_; }
    QTableView* find_table() const { return find_table_; }
    QLineEdit* filter() const { return filter_; }
    QCheckBox* starred_only() const { return starred_only_; }
    QCheckBox* full_text() const { return full_text_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The dialog's parts, top to bottom, then what they do.
    void build_filter_row(QVBoxLayout& layout);
    void build_tables(QVBoxLayout& layout);
    void build_buttons(QVBoxLayout& layout);
    // The list's commands again on its context menu.
    void build_context_menu();
    void connect_commands();
    bool ask(const QString& question);
    void say(const QString& text);
    bool finding() const;
    void switch_mode();
    QTableView* current_table() const;

    std::shared_ptr<Library> library_;
    Confirm confirm_;
    std::function<void(const std::string&)> search_;
    detail::HistoryModel* model_ = nullptr;
    detail::FindModel* find_model_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QCheckBox* starred_only_ = nullptr;
    QCheckBox* full_text_ = nullptr;
    QStackedWidget* tables_ = nullptr;
    QTableView* table_ = nullptr;
    QTableView* find_table_ = nullptr;
    QTimer* find_timer_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* search_btn_ = nullptr;
    QPushButton* remove_btn_ = nullptr;
    QPushButton* clear_btn_ = nullptr;
    QPushButton* export_btn_ = nullptr;
    QPushButton* close_btn_ = nullptr;
    std::function<void(const std::vector<std::string>&)> export_;
    std::function<void(const std::string&, bool)> star_changed_;
    std::function<void(const FindHit&)> show_found_;
};

}  // namespace tarvel
