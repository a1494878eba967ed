#pragma once
// The rows of controls above the status line, scrolling as one block: the
// search row, the options, the engine and the keys, and the bar with the
// size controls. It gives the options a search starts with, and says
// through its signals what the user asked for.
#include <QScrollArea>
#include <string>
#include <vector>

#include "app/search.h"
#include "app/settings.h"

class QCheckBox;
class QFont;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace tarvel {

class CharButton;
class CharLineEdit;
class FreeSpinBox;
class StarButton;

namespace detail {

// The panel's widgets, made by its builder in controls.cpp.
struct ControlWidgets {
    CharLineEdit* entry = nullptr;
    QPushButton* search_button = nullptr;
    QPushButton* history_button = nullptr;
    QPushButton* screen_button = nullptr;
    CharButton* back_button = nullptr;
    CharButton* forward_button = nullptr;
    QCheckBox* show_examples = nullptr;
    QCheckBox* keep_original = nullptr;
    QCheckBox* show_ipa = nullptr;
    FreeSpinBox* max_examples = nullptr;
    QCheckBox* watch_clipboard = nullptr;
    QCheckBox* clipboard_popup = nullptr;
    QComboBox* engine_box = nullptr;
    QCheckBox* remember = nullptr;
    CharLineEdit* google_key_entry = nullptr;
    CharLineEdit* deepl_key_entry = nullptr;
    QProgressBar* busy_mark = nullptr;
    CharButton* smaller_button = nullptr;
    QLabel* size_label = nullptr;
    CharButton* bigger_button = nullptr;
    QPushButton* save_button = nullptr;
};

}  // namespace detail

class ControlsPanel : public QScrollArea {
    Q_OBJECT

public:
    // `star` and `anki` (the result pane's) go before and after the entry.
    ControlsPanel(const Settings& settings, StarButton* star, QToolButton* anki, QWidget* parent = nullptr);

    // The engine and keys of the controls, and the view options; the
    // examples' bound as the settings hold it.
    SearchOptions search_options(const Settings& settings) const;
    // The controls' choices, for the settings.
    SearchChoices choices() const;
    // The keys in the entries, trimmed, and whether they are to be remembered.
    struct Keys {
        std::string google;
        std::string deepl;
        bool remember = false;
    };
    Keys keys() const;
    void set_keys(const std::string& google, const std::string& deepl);
    // The word entry's text; it takes the keyboard with focus_word().
    QString word() const;
    void set_word(const QString& word);
    void focus_word();
    bool watching_clipboard() const;

    // Whether there are steps to go back and forward to.
    void set_steps(bool back, bool forward);
    // While a search runs: the search button is off and the busy mark shows.
    void set_busy(bool busy);
    // The text size: the entry's font, and the size shown, in a label as
    // wide as the widest size needs in `ui`.
    void set_text_size(int size, int widest, const QFont& entry, const QFont& ui);
    // The block as tall as its rows need at `width`, at most `height_cap`.
    void fit(int width, int height_cap);

    // The engine codes in the order the engine box lists them.
    const std::vector<std::string>& codes() const { return codes_; }

signals:
    // The entry's word to be searched: Enter or "検索".
    void search_asked();
    void save_asked();
    void history_asked();
    // "画面から": a screen area to be read.
    void screen_asked();
    // A step back (-1) or forward (1).
    void step_asked(int by);
    // The text larger (positive) or smaller.
    void size_asked(int by);
    void watch_clipboard_toggled(bool on);
    void clipboard_popup_toggled(bool on);

private:
    Engine selected_engine() const;

    detail::ControlWidgets w_;
    std::vector<std::string> codes_;
};

}  // namespace tarvel
