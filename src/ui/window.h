#pragma once
// The main window: its controls, settings and remembered keys, the result
// view, the search flow and the text size.
#include <QCursor>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/search.h"
#include "app/settings.h"
#include "keystore/keystore.h"
#include "ui/fonts.h"
#include "ui/render.h"

class QCheckBox;
class QHBoxLayout;
class QComboBox;
class QLabel;
class QProgressBar;
class QResizeEvent;
class QScrollArea;
class QProgressDialog;
class QPushButton;
class QTextEdit;
class QWheelEvent;

namespace tarvel {

class CharButton;
class CharLineEdit;
class FreeSpinBox;
class HistoryDialog;
struct ExportProgress;
struct ExportReport;

// The window's title, with the dictionary site's display name.
QString window_title();

// The window's first size for a screen of this size.
QSize initial_window_size(QSize screen);

// What a test may put in place of the real thing.
struct WindowOptions {
    // The screen size; the primary screen's when absent.
    std::optional<QSize> screen;
    // The credential store; the desktop's own when absent.
    std::shared_ptr<KeyStore> keys;
    // Text widths for table columns; Qt's font metrics when absent.
    Measure measure;
    // Asks where to save the received page; an empty answer cancels. The
    // save-file dialog when absent.
    std::function<QString(QWidget* parent)> ask_save_path;
    // Asks a yes-or-no question before something is removed; a message box
    // when absent.
    std::function<bool(QWidget* parent, const QString& question)> confirm;
    // Asks where to write flashcards; an empty answer cancels, a name
    // ending in ".csv" gives CSV, any other Anki's format. The save-file
    // dialog when absent.
    std::function<QString(QWidget* parent)> ask_export_path;
};

namespace detail {
class Poster;
}

class MainWindow : public QWidget {
public:
    explicit MainWindow(WindowOptions options = {});
    ~MainWindow() override;

    // Writes the settings record to the settings file; a failure is said in
    // the status line (at the end of a search under way).
    bool save_conf();
    // Copies the controls into the settings record, stores or removes the
    // remembered keys, and writes the file.
    void save_settings();

    // Starts a search for the word in the entry (nothing when the entry is
    // blank or a search is under way).
    void run_search();
    // Puts `word` in the entry and searches it, giving up a search under way
    // (a word from outside the window).
    void search_for(const std::string& word);
    // Whether the "クリップボードを監視" option is on.
    bool watching_clipboard() const;
    // Shows what a search found (posted by its worker).
    void show_result(SearchResult result);
    // The article before its translations came, then the same rows again
    // as they arrive, filled in place (posted by the search's worker).
    void show_content(const std::vector<ViewRow>& rows);
    void fill_content(const std::vector<ViewRow>& rows);
    // Keeps a page the search received, for saving (posted by its worker).
    void page_received(std::shared_ptr<const std::string> html, std::string word = {});
    // Ends a search: the window is idle again.
    void fin();
    // Writes the last page received from the dictionary to a chosen file.
    void save_raw();

    // Clamps the text size and applies it to every font, the size label and
    // the settings file; redraws word-form tables 50 ms later.
    void apply_size();
    void bump(int d);
    // One step per wheel event: up makes the text larger.
    void on_wheel(const QWheelEvent& e);

    ResultView& view() { return *view_; }
    const Conf& conf() const { return conf_; }
    int text_size() const { return size_; }
    bool busy() const { return busy_; }
    const TextFonts& fonts() const { return fonts_; }
    const std::array<QFont, 4>& ui_fonts() const { return ui_fonts_; }
    const std::vector<std::string>& codes() const { return codes_; }
    // The options the controls give a search now, and those of the last search started.
    SearchOptions search_options() const;
    const SearchOptions& last_options() const { return last_options_; }
    // The last result shown, if any.
    const std::optional<SearchResult>& last_result() const { return last_result_; }

    // Posted from the search worker, run on the UI thread.
    void set_status(const QString& text);
    unsigned search_id() const { return search_id_; }

    // Stops waiting for the search under way: whatever it still sends is
    // ignored, the view stays as it was and the window is idle at once.
    void cancel_search();

    // Searches `word` as if typed into the entry, abandoning the search
    // under way.
    void search_word(const std::string& word);
    // Searches what the shown text `word` leads to: its target in the
    // page's word links, else the word itself without stress marks.
    void follow(const QString& word);
    // The Ukrainian word of the view under `pos` (the view's viewport
    // coordinates) as shown, or an empty string.
    QString view_word_at(QPoint pos) const;

    // Every search that shows a result is a step; going back or forward
    // shows a step's result again from memory, where it was scrolled to.
    void go_back();
    void go_forward();
    bool can_go_back() const { return !steps_.empty() && step_ > 0; }
    bool can_go_forward() const { return step_ + 1 < steps_.size(); }
    std::size_t step_count() const { return steps_.size(); }

