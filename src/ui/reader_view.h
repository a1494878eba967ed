#pragma once
// The text of the reader: every word marked by what the learner knows of
// it (新出 a light background, 既出 an underline, ★ the star colour, 既知
// nothing), shown with its stress mark where the library knows one, and a
// word whose readings differ underlined with dots. The marks are the
// document's own formats, laid on block by block, so that a change of marks
// touches only the paragraphs that hold the word.
#include <QTextEdit>

class QTimer;
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/reader.h"

namespace tarvel {

namespace detail {
class MarkHighlighter;
}  // namespace detail

// The tooltip of a word form: its dictionary forms, each with the Japanese
// of its first sense when known, its stressed spelling or spellings, and its mark.
QString word_tooltip(const TextReading& reading, std::size_t word);

class ReaderView : public QTextEdit {
public:
    explicit ReaderView(QWidget* parent = nullptr);
    ~ReaderView() override;

    // Shows `text` as `reading` read it, with the stress marks when `stress`.
    void show_reading(const std::string& text, std::shared_ptr<const TextReading> reading, bool stress);
    // Shows nothing.
    void clear_reading();
    // Lays the marks on again where the reading's marks changed since they
    // were shown: in view at once, elsewhere while the window is idle.
    void refresh_marks();
    // Whether marks out of view still wait to be laid on.
    bool marks_pending() const { return !stale_blocks_.empty(); }
    const TextReading* reading() const { return reading_.get(); }

    // The running word at a point of the viewport, or under the keyboard cursor; -1 for none.
    int word_at(QPoint point) const;
    int word_at_cursor() const;
    // The keyboard cursor goes to the running word `index`, which is shown.
    void go_to_word(std::size_t index);
    // The cursor goes to the next (1) or previous (-1) 新出 word; whether there was one.
    bool go_to_new(int direction);
    // Where the running word `index` is in the document: its first character and its length.
    std::pair<int, int> span_of(std::size_t index) const;

    // The character at the view's top left, and the view scrolled so that
    // `position` is at its top.
    int top_position() const;
    void set_top_position(int position);

    // What the learner asks of a word (`word` is -1 for none, as for a paste).
    enum class Action { LookUp, ToggleKnown, ToggleStar, Paste };
    std::function<void(int word, Action action)> on_action;

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class detail::MarkHighlighter;
    // The action a key asks for, when it is one of the reader's.
    std::optional<Action> key_action(const QKeyEvent& key) const;
    void act(int word, Action action);
    void lay_on_stale();

    std::shared_ptr<const TextReading> reading_;
    std::vector<int> starts_;            // each running word's first character in the document
    std::vector<int> lengths_;           // and its length there
    std::vector<WordMark> shown_marks_;  // each form's mark as last laid on
    detail::MarkHighlighter* marks_ = nullptr;
    std::vector<int> stale_blocks_;  // paragraphs whose marks wait, by number
    QTimer* stale_timer_ = nullptr;
    QPoint pressed_at_;
};

}  // namespace tarvel
