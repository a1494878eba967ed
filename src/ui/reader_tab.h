#pragma once
// The window's "文章" tab: a whole text read with every word marked by what
// the learner knows of it, with the text's words listed beside it. A text
// comes in pasted, from a file opened or dropped on the window, or from
// "最近の文章"; each is kept in the library and reopens where it was left.
// The reading is done off the window's thread, and again as "辞書で準備"
// keeps the pages of the text's words; the list's words go to Anki with
// their sentences.
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/search.h"

class QCheckBox;
class QFont;
class QLabel;
class QTimer;

namespace tarvel {

class PrepareBar;
class ReaderAnki;
class ReaderView;
class WordList;
struct ProgramState;
struct TextReading;

class ReaderTab : public QWidget {
public:
    // What the tab asks of the window it belongs to.
    struct Window {
        QWidget* widget = nullptr;  // files dropped on it come here; closing it stops the preparation
        std::shared_ptr<ProgramState> state;
        std::function<SearchOptions()> search_options;
        std::function<bool()> save_conf;
        // Asks a yes-or-no question; a message box when absent.
        std::function<bool(QWidget* parent, const QString& question)> confirm;
    };
    explicit ReaderTab(Window window);
    // Keeps the place in the text shown; the reading and the preparation stop.
    ~ReaderTab() override;

    // Reads `text`, kept in the library under `title` (its first line when
    // blank). A text refused (too large, not text) changes nothing and is
    // said in the status; false then.
    bool open_text(const QString& text, const QString& title = {});
    // The bytes of a file or of standard input, as open_text takes them,
    // bytes that are not UTF-8 replaced and said.
    bool open_bytes(const QByteArray& bytes, const QString& title = {});
    // A text file; false when it cannot be read or is refused.
    bool open_file(const QString& path);
    // A text kept in the library, where it was left.
    void open_saved(std::int64_t id);
    // The clipboard's text; "開く…"; "最近の文章".
    void paste();
    void choose_file();
    void show_recent();

    // Reads the learner's marks again (a star or look-up elsewhere).
    void refresh_marks();
    // "辞書で準備" for the text shown; stopping it.
    void prepare();
    PrepareBar& preparation() { return *prepare_; }
    // "Anki に追加": the words chosen in the list, or the 新出 ones.
    void send_to_anki(std::vector<std::string> chosen);
    ReaderAnki& anki() { return *anki_; }

    // The text's font: the dictionary's article font, at its size.
    void set_text_font(const QFont& font);

    ReaderView& view() { return *view_; }
    WordList& words() { return *words_; }
    QString status() const;
    // The id of the text shown in the library, when it is kept there.
    std::optional<std::int64_t> text_id() const { return id_; }

    // A click on a word: the look-up for the word as written.
    std::function<void(const std::string& word)> look_up;
    // The tab wants to be seen: a text came in.
    std::function<void()> wanted;
    // A word's star changed here.
    std::function<void()> star_changed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    QWidget* build_bar();
    // Shows `body` (valid UTF-8), kept under `id` when it is, from `top`.
    void show_body(std::optional<std::int64_t> id, std::string body, int top, const QString& note);
    // Reads the text shown again, off the window's thread.
    void read_again();
    void reading_arrived(std::shared_ptr<TextReading> reading, unsigned generation);
    void act(int word, int action);
    void toggle(int word, bool star);
    // Remembers where the learner is in the text.
    void keep_place();
    void say(const QString& text);
    void show_summary();

    Window window_;
    ReaderView* view_ = nullptr;
    WordList* words_ = nullptr;
    PrepareBar* prepare_ = nullptr;
    ReaderAnki* anki_ = nullptr;
    QCheckBox* stress_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer* keep_timer_ = nullptr;

    std::optional<std::int64_t> id_;
    std::string body_;
    QString note_;                          // said after the summary: bytes replaced, a text not kept
    std::shared_ptr<TextReading> reading_;  // of body_, once read
    int pending_top_ = -1;                  // where the text opens, once read
    unsigned generation_ = 0;               // of the reading under way
    std::stop_source read_stop_;
};

}  // namespace tarvel
