// Drawing display rows into the result view, read back from the document.
#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QtTest>

#include "suite.h"
#include <cmath>
#include <map>

#include "ui/follow.h"
#include "ui/fonts.h"
#include "ui/render.h"
#include "view/view.h"

using namespace tarvel;

namespace {

// Rows, spans and cells named as their kinds are spelled (the style names).
ViewRow row(const std::string& kind, std::vector<Span> spans = {}) {
    // A kind name that row_kind() does not know leaves nothing for value() to return, so a
    // misspelt kind throws here instead of drawing some other row.
    return {row_kind(kind).value(), std::move(spans), {}};
}

// The reverse of row(): the cells go into the third member and the span list stays empty. A whole
// table is thus one ViewRow, however many lines it draws.
ViewRow table(std::vector<std::vector<TableCell>> lines) { return {RowKind::PTable, {}, std::move(lines)}; }

// The text is needed twice, as first and as last member, so it is copied and not moved. Without a
// kind the cell is a plain "pcell".
TableCell cell(std::string text, const std::string& kind = "pcell") { return {text, cell_kind(kind).value(), text}; }

// Works for paragraph and character formats alike, since both are QTextFormat. A format without
// the property gives an empty string, which the tests read as "no style".
QString style_of(const QTextFormat& f) { return f.property(STYLE_PROPERTY).toString(); }

// Gives every text back as it came.
struct EchoTranslator : TextTranslator {
    // The result is keyed by the source text, so a text asked for twice ends up as one entry.
    TranslationMap translate_many(const std::vector<std::string>& texts) override {
        TranslationMap out;
        for (const std::string& t : texts) out[t] = t;
        return out;
    }
};

// The format of the text at the start of a block.
QTextCharFormat char_format_at(const QTextBlock& block, int offset = 0) {
    // QTextCursor::charFormat() describes the character before the cursor, hence the + 1: offset 0
    // puts the cursor behind the first character and reads that one. The block must hold more than
    // `offset` characters, or the cursor lands outside its text.
    QTextCursor c(block);
    c.setPosition(block.position() + offset + 1);
    return c.charFormat();
}

// Tab stops counted from the edge of the text area (Qt counts them from
// the paragraph's left margin).
std::vector<qreal> stops_of(const QTextBlock& block) {
    std::vector<qreal> out;
    for (const auto& tab : block.blockFormat().tabPositions()) {
        out.push_back(block.blockFormat().leftMargin() + tab.position);
        // A tab that is not left-aligned adds a -1 to the list. No expected list contains one, so
        // a wrong tab type fails the same comparison as a wrong position.
        if (tab.type != QTextOption::LeftTab) out.push_back(-1);
    }
    return out;
}

}  // namespace

// Qt Test calls init() before and cleanup() after each test function, and again for each row of a
// function that has a _data partner, so no drawing carries over. A test hands rows to `view`,
// which writes them into the document of `txt`; the checks then read block and character formats
// back from that document.
class RenderTest : public QObject {
    Q_OBJECT

    QTextEdit* txt = nullptr;
    // The view goes on reading these fonts after it is built: a later set_size() reaches the text
    // through refresh_fonts(). They must therefore outlive the view, which the order of the two
    // members also ensures.
    std::unique_ptr<TextFonts> fonts;
    std::unique_ptr<ResultView> view;
    // Widths the measuring function reports, by text; 10 for others.
    std::map<QString, qreal> widths;
    // One entry for each call of the measuring function, in the order of the calls.
    std::vector<QFont> measured_in;

    QTextDocument* doc() { return txt->document(); }
    QTextBlock block(int n) { return doc()->findBlockByNumber(n); }

private slots:
    void init() {
        txt = new QTextEdit;
        txt->resize(700, 400);
        fonts = std::make_unique<TextFonts>(platform_families(), 18);
        widths.clear();
        measured_in.clear();
        // The lambda looks into `widths` at the moment of measuring, so a test can fill the map
        // after init() and before show(). It also notes the font of each call. A text missing from
        // the map is 10 wide, so tests that don't care about widths need not set any.
        view = std::make_unique<ResultView>(txt, *fonts, [this](const QFont& f, const QString& s) {
            measured_in.push_back(f);
            auto it = widths.find(s);
            return it == widths.end() ? 10.0 : it->second;
        });
    }

