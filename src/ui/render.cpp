#include "ui/render.h"

#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextFrameFormat>
#include <QPoint>
#include <algorithm>
#include <cmath>
#include <optional>

#include "text/unicode.h"
#include "app/status.h"
#include "ui/qt_text.h"

namespace tarvel {

namespace {

struct SpanStyle {
    std::string_view name;
    QFont TextFonts::*font;
    // On a light page and on a dark one; nullptr: the view's own text colour.
    const char* light;
    const char* dark;
    int above;
    int below;
};

// Every colour keeps at least 4.5:1 contrast on a white page (light) and
// on a page as dark as #2d2d2d or darker (dark).
constexpr SpanStyle SPAN_STYLES[] = {
    {"head", &TextFonts::head_font, "#1f4e8c", "#8cb4ec", 14, 2},
    {"gram", &TextFonts::body_font, nullptr, nullptr, 0, 0},
    {"sub", &TextFonts::uk_bold, "#1f4e8c", "#8cb4ec", 0, 0},
    {"num", &TextFonts::num_font, "#666666", "#b4b4b4", 0, 0},
    {"label", &TextFonts::jp_font, "#666666", "#b4b4b4", 0, 0},
    // The headword's transcription, drawn as a label is.
    {"ipa", &TextFonts::jp_font, "#666666", "#b4b4b4", 0, 0},
    {"ja", &TextFonts::jp_font, "#0b6b3a", "#74d39c", 0, 0},
    {"uk", &TextFonts::body_font, nullptr, nullptr, 0, 0},
    {"cite", &TextFonts::body_font, "#6b6b6b", "#ababab", 0, 0},
    {"orig", &TextFonts::body_font, "#6e6e6e", "#a6a6a6", 0, 0},
    {"note", &TextFonts::body_font, "#696969", "#adadad", 0, 0},
    {"src", &TextFonts::small_font, "#6e6e6e", "#a6a6a6", 0, 0},
    {"phead", &TextFonts::jp_bold, "#1f4e8c", "#8cb4ec", 0, 0},
    {"pcase", &TextFonts::jp_font, "#0b6b3a", "#74d39c", 0, 0},
    {"pcell", &TextFonts::body_font, nullptr, nullptr, 0, 0},
    // Muted and slanted: Ukrainian where Japanese should be.
    {"untranslated", &TextFonts::num_font, "#80602a", "#cfb27e", 0, 0},
    // The same while the translation is on the way, with a small mark.
    {"pending", &TextFonts::num_font, "#80602a", "#cfb27e", 0, 0},
    {"pending_mark", &TextFonts::small_font, "#6e6e6e", "#a6a6a6", 0, 0},
    // Government words: Ukrainian as the examples are, slanted as the page sets them.
    {"gov", &TextFonts::num_font, nullptr, nullptr, 0, 0},
    // The word form a sense is about, as a headword is drawn.
    {"form", &TextFonts::head_font, "#1f4e8c", "#8cb4ec", 0, 0},
    // The ▶ that says a form: a button in the text, in the headword's colour.
    {"speak", &TextFonts::jp_font, "#1f4e8c", "#8cb4ec", 0, 0},
};

struct RowStyle {
    std::string_view kind;
    int first;    // left margin of the first display line
    int wrapped;  // left margin of the further display lines
    int above;
    int below;
};

constexpr RowStyle ROW_STYLES[] = {
    {"def", 24, 48, 6, 0},   {"xref", 24, 48, 4, 0},  {"sub", 12, 12, 10, 0},
    {"ex", 48, 60, 4, 0},    {"ex_ja", 60, 60, 0, 2}, {"ptitle", 12, 12, 14, 0},
    {"pnote", 24, 24, 4, 0}, {"src", 12, 12, 6, 0},   {"dictionary_form", 0, 0, 14, 0},
};

constexpr int TABLE_MARGIN = 24;
constexpr int TABLE_COLUMN_GAP = 40;
constexpr int TABLE_ABOVE = 3;

const SpanStyle* span_style(std::string_view name) {
    for (const auto& s : SPAN_STYLES) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

const RowStyle* row_style(std::string_view kind) {
    for (const auto& s : ROW_STYLES) {
        if (s.kind == kind) return &s;
    }
    return nullptr;
}

QTextBlockFormat block_format(const QString& name, int first, int wrapped, int above, int below) {
    QTextBlockFormat f;
    f.setProperty(STYLE_PROPERTY, name);
    f.setLeftMargin(wrapped);
    f.setTextIndent(first - wrapped);
    f.setTopMargin(above);
    f.setBottomMargin(below);
    return f;
}

}  // namespace

Theme theme_of(const QPalette& palette) {
    return palette.color(QPalette::Base).lightnessF() < 0.5 ? Theme::Dark : Theme::Light;
}

std::vector<std::pair<std::string, QColor>> span_colours(Theme theme) {
    std::vector<std::pair<std::string, QColor>> out;
    for (const SpanStyle& s : SPAN_STYLES) {
        const char* c = theme == Theme::Dark ? s.dark : s.light;
        if (c) out.emplace_back(std::string(s.name), QColor(QString::fromLatin1(c)));
    }
    return out;
}

qreal measure_text(const QFont& font, const QString& text) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

std::string bmp(std::string_view text) {
    std::u32string chars = text::decode(text);
    for (char32_t& c : chars) {
        if (c > 0xFFFF) c = text::kReplacement;
    }
    return text::encode(chars);
}

std::vector<qreal> tab_stops(const std::vector<qreal>& widths) {
    std::vector<qreal> stops;
    qreal x = TABLE_MARGIN;
    for (std::size_t i = 0; i + 1 < widths.size(); ++i) {
        x += widths[i] + TABLE_COLUMN_GAP;
        stops.push_back(x);
    }
    return stops;
}

ResultView::ResultView(QTextEdit* txt, const TextFonts& fonts, Measure measure)
    : txt_(txt), fonts_(fonts), measure_(measure ? std::move(measure) : Measure(measure_text)) {
    set_padding();
}

void ResultView::set_padding() {
    // 10 pixels left and right, 8 top and bottom; margins and tab stops
    // count from inside it.
    QTextFrame* root = txt_->document()->rootFrame();
    QTextFrameFormat frame = root->frameFormat();
    frame.setLeftMargin(10);
    frame.setRightMargin(10);
    frame.setTopMargin(8);
    frame.setBottomMargin(8);
    root->setFrameFormat(frame);
}

QTextCharFormat ResultView::char_format(const std::string& tag) const {
    if (tag == LINK_STYLE) {
        // A word to follow: the note's font, drawn as the desktop draws a link.
        QTextCharFormat f = char_format("note");
        f.setForeground(txt_->palette().color(QPalette::Link));
        f.setFontUnderline(true);
        f.setProperty(STYLE_PROPERTY, QString::fromLatin1(LINK_STYLE.data(), LINK_STYLE.size()));
        return f;
    }
    QTextCharFormat f;
    const SpanStyle* style = span_style(tag);
    // Unknown kinds are drawn in the view's default font and colour.
    if (style == nullptr) return f;
    f.setFont(fonts_.*(style->font), QTextCharFormat::FontPropertiesAll);
    const char* colour = theme_of(txt_->palette()) == Theme::Dark ? style->dark : style->light;
    if (colour) f.setForeground(QColor(QString::fromLatin1(colour)));
    f.setProperty(STYLE_PROPERTY, QString::fromLatin1(style->name.data(), style->name.size()));
    return f;
}

void ResultView::put(const std::string& text, const std::string& tag) {
    // Qt's text view takes every code point (it stores UTF-16 with
    // surrogate pairs), so nothing is ever refused and bmp() is not needed
    // here.
    QTextCursor cursor(txt_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(qstr(text), char_format(tag));
}

void ResultView::put_link(QTextCursor& cursor, const std::string& text, const std::string& target) {
    QTextCharFormat f = char_format(std::string(LINK_STYLE));
    f.setAnchor(true);
    f.setAnchorHref(qstr(target));
    cursor.insertText(qstr(text), f);
}

void ResultView::put_speak(QTextCursor& cursor, const std::string& form) {
    cursor.insertText(QStringLiteral(" "), QTextCharFormat());
    QTextCharFormat f = char_format(std::string(SPEAK_STYLE));
    f.setProperty(SPEAK_PROPERTY, qstr(form));
    cursor.insertText(QStringLiteral("▶"), f);
}

void ResultView::put_cell(const TableCell& cell) {
    QTextCharFormat f = char_format(std::string(to_string(cell.kind)));
    // A form is said as written, stress marks and all.
    if (cell.kind == CellKind::PCell && !cell.raw.empty()) f.setProperty(SPEAK_PROPERTY, qstr(cell.raw));
    QTextCursor cursor(txt_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(qstr(cell.text), f);
}

void ResultView::insert_plain(const QString& text) {
    QTextCursor cursor(txt_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text, QTextCharFormat());
}

void ResultView::format_blocks(int start, const QTextBlockFormat& format) {
    // From the row's start up to its line feed: the paragraph that the line
    // feed opened belongs to the next row.
    QTextCursor cursor(txt_->document());
    cursor.setPosition(start);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    cursor.setBlockFormat(format);
}

void ResultView::show(const std::vector<ViewRow>& rows, const std::string& message) {
    last_rows_ = rows;
    row_starts_.clear();

    txt_->document()->clear();
    set_padding();

    if (rows.empty()) {
        put(message.empty() ? std::string(NOT_FOUND_VIEW_TEXT) : message, "note");
        return;
    }

    int tables = 0;
    for (const ViewRow& row : rows) {
        row_starts_.push_back(txt_->document()->characterCount() - 1);
        if (row.kind == RowKind::PTable) {
            draw_table(row, ++tables);
        } else {
            draw_row(row);
        }
    }

    txt_->moveCursor(QTextCursor::Start);
    txt_->verticalScrollBar()->setValue(0);
}

void ResultView::insert_spans(QTextCursor& cursor, const ViewRow& row) {
    // Styles are named as the kinds are spelled.
    for (const Span& span : row.spans) {
        if (!span.link.empty()) {
            put_link(cursor, span.text, span.link);
            continue;
        }
        const std::string tag(to_string(span.kind));
        cursor.insertText(qstr(span.text), char_format(tag));
        if (!span.speak.empty() && speakable && speakable()) put_speak(cursor, span.speak);
        if (span.kind == SpanKind::Untranslated) {
            cursor.insertText(qstr(std::string(UNTRANSLATED_MARK)), char_format(tag));
        }
        if (span.kind == SpanKind::Pending) {
            cursor.insertText(QStringLiteral(" ") + qstr(std::string(PENDING_MARK)), char_format("pending_mark"));
        }
    }
}

void ResultView::draw_row(const ViewRow& row) {
    int start = txt_->document()->characterCount() - 1;
    QTextCursor cursor(txt_->document());
    cursor.movePosition(QTextCursor::End);
    insert_spans(cursor, row);
    insert_plain(QStringLiteral("\n"));

    if (const RowStyle* style = row_style(to_string(row.kind))) {
        format_blocks(start, block_format(QStringLiteral("row_") + qstr(to_string(row.kind)), style->first,
                                          style->wrapped, style->above, style->below));
    } else if (!row.spans.empty()) {
        // A head line takes its spacing from the head span that begins it.
        const SpanStyle* first = span_style(to_string(row.spans.front().kind));
        if (first != nullptr && (first->above != 0 || first->below != 0)) {
            format_blocks(start, block_format({}, 0, 0, first->above, first->below));
        }
    }
}

namespace {

// Qt lays out long documents a piece at a time; the scroll range is right
// only once the whole text has been laid out.
void finish_layout(QTextEdit* txt) {
    QTextDocument* doc = txt->document();
    doc->documentLayout()->blockBoundingRect(doc->lastBlock());
}

// The top of the paragraph at `position`, in document coordinates.
qreal block_top(QTextDocument* doc, int position) {
    return doc->documentLayout()->blockBoundingRect(doc->findBlock(position)).top();
}

}  // namespace

void ResultView::fill(const std::vector<ViewRow>& rows) {
    bool same_shape = rows.size() == last_rows_.size() && row_starts_.size() == rows.size();
    for (std::size_t i = 0; same_shape && i < rows.size(); ++i) {
        same_shape =
            rows[i].kind == last_rows_[i].kind && (rows[i].kind != RowKind::PTable || rows[i] == last_rows_[i]);
    }
    if (!same_shape || rows.empty()) {
        double fraction = scroll_fraction();
        show(rows);
        set_scroll_fraction(fraction);
        return;
    }

    QTextDocument* doc = txt_->document();
    QScrollBar* bar = txt_->verticalScrollBar();
    // The row at the top of the view stays where the reader sees it, even
    // when the rows above it change height.
    std::optional<std::pair<std::size_t, qreal>> anchor;
    if (bar->value() > bar->minimum()) {
        finish_layout(txt_);
        int top = txt_->cursorForPosition(QPoint(0, 0)).position();
        auto after = std::upper_bound(row_starts_.begin(), row_starts_.end(), top);
        std::size_t row = after == row_starts_.begin() ? 0 : static_cast<std::size_t>(after - row_starts_.begin()) - 1;
        anchor = std::make_pair(row, block_top(doc, row_starts_[row]) - bar->value());
    }

    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    int shift = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int start = row_starts_[i] + shift;
        row_starts_[i] = start;
        if (rows[i] == last_rows_[i]) continue;
        // The row's text up to its line feed, which keeps its paragraph format.
        const int end = (i + 1 < rows.size() ? row_starts_[i + 1] + shift : doc->characterCount() - 1) - 1;
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        insert_spans(cursor, rows[i]);
        shift += cursor.position() - end;
    }
    cursor.endEditBlock();
    last_rows_ = rows;

    if (anchor) {
        finish_layout(txt_);
        bar->setValue(static_cast<int>(std::lround(block_top(doc, row_starts_[anchor->first]) - anchor->second)));
    }
}

void ResultView::draw_table(const ViewRow& row, int number) {
    std::vector<qreal> widths;
    for (const auto& line : row.lines) {
        for (std::size_t col = 0; col < line.size(); ++col) {
            const TableCell& cell = line[col];
            const QFont& font = cell.kind == CellKind::PCell ? fonts_.body_font : fonts_.jp_font;
            qreal w = measure_(font, qstr(cell.text));
            if (col >= widths.size()) widths.resize(col + 1, 0);
            widths[col] = std::max(widths[col], w);
        }
    }

    QTextBlockFormat format = block_format(QStringLiteral("ptab%1").arg(number), TABLE_MARGIN,
                                           TABLE_MARGIN, TABLE_ABOVE, 0);
    // A table line never wraps: one wider than the view scrolls sideways.
    format.setNonBreakableLines(true);
    QList<QTextOption::Tab> tabs;
    // Qt counts tab positions from the paragraph's left margin, not from
    // the edge of the text area.
    for (qreal stop : tab_stops(widths)) {
        tabs.append(QTextOption::Tab(stop - TABLE_MARGIN, QTextOption::LeftTab));
    }
    format.setTabPositions(tabs);

    for (const auto& line : row.lines) {
        int start = txt_->document()->characterCount() - 1;
        for (std::size_t col = 0; col < line.size(); ++col) {
            if (col > 0) insert_plain(QStringLiteral("\t"));
            put_cell(line[col]);
        }
        insert_plain(QStringLiteral("\n"));
        format_blocks(start, format);
    }
}

void ResultView::refresh_fonts() {
    struct Piece {
        int start;
        int end;
        std::string tag;
        QString href;
        QVariant speak;
    };
    // Collected first: changing formats merges and splits the fragments.
    std::vector<Piece> pieces;
    QTextDocument* doc = txt_->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QTextFragment fragment = it.fragment();
            QString tag = fragment.charFormat().property(STYLE_PROPERTY).toString();
            if (!tag.isEmpty()) {
                pieces.push_back({fragment.position(), fragment.position() + fragment.length(),
                                  tag.toStdString(), fragment.charFormat().anchorHref(),
                                  fragment.charFormat().property(SPEAK_PROPERTY)});
            }
        }
    }
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    for (const Piece& piece : pieces) {
        cursor.setPosition(piece.start);
        cursor.setPosition(piece.end, QTextCursor::KeepAnchor);
        QTextCharFormat f = char_format(piece.tag);
        if (!piece.href.isEmpty()) {
            f.setAnchor(true);
            f.setAnchorHref(piece.href);
        }
        if (piece.speak.isValid()) f.setProperty(SPEAK_PROPERTY, piece.speak);
        cursor.setCharFormat(f);
    }
    cursor.endEditBlock();
}

double ResultView::scroll_fraction() const {
    finish_layout(txt_);
    const QScrollBar* bar = txt_->verticalScrollBar();
    double total = bar->maximum() - bar->minimum() + bar->pageStep();
    return total > 0 ? (bar->value() - bar->minimum()) / total : 0.0;
}

std::optional<std::size_t> ResultView::row_at(int position) const {
    // The last row that starts at or before the position.
    auto after = std::upper_bound(row_starts_.begin(), row_starts_.end(), position);
    if (after == row_starts_.begin()) return std::nullopt;
    return static_cast<std::size_t>(after - row_starts_.begin() - 1);
}

void ResultView::scroll_to_row(std::size_t index) {
    if (index >= row_starts_.size()) return;
    finish_layout(txt_);
    txt_->verticalScrollBar()->setValue(
        static_cast<int>(std::lround(block_top(txt_->document(), row_starts_[index]))));
}

void ResultView::set_scroll_fraction(double fraction) {
    finish_layout(txt_);
    QScrollBar* bar = txt_->verticalScrollBar();
    double total = bar->maximum() - bar->minimum() + bar->pageStep();
    bar->setValue(bar->minimum() + static_cast<int>(fraction * total + 0.5));
}

}  // namespace tarvel
