/*
 * Turns a text and its reading into a read-only document and maps between the two in both
 * directions. Building the document records where the words land, and those ascending positions
 * then serve the highlighter, which looks up a paragraph's marks, and the pointer and cursor
 * look-ups, which find a word by binary search. Mouse, key and menu input becomes a word index and
 * an action and leaves through one callback; no mark is changed here. Marks change in the shared
 * reading from outside, after which a refresh compares them with those last laid on.
 */
#include "ui/reader_view.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <array>

#include "ui/qt_text.h"

namespace tarvel {

namespace {

// Lightness runs from 0 to 255, so a page colour in the lower half counts as dark.
bool dark_palette(const QPalette& palette) { return palette.color(QPalette::Base).lightness() < 128; }

// The formats of the four marks, each plain or dotted for differing stress,
// in colours that read on the palette's own page.
std::array<QTextCharFormat, 8> mark_formats(const QPalette& palette) {
    const bool dark = dark_palette(palette);
    std::array<QTextCharFormat, 8> formats;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        QTextCharFormat& f = formats[i];
        // Two neighbouring formats share a mark: i = 4 and i = 5 both give the mark of value 2,
        // the odd one dotted. The marks must keep the values 0 to 3 for this, in step with
        // format_index.
        switch (static_cast<WordMark>(i / 2)) {
        case WordMark::Starred: f.setForeground(QColor(dark ? "#ffc14d" : "#b35c00")); break;
        case WordMark::Known: break;
        case WordMark::Seen: f.setUnderlineStyle(QTextCharFormat::SingleUnderline); break;
        case WordMark::New: f.setBackground(QColor(dark ? "#4a4126" : "#fff0b3")); break;
        }
        // Comes after the switch because a format holds one underline style: for a seen word the
        // dots replace the single line.
        if (i % 2 == 1) f.setUnderlineStyle(QTextCharFormat::DotLine);
    }
    return formats;
}

// The inverse of the split in mark_formats: mark value 2 with differing stress gives 2 * 2 + 1 =
// 5.
std::size_t format_index(const ResolvedForm& form) {
    return static_cast<std::size_t>(form.mark) * 2 + (form.stress_differs() ? 1 : 0);
}

QString joined(const std::vector<std::string>& parts, const char* separator) {
    QStringList list;
    for (const std::string& part : parts) list << qstr(part);
    return list.join(QString::fromUtf8(separator));
}

}  // namespace

namespace detail {

// Lays each word's mark on the paragraphs Qt asks for.
class MarkHighlighter : public QSyntaxHighlighter {
public:
    // The document becomes the highlighter's parent and deletes it, so the view keeps a plain
    // pointer.
    MarkHighlighter(ReaderView& view) : QSyntaxHighlighter(view.document()), view_(view) { follow_palette(); }
    void follow_palette() { formats_ = mark_formats(view_.palette()); }

    // The marks of the paragraph `block` as its layout's formats, without
    // the highlighter's pass over what follows.
    void lay_on(const QTextBlock& block) {
        // Formats set straight on a layout bring no redraw of their own, so the same stretch is
        // marked dirty afterwards.
        block.layout()->setFormats(ranges(block.position(), block.length()));
        view_.document()->markContentsDirty(block.position(), block.length());
    }

protected:
    void highlightBlock(const QString& text) override {
        // Qt starts a paragraph's pass with its old formats dropped, so setting those of the
        // marked words is enough.
        for (const QTextLayout::FormatRange& r : ranges(currentBlock().position(), static_cast<int>(text.size()))) {
            setFormat(r.start, r.length, r.format);
        }
    }

private:
    // The marks of the words in [start, start + length), placed from `start`.
    QList<QTextLayout::FormatRange> ranges(int start, int length) const {
        QList<QTextLayout::FormatRange> out;
        const TextReading* reading = view_.reading_.get();
        // No reading means an empty view or one being cleared, and so no marks.
        if (reading == nullptr) return out;
        const int end = start + length;
        // starts_ ascends, so the search lands on the first word that begins in the paragraph and
        // the loop stops at the first one beyond it.
        auto it = std::lower_bound(view_.starts_.begin(), view_.starts_.end(), start);
        for (; it != view_.starts_.end() && *it < end; ++it) {
            const auto word = static_cast<std::size_t>(it - view_.starts_.begin());
            const ResolvedForm& form = reading->forms[reading->form_of[word]];
            // In a paragraph from 100 of length 20, a word at 115 of length 8 is placed at 15 and
            // cut to 5, so that no format runs past the end.
            out.push_back({*it - start, std::min(view_.lengths_[word], end - *it), formats_[format_index(form)]});
        }
        return out;
    }

