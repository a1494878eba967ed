#pragma once
// Drawing display rows into the result view: every span in the style its
// kind names, every row as one paragraph under its row style, word-form
// tables aligned by tab stops from the measured widths of their cells.
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QTextCharFormat>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/fonts.h"
#include "view/rows.h"

class QTextCursor;
class QTextEdit;

namespace tarvel {

// The width of a text in pixels as drawn in a font.
using Measure = std::function<qreal(const QFont&, const QString&)>;
qreal measure_text(const QFont& font, const QString& text);

// The style's name, kept in the formats of the text it was given to (span
// styles in character formats, row and table styles in paragraph formats),
// so that a size change can give each piece of text its resized font.
inline constexpr int STYLE_PROPERTY = QTextFormat::UserProperty + 1;

// The style of a span that links to a word, its anchor the span's link.
inline constexpr std::string_view LINK_STYLE = "link";

// The form to say, stress marks kept, in the format of a word-form table's
// form and of the ▶ after a span that can be heard.
inline constexpr int SPEAK_PROPERTY = QTextFormat::UserProperty + 2;
// The style of that ▶.
inline constexpr std::string_view SPEAK_STYLE = "speak";

// Said after Ukrainian text that stands where its translation should be.
inline constexpr std::string_view UNTRANSLATED_MARK = "（未翻訳）";
// Said, small, after Ukrainian text whose translation is on the way.
inline constexpr std::string_view PENDING_MARK = "翻訳中…";

// A page light or dark, as the palette gives it.
enum class Theme { Light, Dark };
Theme theme_of(const QPalette& palette);
// The span styles' own colours, by style name, for a light or a dark page.
std::vector<std::pair<std::string, QColor>> span_colours(Theme theme);

// Every character above U+FFFF replaced by U+FFFD.
std::string bmp(std::string_view text);

// Left tab stops for columns of these widths: the first column starts at
// the 24-pixel margin, every later one 40 pixels after the widest cell of
// the column before it.
std::vector<qreal> tab_stops(const std::vector<qreal>& widths);

class ResultView {
public:
    ResultView(QTextEdit* txt, const TextFonts& fonts, Measure measure = {});

    // Replaces the whole content by the rows, or by the message (the
    // not-found text when empty) when there are no rows.
    void show(const std::vector<ViewRow>& rows, const std::string& message = {});
    // Replaces the rows shown by these, redrawing only the rows that
    // changed, in place, when both have the same rows of the same kinds
    // (and the same tables); the reader's scroll position and selection stay.
    void fill(const std::vector<ViewRow>& rows);
    // Appends the text at the end in the style named `tag`.
    void put(const std::string& text, const std::string& tag);

    const std::vector<ViewRow>& last_rows() const { return last_rows_; }
    // The index in last_rows() of the row at a document position, if any.
    std::optional<std::size_t> row_at(int position) const;

    // Whether a span that can be heard gets its ▶; asked as such a span is
    // drawn. None: never.
    std::function<bool()> speakable;

    // Gives every styled piece of text its style's font again, after the
    // fonts have been resized.
    void refresh_fonts();

    QTextCharFormat char_format(const std::string& tag) const;

    // The scroll position as the fraction of the whole text above the view.
    double scroll_fraction() const;
    void set_scroll_fraction(double fraction);
    // Scrolls row `index` of the rows shown to the top of the view (as far as it goes).
    void scroll_to_row(std::size_t index);

private:
    void set_padding();
    void draw_row(const ViewRow& row);
    void insert_spans(QTextCursor& cursor, const ViewRow& row);
    void draw_table(const ViewRow& row, int number);
    void insert_plain(const QString& text);
    void put_link(QTextCursor& cursor, const std::string& text, const std::string& target);
    void put_speak(QTextCursor& cursor, const std::string& form);
    void put_cell(const TableCell& cell);
    void format_blocks(int start, const QTextBlockFormat& format);

    QTextEdit* txt_;
    const TextFonts& fonts_;
    Measure measure_;
    std::vector<ViewRow> last_rows_;
    std::vector<int> row_starts_;  // where each row of last_rows_ begins in the document
};

}  // namespace tarvel
