// Stress marks (U+0301) as shaped in the view's fonts: each lies over its
// own vowel, just above it, never in the line above.
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QtTest>

#include "suite.h"
#include <vector>

#include "ui/fonts.h"

using namespace tarvel;

namespace {

struct Glyph {
    QRawFont font;
    quint32 index;
    QRectF ink;  // relative to the baseline
};

// Every glyph of the laid-out text in order, with its ink box.
std::vector<Glyph> glyphs_of(QTextLayout& layout) {
    std::vector<Glyph> out;
    qreal ascent = layout.lineAt(0).ascent();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        QRawFont raw = run.rawFont();
        QList<quint32> indexes = run.glyphIndexes();
        QList<QPointF> at = run.positions();
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            out.push_back({raw, indexes[i], raw.boundingRect(indexes[i]).translated(at[i]).translated(0, -ascent)});
        }
    }
    return out;
}

bool is_glyph_of(const Glyph& g, QChar c) {
    QList<quint32> mine = g.font.glyphIndexesForString(QString(c));
    return !mine.isEmpty() && mine.first() == g.index;
}

}  // namespace

class StressTest : public QObject {
    Q_OBJECT

private slots:
    void accents_sit_on_their_vowels_data() {
        QTest::addColumn<QString>("style");
        for (const char* style : {"body", "bold", "italic", "head", "small", "entry"}) {
            QTest::newRow(style) << QString::fromLatin1(style);
        }
    }

    void accents_sit_on_their_vowels() {
        QFETCH(QString, style);
        const QString words[] = {QStringLiteral("доло\u0301ня"), QStringLiteral("ки\u0301дати"),
                                 QStringLiteral("до\u0301брий"), QStringLiteral("гі\u0301дний"),
                                 QStringLiteral("Ю\u0301ЛЯ"), QStringLiteral("ма\u0301ти є\u0301")};
        for (int n = MIN_SIZE; n <= MAX_SIZE; ++n) {
            TextFonts fonts(platform_families(), n);
            const QFont& font = style == "body"     ? fonts.body_font
                                : style == "bold"   ? fonts.uk_bold
                                : style == "italic" ? fonts.num_font
                                : style == "head"   ? fonts.head_font
                                : style == "small"  ? fonts.small_font
                                                    : fonts.entry_font;
            for (const QString& word : words) {
                QTextLayout layout(word, font);
                layout.beginLayout();
                QTextLine line = layout.createLine();
                layout.endLayout();
                QVERIFY(line.isValid());
                std::vector<Glyph> glyphs = glyphs_of(layout);
                // Each accent glyph comes after the glyph of its vowel (a
                // soft-dotted і takes a dotless form under its accent).
                int accents = 0;
                for (std::size_t k = 0; k < glyphs.size(); ++k) {
                    if (!is_glyph_of(glyphs[k], QChar(0x301))) continue;
                    ++accents;
                    QVERIFY2(k > 0 && !is_glyph_of(glyphs[k - 1], QChar(0x301)), qPrintable(word));
                    QRectF vowel = glyphs[k - 1].ink;
                    QRectF accent = glyphs[k].ink;
                    QString where = QStringLiteral("%1 at %2: vowel %3,%4 %5x%6, accent %7,%8 %9x%10")
                                        .arg(word).arg(n)
                                        .arg(vowel.x()).arg(vowel.y()).arg(vowel.width()).arg(vowel.height())
                                        .arg(accent.x()).arg(accent.y()).arg(accent.width()).arg(accent.height());
                    QVERIFY2(!accent.isEmpty(), qPrintable(where));
                    // Horizontally within the vowel's box (boxes are whole
                    // pixels: a pixel's slack each side; an italic accent
                    // leans on to the right as its letter does).
                    qreal centre = accent.center().x();
                    qreal lean = font.italic() ? 0.2 * vowel.height() : 0.0;
                    QVERIFY2(centre >= vowel.left() - 1 && centre <= vowel.right() + 1 + lean, qPrintable(where));
                    // Above the vowel, touching at most its top quarter...
                    QVERIFY2(accent.bottom() <= vowel.top() + vowel.height() * 0.25, qPrintable(where));
                    // ...close to it, and within its own line.
                    QVERIFY2(vowel.top() - accent.bottom() <= vowel.height() * 0.5, qPrintable(where));
                    QVERIFY2(accent.top() >= -line.ascent() - line.leading(), qPrintable(where));
                }
                QCOMPARE(accents, int(word.count(QChar(0x301))));
            }
        }
    }
};

TARVEL_UI_TEST(StressTest, "stress")
#include "stress_test.moc"