    ReaderView& view_;
    std::array<QTextCharFormat, 8> formats_;
};

}  // namespace detail

QString word_tooltip(const TextReading& reading, std::size_t word) {
    const ResolvedForm& form = reading.forms[reading.form_of[word]];
    QStringList lines;
    for (const std::string& lemma : form.lemmas) {
        // A lemma with no entry, or whose entry has no stressed spelling, is shown as it stands;
        // the Japanese is added when the entry has some.
        auto entry = std::find_if(reading.entries.begin(), reading.entries.end(),
                                  [&](const TextEntry& e) { return e.lemma == lemma; });
        const std::string shown = entry != reading.entries.end() && !entry->stressed.empty() ? entry->stressed : lemma;
        QString line = qstr(shown);
        if (entry != reading.entries.end() && !entry->ja.empty()) line += QStringLiteral(" — ") + qstr(entry->ja);
        lines << line;
    }
    if (!form.stressed.empty()) lines << QStringLiteral("強勢: ") + qstr(form.stressed);
    if (form.stress_differs()) lines << QStringLiteral("強勢: ") + joined(form.spellings, " / ");
    lines << qstr(to_string(form.mark));
    return lines.join(QLatin1Char('\n'));
}

ReaderView::ReaderView(QWidget* parent) : QTextEdit(parent) {
    setObjectName(QStringLiteral("reader_txt"));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    // Selection by keyboard keeps a cursor in the read-only text, which word_at_cursor and the key
    // actions depend on.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Dropped files go to the reader, not into the text.
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    setMouseTracking(true);
    marks_ = new detail::MarkHighlighter(*this);
    stale_timer_ = new QTimer(this);
    // An interval of 0 fires when the event loop has worked off its waiting events. refresh_marks
    // starts the timer and lay_on_stale stops it.
    stale_timer_->setInterval(0);
    connect(stale_timer_, &QTimer::timeout, this, [this] { lay_on_stale(); });
}

ReaderView::~ReaderView() = default;

// The reading must not be null and must be of this very text, since its byte offsets cut it up.
// Its words must come in order without overlap, because the gap copied before a word runs from the
// end of the word before.
void ReaderView::show_reading(const std::string& text, std::shared_ptr<const TextReading> reading, bool stress) {
    reading_ = std::move(reading);
    starts_.clear();
    lengths_.clear();
    QString shown;
    shown.reserve(static_cast<qsizetype>(text.size()));
    std::size_t at = 0;
    for (std::size_t i = 0; i < reading_->words.size(); ++i) {
        const text::TextWord& w = reading_->words[i];
        shown += qstr(std::string_view(text).substr(at, w.byte_begin - at));
        const std::string_view written = std::string_view(text).substr(w.byte_begin, w.byte_end - w.byte_begin);
        const std::string& stressed = reading_->forms[reading_->form_of[i]].stressed;
        // Places are taken from the growing string, not from the bytes: a word of five two-byte
        // letters spans 10 bytes but 5 places here, and 6 if its stress mark adds a character.
        starts_.push_back(static_cast<int>(shown.size()));
        shown += stress && !stressed.empty() ? qstr(with_stress_mark(written, stressed)) : qstr(written);
        lengths_.push_back(static_cast<int>(shown.size()) - starts_.back());
        at = w.byte_end;
    }
    shown += qstr(std::string_view(text).substr(at));
    shown_marks_.clear();
    for (const ResolvedForm& form : reading_->forms) shown_marks_.push_back(form.mark);
    // Paragraph numbers of the old text mean nothing in the new one. A timer still running finds
    // the list empty and stops at its next tick.
    stale_blocks_.clear();
    // The highlighter lays the marks on as the text goes in.
    setPlainText(shown);
}