    void cleanup() {
        // The view draws into the widget, so it goes first. The widget has no parent that would
        // delete it, so it is deleted by hand.
        view.reset();
        delete txt;
    }

    void not_found_message() {
        // Something is drawn first, so the empty result has to replace it. The single block
        // checked below shows two things: no old line is left, and the message, unlike a row, ends
        // without a line feed.
        view->show({row("def", {{SpanKind::Ja, "x"}})});
        view->show({});
        QCOMPARE(doc()->toPlainText(), QStringLiteral("見つかりませんでした。"));
        QCOMPARE(doc()->blockCount(), 1);
        QCOMPARE(style_of(char_format_at(block(0))), QStringLiteral("note"));
        QCOMPARE(char_format_at(block(0)).foreground().color(), QColor("#696969"));
        QVERIFY(view->last_rows().empty());

        // The second argument takes the place of the default message.
        view->show({}, "何もない");
        QCOMPARE(doc()->toPlainText(), QStringLiteral("何もない"));
    }

    void spans_and_rows_become_lines() {
        // Each row ends in one line feed, even when it has no spans. The four rows therefore give
        // "РУКА, и, ж." and a line feed, a line feed for the gap, "1. 手" and a line feed, and one
        // more for the empty example row.
        view->show({row("head", {{SpanKind::Head, "РУКА"}, {SpanKind::Gram, ", и, ж."}}), row("gap"),
                    row("def", {{SpanKind::Num, "1. "}, {SpanKind::Ja, "手"}}), row("ex")});
        QCOMPARE(doc()->toPlainText(), QStringLiteral("РУКА, и, ж.\n\n1. 手\n\n"));
        QCOMPARE(view->last_rows().size(), std::size_t{4});
    }

    void span_styles_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("points");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<QString>("colour");  // empty: the view's default