    // Shows the history of the words looked up (the library's).
    void open_history();
    HistoryDialog* history_dialog() const { return history_; }

    // Writes flashcards of `words` to a file asked for, on a worker thread
    // with a progress dialog whose cancel stops it between words; the end
    // is said in the status line. One export at a time.
    void export_flashcards(const std::vector<std::string>& words);
    bool exporting() const { return static_cast<bool>(export_cancel_); }
    QProgressDialog* export_progress() const { return export_progress_; }
    // Posted by the export's worker.
    void export_progressed(const ExportProgress& progress);
    void export_finished(const ExportReport& report, const std::string& output, const QString& failure);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build_rows();
    // The block of controls as tall as it needs, up to half the window.
    void fit_controls();
    void build_navigation(QHBoxLayout* row);
    void install_navigation();
    // Makes the result a step of its own, or the step of its search again.
    void add_step(const SearchResult& result);
    void show_step(std::size_t index);
    void update_navigation();
    // Handles what the window does with the pointer and the keys for
    // following words and going back and forward; true when consumed.
    bool navigation_event(QObject* watched, QEvent* event);
    bool view_event(QEvent* event);
    void update_view_cursor(QPoint pos, Qt::KeyboardModifiers modifiers);
    void load_keys();
    void install_bindings();
    void connect_commands();
    // A key to write to the credential store, or to remove from it.
    struct KeyChange {
        std::string account;
        std::optional<std::string> key;
    };
    void store_keys();
    // Writes the changes once the event loop runs again; keys_written
    // follows with the accounts that failed and those that did not.
    void write_keys(std::vector<KeyChange> changes, bool remember);

public:
    void keys_written(const std::vector<std::string>& failed, const std::vector<std::string>& done, bool remember);

private:
    // Says `text` in the status line now, or after the search under way.
    void notice(const QString& text);
    Engine selected_engine() const;

    WindowOptions options_;
    Conf conf_;
    int size_ = DEFAULT_SIZE;
    TextFonts fonts_;
    std::array<QFont, 4> ui_fonts_;
    bool busy_ = false;
    // The running search has put its article up before its translations.
    bool content_shown_ = false;
    // What the view showed before the search's first content replaced it.
    struct EarlierView {
        std::vector<ViewRow> rows;
        double scroll = 0.0;
        bool blank = true;
    };
    EarlierView earlier_view_;
    std::vector<std::string> codes_;
    std::shared_ptr<KeyStore> keys_;

    // Shared with the search worker, which may outlive the window.
    SearchServices services_;
    std::shared_ptr<detail::Poster> poster_;
    // Counts the searches started; a worker's posts count only while its
    // number is the current one.
    unsigned search_id_ = 0;
    SearchOptions last_options_;
    std::optional<SearchResult> last_result_;
    std::shared_ptr<const std::string> last_html_;
    std::string last_page_word_;
    QString pending_notice_;
    bool key_failure_said_ = false;
    // What the credential store holds, as far as the window knows; nothing
    // for an account it holds no key for.
    std::map<std::string, std::optional<std::string>> stored_keys_;
    // Accounts whose last write failed.
    std::set<std::string> unstored_keys_;

    CharLineEdit* entry_ = nullptr;
    QPushButton* btn_ = nullptr;
    QCheckBox* show_ex_ = nullptr;
    QCheckBox* keep_orig_ = nullptr;
    FreeSpinBox* max_ex_ = nullptr;
    QComboBox* engine_box_ = nullptr;
    QCheckBox* remember_ = nullptr;
    QCheckBox* watch_ = nullptr;
    CharLineEdit* gkey_entry_ = nullptr;
    CharLineEdit* key_entry_ = nullptr;
    QPushButton* save_btn_ = nullptr;
    CharButton* smaller_btn_ = nullptr;
    CharButton* bigger_btn_ = nullptr;
    QLabel* size_label_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* busy_mark_ = nullptr;
    // The view's cursor while no search is under way.
    QCursor idle_cursor_;
    QScrollArea* controls_ = nullptr;
    QTextEdit* txt_ = nullptr;
    std::unique_ptr<ResultView> view_;

    struct Step {
        SearchResult result;
        double scroll = 0;
        unsigned search = 0;  // the search that showed it
    };
    std::vector<Step> steps_;
    std::size_t step_ = 0;  // the step shown, when there are any
    CharButton* back_btn_ = nullptr;
    CharButton* forward_btn_ = nullptr;
    QPushButton* history_btn_ = nullptr;
    HistoryDialog* history_ = nullptr;
    // Set while an export runs; shared with its worker, which may outlive the window.
    std::shared_ptr<std::atomic<bool>> export_cancel_;
    QProgressDialog* export_progress_ = nullptr;
    // Where the left button went down on the view, and the link there.
    QPoint press_pos_;
    QString press_link_;
};

// Whether a search worker is still running; the program ends without
// running exit handlers under one that the closed window abandoned.
bool search_running();

}  // namespace tarvel