// The reading goes first, so that a highlighter pass set off by clear() finds none and lays
// nothing on.
void ReaderView::clear_reading() {
    reading_.reset();
    starts_.clear();
    lengths_.clear();
    shown_marks_.clear();
    stale_blocks_.clear();
    clear();
}

// shown_marks_ is brought up to date at once, even for paragraphs that have to wait: they take
// their marks from the reading when their turn comes, so a further change in between is not lost.
void ReaderView::refresh_marks() {
    if (!reading_) return;
    std::vector<bool> changed(reading_->forms.size(), false);
    bool any = false;
    for (std::size_t f = 0; f < reading_->forms.size(); ++f) {
        changed[f] = reading_->forms[f].mark != shown_marks_[f];
        any = any || changed[f];
        shown_marks_[f] = reading_->forms[f].mark;
    }
    if (!any) return;
    // Each paragraph that holds a changed word, once: those in view at once,
    // the others a few at a time while the window is idle.
    const int first_seen = document()->findBlock(top_position()).blockNumber();
    const int last_seen =
        document()->findBlock(cursorForPosition(viewport()->rect().bottomRight()).position()).blockNumber();
    int last_block = -1;
    for (std::size_t i = 0; i < starts_.size(); ++i) {
        if (!changed[reading_->form_of[i]]) continue;
        const QTextBlock block = document()->findBlock(starts_[i]);
        // Words of one paragraph follow one another in starts_, so comparing with the last number
        // is enough to skip repeats.
        if (block.blockNumber() == last_block) continue;
        last_block = block.blockNumber();
        if (last_block >= first_seen && last_block <= last_seen) {
            marks_->lay_on(block);
        } else {
            // The number may still wait from an earlier refresh; laying the same paragraph twice
            // gives the same result.
            stale_blocks_.push_back(last_block);
        }
    }
    if (!stale_blocks_.empty()) stale_timer_->start();
}

void ReaderView::lay_on_stale() {
    // Enough for a moment's work, so that the window stays responsive.
    constexpr std::size_t BLOCKS_AT_ONCE = 24;
    // Taken from the end of the list, so that resize cuts off just those done: 60 waiting
    // paragraphs take three ticks, of 24, 24 and 12.
    const std::size_t n = std::min(BLOCKS_AT_ONCE, stale_blocks_.size());
    for (std::size_t i = 0; i < n; ++i) {
        const QTextBlock block = document()->findBlockByNumber(stale_blocks_[stale_blocks_.size() - 1 - i]);
        if (block.isValid()) marks_->lay_on(block);
    }
    stale_blocks_.resize(stale_blocks_.size() - n);
    if (stale_blocks_.empty()) stale_timer_->stop();
}