        // The families are asked from the platform, so the expected values hold wherever the test
        // runs; sizes and colours are fixed.
        QString uk = platform_families().font;
        QString jp = platform_families().jp_font;
        // The sizes follow from the base of 18 set in init(): "head" and "form" are 4 points
        // larger, 22, and "src" is 3 points smaller, 15. The other styles keep 18.
        QTest::newRow("head") << "head" << uk << 22 << true << false << "#1f4e8c";
        QTest::newRow("gram") << "gram" << uk << 18 << false << false << "";
        QTest::newRow("sub") << "sub" << uk << 18 << true << false << "#1f4e8c";
        QTest::newRow("num") << "num" << uk << 18 << false << true << "#666666";
        QTest::newRow("label") << "label" << jp << 18 << false << false << "#666666";
        QTest::newRow("ja") << "ja" << jp << 18 << false << false << "#0b6b3a";
        QTest::newRow("uk") << "uk" << uk << 18 << false << false << "";
        QTest::newRow("cite") << "cite" << uk << 18 << false << false << "#6b6b6b";
        QTest::newRow("orig") << "orig" << uk << 18 << false << false << "#6e6e6e";
        QTest::newRow("note") << "note" << uk << 18 << false << false << "#696969";
        QTest::newRow("src") << "src" << uk << 15 << false << false << "#6e6e6e";
        QTest::newRow("phead") << "phead" << jp << 18 << true << false << "#1f4e8c";
        QTest::newRow("pcase") << "pcase" << jp << 18 << false << false << "#0b6b3a";
        QTest::newRow("pcell") << "pcell" << uk << 18 << false << false << "";
        QTest::newRow("untranslated") << "untranslated" << uk << 18 << false << true << "#80602a";
        QTest::newRow("gov") << "gov" << uk << 18 << false << true << "";
        QTest::newRow("form") << "form" << uk << 22 << true << false << "#1f4e8c";
    }

    void span_styles() {
        QFETCH(QString, kind);
        QFETCH(QString, family);
        QFETCH(int, points);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(QString, colour);

        // The table mixes span kinds and cell kinds. A name is tried as a span first; one that is
        // not a span kind goes through cell(), which throws if it is no cell kind either.
        if (auto span = span_kind(kind.toStdString())) {
            view->show({row("gap", {{SpanKind::Uk, "до "}, {*span, "слово"}})});
        } else {  // a table cell's style: "слово" after "до" and a tab
            view->show({table({{cell("до"), cell("слово", kind.toStdString())}})});
        }
        // Offset 3 is the "с" of "слово" in both layouts: "до " and "до" with a tab are three
        // characters each.
        QTextCharFormat f = char_format_at(block(0), 3);
        QCOMPARE(style_of(f), kind);
        QCOMPARE(f.font().family(), family);
        QCOMPARE(f.font().pointSize(), points);
        QCOMPARE(f.font().bold(), bold);
        QCOMPARE(f.font().italic(), italic);
        if (colour.isEmpty()) {
            // Without a foreground of its own the text is painted in the palette's text colour, so
            // it follows the page. A fixed black would look the same on a light page but fail
            // here.
            QVERIFY(!f.hasProperty(QTextFormat::ForegroundBrush));
        } else {
            QCOMPARE(f.foreground().color(), QColor(colour));
        }
    }

    void row_styles_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("style");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("wrapped");
        QTest::addColumn<int>("above");
        QTest::addColumn<int>("below");

        // `first` is where the first line starts and `wrapped` where the following ones do. A
        // definition hangs: its first line starts at 24 and the rest at 48, so its text indent is
        // -24. An example goes from 48 to 60, an indent of -12. Where both numbers are equal there
        // is no indent.
        QTest::newRow("def") << "def" << "row_def" << 24 << 48 << 6 << 0;
        QTest::newRow("xref") << "xref" << "row_xref" << 24 << 48 << 4 << 0;
        QTest::newRow("sub") << "sub" << "row_sub" << 12 << 12 << 10 << 0;
        QTest::newRow("ex") << "ex" << "row_ex" << 48 << 60 << 4 << 0;
        QTest::newRow("ex_ja") << "ex_ja" << "row_ex_ja" << 60 << 60 << 0 << 2;
        QTest::newRow("ptitle") << "ptitle" << "row_ptitle" << 12 << 12 << 14 << 0;
        QTest::newRow("pnote") << "pnote" << "row_pnote" << 24 << 24 << 4 << 0;
        QTest::newRow("src") << "src" << "row_src" << 12 << 12 << 6 << 0;
        // A head line's spacing comes from its head span; a gap has none.
        QTest::newRow("head") << "head" << "" << 0 << 0 << 14 << 2;
        QTest::newRow("gap") << "gap" << "" << 0 << 0 << 0 << 0;
    }

    void row_styles() {
        QFETCH(QString, kind);
        QFETCH(QString, style);
        QFETCH(int, first);
        QFETCH(int, wrapped);
        QFETCH(int, above);
        QFETCH(int, below);

        std::vector<Span> spans;
        if (kind == "head") spans = {{SpanKind::Head, "ЛІС"}, {SpanKind::Gram, ", у"}};
        else if (kind != "gap") spans = {{SpanKind::Uk, "текст"}};
        // The row under test stands between two definitions, as block 1, so a paragraph format
        // that leaks forwards or backwards shows up in a neighbour.
        view->show(
            {row("def", {{SpanKind::Ja, "前"}}), row(kind.toStdString(), spans), row("def", {{SpanKind::Ja, "後"}})});

        QTextBlockFormat f = block(1).blockFormat();
        QCOMPARE(style_of(f), style);
        // Qt applies the left margin to all lines of a paragraph and adds the text indent to the
        // first one alone, so their sum is the place of the first line.
        QCOMPARE(f.leftMargin() + f.textIndent(), qreal(first));
        QCOMPARE(f.leftMargin(), qreal(wrapped));
        QCOMPARE(f.topMargin(), qreal(above));
        QCOMPARE(f.bottomMargin(), qreal(below));
        // Neighbours keep their own style, and the paragraph after the last
        // line feed has none.
        QCOMPARE(style_of(block(0).blockFormat()), QStringLiteral("row_def"));
        QCOMPARE(style_of(block(2).blockFormat()), QStringLiteral("row_def"));
        QVERIFY(style_of(block(3).blockFormat()).isEmpty());
        QCOMPARE(block(3).text(), QString());
    }

    void table_stops_from_measured_widths() {
        // The widest cell decides a column: 100 against 70 in the first, 80 in the second. The
        // first stop is 24 + 100 + 40 = 164 and the second 164 + 80 + 40 = 284, where 24 is the
        // left margin and 40 the space between columns. The 60 of the last column moves nothing.
        widths = {{"називний", 100}, {"рука", 80}, {"руки", 60}, {"однина", 70}};
        view->show({table({{cell("називний", "pcase"), cell("рука"), cell("руки")},
                           {cell("однина", "phead"), cell("рука")}})});

        QCOMPARE(doc()->toPlainText(), QStringLiteral("називний\tрука\tруки\nоднина\tрука\n"));
        // The second line has a cell less than the first, yet both carry the same stops: the
        // format belongs to the table and not to the line.
        for (int line : {0, 1}) {
            QTextBlockFormat f = block(line).blockFormat();
            QCOMPARE(style_of(f), QStringLiteral("ptab1"));
            // These are distances from the edge of the text area. The tab positions held in the
            // format are smaller by the left margin of 24, that is 140 and 260; stops_of() adds it
            // back.
            QCOMPARE(stops_of(block(line)), (std::vector<qreal>{164, 284}));
            QCOMPARE(f.leftMargin(), 24.0);
            QCOMPARE(f.textIndent(), 0.0);
            QCOMPARE(f.topMargin(), 3.0);
        }
        QCOMPARE(style_of(char_format_at(block(0))), QStringLiteral("pcase"));
        QCOMPARE(style_of(char_format_at(block(1))), QStringLiteral("phead"));
        // "називний" has eight letters and the tab is the ninth character, so offset 9 is the
        // first letter of "рука".
        QCOMPARE(style_of(char_format_at(block(0), 9)), QStringLiteral("pcell"));
    }

    void table_cells_measured_in_their_measuring_font() {
        view->show({table({{cell("заголовок", "phead"), cell("форма"), cell("відмінок", "pcase")}})});
        // One call per cell, in reading order. The last column is measured too, although its width
        // has no part in the stops.
        QCOMPARE(measured_in.size(), std::size_t{3});
        // A heading is drawn bold but measured in the regular Japanese font.
        QCOMPARE(measured_in[0], fonts->jp_font);
        QCOMPARE(measured_in[1], fonts->body_font);
        QCOMPARE(measured_in[2], fonts->jp_font);
    }

    void single_column_has_no_stops_and_widths_ignore_the_last() {
        // There is one stop fewer than there are columns, since a stop marks where the next column
        // begins. One column or none therefore gives an empty list.
        QCOMPARE(tab_stops({55}), std::vector<qreal>{});
        QCOMPARE(tab_stops({}), std::vector<qreal>{});
        QCOMPARE(tab_stops({100, 80, 60}), (std::vector<qreal>{164, 284}));
    }

    void each_table_has_its_own_style() {
        widths = {{"a", 30}, {"bb", 50}};
        // The gap row is a block of its own, so the tables are blocks 0 and 2. With first columns
        // of 30 and 50 their stops are 24 + 30 + 40 = 94 and 24 + 50 + 40 = 114.
        view->show({table({{cell("a"), cell("x")}}), row("gap"), table({{cell("bb"), cell("x")}})});
        QCOMPARE(style_of(block(0).blockFormat()), QStringLiteral("ptab1"));
        QCOMPARE(stops_of(block(0)), std::vector<qreal>{94});
        QCOMPARE(style_of(block(2).blockFormat()), QStringLiteral("ptab2"));
        QCOMPARE(stops_of(block(2)), std::vector<qreal>{114});

        // The numbering starts again with each show(). The name "ptab1" now stands for another
        // table, so it must carry the new stop, 114, and not the 94 it had before.
        view->show({table({{cell("bb"), cell("x")}})});
        QCOMPARE(style_of(block(0).blockFormat()), QStringLiteral("ptab1"));
        QCOMPARE(stops_of(block(0)), std::vector<qreal>{114});
    }

    void columns_line_up_at_the_stops() {
        // With Qt's own measurements the second column starts at its stop,
        // counted from inside the view's 10-pixel padding.
        txt->show();
        QVERIFY(QTest::qWaitForWindowExposed(txt));
        // Built without a measuring function, this view measures with the fonts themselves. It
        // draws into the same widget as `view`, which stays idle during this test.
        auto real = std::make_unique<ResultView>(txt, *fonts);
        real->show({table({{cell("називний", "pcase"), cell("рука")}, {cell("знахідний", "pcase"), cell("руку")}})});
        qreal stop = stops_of(block(0)).at(0);
        // 24 + 40 is the stop a column of no width would get, so anything larger shows that real
        // text was measured.
        QVERIFY(stop > 24 + 40);
        for (int line : {0, 1}) {
            QTextBlock b = block(line);
            // Asking for the block's place lays it out.
            qreal left = doc()->documentLayout()->blockBoundingRect(b).x();
            QTRY_COMPARE(b.layout()->lineCount(), 1);
            int tab = b.text().indexOf(QLatin1Char('\t'));
            // cursorToX(tab + 1) is the place right behind the tab, where the second cell starts.
            // It counts within the block, so the block's own left edge is added before comparing.
            // Less than one pixel of difference is allowed for rounding.
            qreal x = left + b.layout()->lineAt(0).cursorToX(tab + 1);
            QVERIFY2(qAbs(x - (10 + stop)) < 1.0, qPrintable(QString::number(x)));
        }
    }

    void text_beyond_the_basic_plane() {
        // The literal is split before "b" because a hex escape takes in all hex digits that follow
        // it, and "b" is one. The four-byte character becomes a single U+FFFD and the letters
        // around it stay.
        QCOMPARE(bmp("a\xF0\x9F\x98\x80" "b"), std::string("a\xEF\xBF\xBD" "b"));
        QCOMPARE(bmp("\xEF\xBF\xBF"), std::string("\xEF\xBF\xBF"));           // U+FFFF stays
        // The first and the last code point beyond U+FFFF. Each gets its own replacement
        // character; neighbours are not merged into one.
        QCOMPARE(bmp("\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"), std::string("\xEF\xBF\xBD\xEF\xBF\xBD"));
        QCOMPARE(bmp("рука"), std::string("рука"));
        QCOMPARE(bmp(""), std::string());

        // Qt's view takes such characters as they are, in their style.
        view->show({row("ex", {{SpanKind::Uk, "\xF0\x9F\x98\x80"}})});
        QCOMPARE(doc()->toPlainText(), QString::fromUtf8("\xF0\x9F\x98\x80\n"));
        QCOMPARE(style_of(char_format_at(block(0))), QStringLiteral("uk"));
    }

    void put_appends_in_a_style() {
        // put() neither clears the document nor ends the line, so both letters stand in block 0,
        // each in the style named with it.
        view->put("а", "head");
        view->put("б", "ja");
        QCOMPARE(doc()->toPlainText(), QStringLiteral("аб"));
        QCOMPARE(style_of(char_format_at(block(0), 0)), QStringLiteral("head"));
        QCOMPARE(style_of(char_format_at(block(0), 1)), QStringLiteral("ja"));
    }

    void untranslated_text_is_marked_once() {
        view->show({row("def", {{SpanKind::Num, "1. "}, {SpanKind::Untranslated, "Нога"}})});
        QCOMPARE(block(0).text(), QStringLiteral("1. Нога（未翻訳）"));
        // "1. " takes offsets 0 to 2 and "Нога" 3 to 6, so offset 3 is in the word and offset 8 is
        // inside the added mark. The mark shares the style of the text it belongs to.
        QCOMPARE(style_of(char_format_at(block(0), 3)), QStringLiteral("untranslated"));
        QCOMPARE(style_of(char_format_at(block(0), 8)), QStringLiteral("untranslated"));
    }

    // WCAG 2 contrast of every style colour on the pages it is meant for.
    void colours_readable_on_light_and_dark_pages_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("page");
        QTest::newRow("white") << false << QColor(Qt::white);
        QTest::newRow("light grey") << false << QColor("#f4f4f4");
        QTest::newRow("dark grey") << true << QColor("#2d2d2d");
        QTest::newRow("black") << true << QColor(Qt::black);
    }

    void colours_readable_on_light_and_dark_pages() {
        QFETCH(bool, dark);
        QFETCH(QColor, page);
        // Each channel is made linear before it is weighted. White comes out as 1 and black as 0,
        // so their contrast is 1.05 / 0.05 = 21, the largest possible. The larger luminance is
        // divided by the smaller, so the order of the two colours does not matter.
        auto luminance = [](const QColor& c) {
            auto lin = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
        };
        auto contrast = [&](const QColor& a, const QColor& b) {
            qreal la = luminance(a), lb = luminance(b);
            return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
        };
        auto colours = span_colours(dark ? Theme::Dark : Theme::Light);
        // An empty map would pass the loop below without a single check.
        QVERIFY(colours.size() >= 10);
        for (const auto& [name, colour] : colours) {
            qreal ratio = contrast(colour, page);
            // 4.5 is the WCAG AA minimum for text of normal size. The message names style, colour
            // and page, since one data row covers all the colours of a theme.
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 %2 on %3: %4")
                                                   .arg(QString::fromStdString(name), colour.name(), page.name())
                                                   .arg(ratio)));
        }
    }

    void palette_chooses_the_colour_set() {
        QPalette dark_page = txt->palette();
        dark_page.setColor(QPalette::Base, QColor("#202020"));
        dark_page.setColor(QPalette::Text, QColor("#e0e0e0"));
        QVERIFY(theme_of(dark_page) == Theme::Dark);
        // QPalette works out its other colours from the one button colour given, and a light one
        // gives dark text on a light page.
        QVERIFY(theme_of(QPalette(QColor("#efefef"))) == Theme::Light);

        view->show({row("def", {{SpanKind::Ja, "手"}})});
        // This is the light set's green, so the widget has to start with a light palette.
        QCOMPARE(char_format_at(block(0)).foreground().color(), QColor("#0b6b3a"));
        txt->setPalette(dark_page);
        // No show() runs between the two checks: the text already on the page has to change its
        // colour set through the new palette and this call.
        view->refresh_fonts();
        QCOMPARE(char_format_at(block(0)).foreground().color(), QColor("#74d39c"));
    }

    void linked_spans_become_links() {
        // [text→anchor] for a link; notes merge into one piece of plain text.
        const std::pair<std::vector<Span>, const char*> cases[] = {
            {ref_parts("див. відбирати"), "→参照: [відбирати→відбирати]"},
            {ref_parts("пор. рука."), "→比較: [рука→рука]."},
            {ref_parts("див. відбирати, брати"), "→参照: [відбирати→відбирати], [брати→брати]"},
            {{{SpanKind::Note, "— значення"}}, "— значення"},
            // The link is the span's, whatever its text says.
            {{{SpanKind::Note, "див. тут", "рука́"}, {SpanKind::Note, " →参照: ліс"}}, "[див. тут→рука́] →参照: ліс"},
        };
        // Traced for "пор. рука.": ref_parts() gives the plain "→比較: ", the link "рука" and a
        // plain full stop, which the loop below writes as "→比較: [рука→рука].".
        for (const auto& [spans, drawn] : cases) {
            view->show({row("xref", spans)});
            QString out;
            // Qt keeps neighbouring characters of equal format in one fragment, and the anchor is
            // part of the format. A fragment is therefore either a link as a whole or no link at
            // all.
            for (auto it = block(0).begin(); !it.atEnd(); ++it) {
                QTextCharFormat f = it.fragment().charFormat();
                QString text = it.fragment().text();
                out += f.isAnchor() ? QStringLiteral("[%1→%2]").arg(text, f.anchorHref()) : text;
                if (f.isAnchor()) {
                    QVERIFY(f.fontUnderline());
                    // A link takes its colour from the palette and not from the span colours, so
                    // it goes with the page like the default text.
                    QCOMPARE(f.foreground().color(), txt->palette().color(QPalette::Link));
                    QCOMPARE(style_of(f), QStringLiteral("link"));
                }
            }
            QCOMPARE(out, QString::fromUtf8(drawn));
        }
    }

    void links_whatever_the_words_before_them() {
        // Every kind of link in one article, drawn with the usual words and with others.
        Article a;
        a.head = "РУКА́";
        for (auto [kind, text, num] : {std::tuple{ItemKind::Def, "Те саме, що прокла́сти 3, 5.", ""},
                                      std::tuple{ItemKind::Sub, "брати участь див. участь", ""},
                                      std::tuple{ItemKind::Xref, "пор. нога, рука́ 2.", "2."}}) {
            Item item;
            item.kind = kind;
            item.text = text;
            item.num = num;
            a.items.push_back(item);
        }
        // The page's own link for "участь" leads to the whole phrase, so the target can differ
        // from the word that was clicked.
        const WordLinks page_links = {{"участь", "брати участь"}};
        // Texts come back unchanged, so the Ukrainian words can be searched for in the drawn
        // document.
        EchoTranslator same;
        // Once with the default words and once with others. The expected targets are the same both
        // times, so a link recognised by the wording before it would be lost in the second round.
        for (const LinkWords& words : {LinkWords{}, LinkWords{.see = "SEE ", .compare = "CF ", .same_as = "= "}}) {
            view->show(build_view({a}, same, {.link_words = words}));
            QStringList followed;
            for (QTextBlock b = doc()->begin(); b.isValid(); b = b.next()) {
                for (auto it = b.begin(); !it.atEnd(); ++it) {
                    const QString href = it.fragment().charFormat().anchorHref();
                    if (href.isEmpty()) continue;
                    followed << QString::fromStdString(follow_target(page_links, href.toStdString()));
                }
            }
            // Four links in document order. "прокла́сти 3, 5" is one link, whose target has
            // neither stress mark nor numbers; "участь" goes through page_links; "нога, рука́ 2."
            // gives two. The numbers stay in the visible text, as the checks below show.
            QCOMPARE(followed, (QStringList{"прокласти", "брати участь", "нога", "рука"}));
            // The words were the ones given.
            const QString shown = doc()->toPlainText();
            QVERIFY(shown.contains(QString::fromStdString(words.same_as + "прокла́сти 3, 5")));
            QVERIFY(shown.contains(QString::fromStdString(words.see + "участь")));
            QVERIFY(shown.contains(QString::fromStdString(words.compare + "нога, рука́ 2.")));
        }
    }

    void rendering_scrolls_to_the_top() {
        txt->show();
        std::vector<ViewRow> rows;
        // 200 rows are far taller than the 400 pixels of the widget, so there is something to
        // scroll. The bar gets its range from the layout, which is why the check below waits for
        // it.
        for (int i = 0; i < 200; ++i) rows.push_back(row("def", {{SpanKind::Ja, "行 " + std::to_string(i)}}));
        view->show(rows);
        QScrollBar* bar = txt->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        // The same rows again: the height does not change, so the old position would still be
        // valid, and the bar is at 0 just because show() puts it there.
        view->show(rows);
        QCOMPARE(bar->value(), 0);
    }

    void resized_fonts_reach_the_text() {
        view->show({row("head", {{SpanKind::Head, "ЛІС"}}), row("src", {{SpanKind::Src, "джерело"}})});
        fonts->set_size(30);
        view->refresh_fonts();
        // The distances from the base size stay as they were: 30 + 4 for the head and 30 - 3 for
        // the source.
        QCOMPARE(char_format_at(block(0)).font().pointSize(), 34);
        QCOMPARE(char_format_at(block(1)).font().pointSize(), 27);
        QCOMPARE(style_of(char_format_at(block(1))), QStringLiteral("src"));
    }
};

// A class with Q_OBJECT inside a .cpp file needs the generated .moc included after it; without
// that its meta-object and slots are missing when linking.
TARVEL_UI_TEST(RenderTest, "render")
#include "render_test.moc"
