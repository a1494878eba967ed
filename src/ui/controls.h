#pragma once
// The rows of controls above the status line, scrolling as one block: the
// search row, the options, the engine and the keys, and the bar with the
// size controls. It gives the options a search starts with.
#include <QScrollArea>
#include <string>
#include <vector>

#include "app/search.h"
#include "app/settings.h"

class QCheckBox;
class QFont;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace tarvel {

class CharButton;
class CharLineEdit;
class FreeSpinBox;
class StarButton;

class ControlsPanel : public QScrollArea {
public:
    explicit ControlsPanel(const Settings& settings, QWidget* parent = nullptr);

    // The engine and keys of the controls, and the view options; the
    // examples' bound as the settings hold it.
    SearchOptions search_options(const Settings& settings) const;
    // The controls' choices, for the settings.
    SearchChoices choices() const;
    // The keys in the entries, trimmed, and whether they are to be remembered.
    std::string google_key() const;
    std::string deepl_key() const;
    bool remember_keys() const;
    void set_keys(const std::string& google, const std::string& deepl);

    // While a search runs: the search button is off and the busy mark shows.
    void set_busy(bool busy);
    // The size shown, in a label as wide as the widest size needs in `font`.
    void set_size_label(int size, int widest, const QFont& font);
    // The block as tall as its rows need at `width`, at most `height_cap`.
    void fit(int width, int height_cap);

    // The engine codes in the order the engine box lists them.
    const std::vector<std::string>& codes() const { return codes_; }

    CharLineEdit* entry = nullptr;
    QPushButton* search_button = nullptr;
    QPushButton* history_button = nullptr;
    QToolButton* anki_button = nullptr;  // "＋Anki", with the menu of its settings
    CharButton* back_button = nullptr;
    CharButton* forward_button = nullptr;
    StarButton* star_button = nullptr;
    QCheckBox* show_examples = nullptr;
    QCheckBox* keep_original = nullptr;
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

private:
    Engine selected_engine() const;

    std::vector<std::string> codes_;
};

}  // namespace tarvel