int ReaderView::word_at(QPoint point) const {
    if (!reading_) return -1;
    const QTextCursor cursor = cursorForPosition(point);
    // cursorForPosition gives the nearest gap: the word must be under the point itself.
    const int position = cursor.position();
    // On the right half of a word's last letter the nearest gap is the one after it. For a word at
    // 10 of length 4 that gap is 14, outside the word, and the second try, 13, finds it.
    for (int p : {position, position - 1}) {
        // The search gives the first word starting after p, so the one before it is the candidate;
        // at begin() there is none.
        auto it = std::upper_bound(starts_.begin(), starts_.end(), p);
        if (it == starts_.begin()) continue;
        const auto word = static_cast<std::size_t>(it - starts_.begin() - 1);
        if (p >= starts_[word] + lengths_[word]) continue;
        QTextCursor first(document());
        first.setPosition(starts_[word]);
        QTextCursor last(document());
        last.setPosition(starts_[word] + lengths_[word]);
        const QRect a = cursorRect(first);
        const QRect b = cursorRect(last);
        if (point.y() < a.top() || point.y() > b.bottom()) continue;
        // The left and right edges bound a word that sits on one line, with a pixel to spare. A
        // word broken over two lines is judged by height alone.
        if (a.top() == b.top() && (point.x() < a.left() - 1 || point.x() > b.right() + 1)) continue;
        return static_cast<int>(word);
    }
    return -1;
}

int ReaderView::word_at_cursor() const {
    if (!reading_) return -1;
    const int p = textCursor().position();
    auto it = std::upper_bound(starts_.begin(), starts_.end(), p);
    if (it == starts_.begin()) return -1;
    const auto word = static_cast<std::size_t>(it - starts_.begin() - 1);
    // The gap right after a word counts as on it: with a word at 10 of length 4, a cursor at 14
    // finds it and one at 15 does not.
    return p <= starts_[word] + lengths_[word] ? static_cast<int>(word) : -1;
}

void ReaderView::go_to_word(std::size_t index) {
    if (index >= starts_.size()) return;
    // A fresh cursor carries no selection, so whatever was selected is let go.
    QTextCursor cursor(document());
    cursor.setPosition(starts_[index]);
    setTextCursor(cursor);
    ensureCursorVisible();
}

bool ReaderView::go_to_new(int direction) {
    if (!reading_ || starts_.empty()) return false;
    const int here = word_at_cursor();
    auto n = static_cast<long>(starts_.size());
    // The word under the cursor is itself passed over, so repeated calls move on from one 新出 word
    // to the next.
    long i = here >= 0 ? here + direction : (direction > 0 ? 0 : n - 1);
    if (here < 0 && direction > 0) {
        // From a gap: the first word after the cursor.
        i = std::upper_bound(starts_.begin(), starts_.end(), textCursor().position()) - starts_.begin();
    }
    // The search stops at the ends of the text without wrapping round, and the cursor stays put
    // when nothing is found. The index is signed so that stepping below 0 ends the loop.
    for (; i >= 0 && i < n; i += direction) {
        if (reading_->forms[reading_->form_of[static_cast<std::size_t>(i)]].mark == WordMark::New) {
            go_to_word(static_cast<std::size_t>(i));
            return true;
        }
    }
    return false;
}

std::pair<int, int> ReaderView::span_of(std::size_t index) const {
    // An index out of range gives a start of -1, which no word can have.
    if (index >= starts_.size()) return {-1, 0};
    return {starts_[index], lengths_[index]};
}

// A little inside the top line: its very top edge is the bottom of the line before.
int ReaderView::top_position() const { return cursorForPosition(QPoint(0, 2)).position(); }

void ReaderView::set_top_position(int position) {
    QTextCursor cursor(document());
    // characterCount includes the closing paragraph separator, so the last place is one less; an
    // empty document counts 1 and clamps to 0.
    cursor.setPosition(std::clamp(position, 0, document()->characterCount() - 1));
    // The paragraph's place in the document, then the line's within it.
    const QTextBlock block = cursor.block();
    const QRectF block_rect = document()->documentLayout()->blockBoundingRect(block);
    const QTextLine line = block.layout()->lineForTextPosition(cursor.positionInBlock());
    const double top = block_rect.top() + (line.isValid() ? line.y() : 0);
    verticalScrollBar()->setValue(static_cast<int>(top));
    // Setting the cursor scrolls it into view if need be, so it comes after the scroll, when its
    // line is already showing.
    setTextCursor(cursor);
}

std::optional<ReaderView::Action> ReaderView::key_action(const QKeyEvent& key) const {
    const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier && key.key() == Qt::Key_K) return Action::ToggleKnown;
    if (mods == Qt::ControlModifier && key.key() == Qt::Key_D) return Action::ToggleStar;
    if (key.matches(QKeySequence::Paste)) return Action::Paste;
    return std::nullopt;
}

bool ReaderView::event(QEvent* event) {
    // The reader's keys are the text's own here, not the window's
    // shortcuts for the dictionary (its star, its back and forward).
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Some platforms report arrow keys with the keypad modifier, so it is masked out before
        // comparing.
        const bool alt_arrow = (key->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier &&
                               (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right);
        if (alt_arrow || key_action(*key)) {
            // Accepting the override makes Qt deliver the key as an ordinary press, which
            // keyPressEvent then handles. Both must name the same keys.
            event->accept();
            return true;
        }
    }
    return QTextEdit::event(event);
}

void ReaderView::keyPressEvent(QKeyEvent* event) {
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier &&
        (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        go_to_new(event->key() == Qt::Key_Right ? 1 : -1);
        return;
    }
    if (std::optional<Action> action = key_action(*event)) {
        // A paste concerns no word. For the other actions a cursor away from any word gives -1,
        // which act drops.
        act(*action == Action::Paste ? -1 : word_at_cursor(), *action);
        return;
    }
    QTextEdit::keyPressEvent(event);
}

bool ReaderView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int word = word_at(help->pos());
        if (word >= 0) {
            // word_at gives a word only while there is a reading, so reading_ can be followed
            // here.
            QToolTip::showText(help->globalPos(), word_tooltip(*reading_, static_cast<std::size_t>(word)), viewport());
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QTextEdit::viewportEvent(event);
}

void ReaderView::mousePressEvent(QMouseEvent* event) {
    pressed_at_ = event->position().toPoint();
    QTextEdit::mousePressEvent(event);
}

void ReaderView::mouseReleaseEvent(QMouseEvent* event) {
    QTextEdit::mouseReleaseEvent(event);
    // The distance adds both axes: 2 across and 1 down makes 3, still a click; 2 and 2 makes 4, a
    // drag.
    const QPoint at = event->position().toPoint();
    // A click, not the end of a selection.
    if (event->button() != Qt::LeftButton || (at - pressed_at_).manhattanLength() > 3) return;
    const int word = word_at(at);
    if (word < 0) return;
    go_to_word(static_cast<std::size_t>(word));
    act(word, Action::LookUp);
}

void ReaderView::contextMenuEvent(QContextMenuEvent* event) {
    const int word = word_at(event->pos());
    if (word < 0) {
        QTextEdit::contextMenuEvent(event);
        return;
    }
    // The mark picks the wording of the menu; what is sent is a toggle either way, and the
    // receiver of on_action settles the new mark.
    const WordMark mark = reading_->forms[reading_->form_of[static_cast<std::size_t>(word)]].mark;
    QMenu menu(this);
    menu.addAction(QStringLiteral("辞書で引く"), this, [this, word] { act(word, Action::LookUp); });
    menu.addAction(mark == WordMark::Known ? QStringLiteral("既知を外す (K)") : QStringLiteral("既知にする (K)"), this,
                   [this, word] { act(word, Action::ToggleKnown); });
    menu.addAction(mark == WordMark::Starred ? QStringLiteral("★を外す") : QStringLiteral("★を付ける"), this,
                   [this, word] { act(word, Action::ToggleStar); });
    menu.exec(event->globalPos());
}

void ReaderView::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    // marks_ is null until the constructor has made the highlighter. The colours are fixed inside
    // the formats, so these are built anew before the document is marked again.
    if (event->type() == QEvent::PaletteChange && marks_ != nullptr) {
        marks_->follow_palette();
        marks_->rehighlight();
    }
}

void ReaderView::act(int word, Action action) {
    if (on_action && (word >= 0 || action == Action::Paste)) on_action(word, action);
}

}  // namespace tarvel
