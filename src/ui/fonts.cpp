/*
 * Builds the fonts of the result text and installs those of the interface, both scaled from one
 * text size n. Families, weights and slants are fixed when TextFonts is constructed; later size
 * changes go through set_size() and touch point sizes only. The interface fonts are an array that
 * the caller keeps: current_ui_fonts() reads it from the application, and apply_ui_fonts() resizes
 * it in place and installs it.
 */
#include "ui/fonts.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>

namespace tarvel {

FontFamilies platform_families() {
#if defined(Q_OS_WIN)
    return {QStringLiteral("Segoe UI"), QStringLiteral("Yu Gothic UI")};
#elif defined(Q_OS_MACOS)
    return {QStringLiteral("Helvetica Neue"), QStringLiteral("Hiragino Sans")};
#else
    // Only families that put the combining stress mark over its vowel:
    // DejaVu Sans Book lifts it into the line above.
    return {QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans CJK JP"),
            {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Serif")}};
#endif
}

namespace {

enum class Weight { Regular, Bold };
enum class Slant { Upright, Italic };

// Qt tries the families in list order, so `family` comes first. No size is set here; the TextFonts
// constructor does that through set_size().
QFont make_font(const QString& family, const QStringList& fallbacks, Weight weight, Slant slant) {
    QFont f;
    f.setFamilies(QStringList{family} + fallbacks);
    f.setBold(weight == Weight::Bold);
    f.setItalic(slant == Slant::Italic);
    return f;
}

}  // namespace

TextFonts::TextFonts(const FontFamilies& families, int n)
    : body_font(make_font(families.font, families.font_fallbacks, Weight::Regular, Slant::Upright)),
      uk_bold(make_font(families.font, families.font_fallbacks, Weight::Bold, Slant::Upright)),
      num_font(make_font(families.font, families.font_fallbacks, Weight::Regular, Slant::Italic)),
      head_font(make_font(families.font, families.font_fallbacks, Weight::Bold, Slant::Upright)),
      jp_font(make_font(families.jp_font, {}, Weight::Regular, Slant::Upright)),
      small_font(make_font(families.font, families.font_fallbacks, Weight::Regular, Slant::Upright)),
      jp_bold(make_font(families.jp_font, {}, Weight::Bold, Slant::Upright)),
      entry_font(make_font(families.font, families.font_fallbacks, Weight::Regular, Slant::Upright)) {
    set_size(n);
}

void TextFonts::set_size(int n) {
    // These six take n itself. With n = 18 the headword font below gets 22 and the small one 15.
    for (QFont* f : {&body_font, &uk_bold, &num_font, &jp_font, &jp_bold, &entry_font}) {
        f->setPointSize(n);
    }
    head_font.setPointSize(head_size(n));
    small_font.setPointSize(small_size(n));
}

int head_size(int n) { return n + 4; }

// The floor holds up to n = 12: sizes 10, 11 and 12 all give 9, and 13 gives 10.
int small_size(int n) { return std::max(9, n - 3); }

// Counts in whole tenths, so that a half is met exactly: 18 gives 126 tenths, hence 13; 15 gives
// 105, a half that stays at the even 10; 25 gives 175, which goes up from 17 to 18.
int ui_font_size(int n) {
    int tenths = n * 7;
    int whole = tenths / 10;
    int rest = tenths % 10;
    // Division truncates toward zero, so a negative n leaves a negative rest; this turns it into
    // rounding down with a rest of 0 to 9.
    if (rest < 0) {
        rest += 10;
        whole -= 1;
    }
    if (rest > 5 || (rest == 5 && whole % 2 != 0)) whole += 1;
    return std::max(10, whole);
}

std::array<QFont, 4> current_ui_fonts() {
    std::array<QFont, 4> fonts;
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        // The null entry, the first, stands for the default font.
        fonts[i] = UI_FONT_CLASSES[i] ? QApplication::font(UI_FONT_CLASSES[i]) : QApplication::font();
    }
    return fonts;
}

void apply_ui_fonts(std::array<QFont, 4>& ui_fonts, int n) {
    int size = ui_font_size(n);
    for (QFont& f : ui_fonts) f.setPointSize(size);
    // The default font first: setting it drops every per-class font.
    QApplication::setFont(ui_fonts[0]);
    for (std::size_t i = 1; i < ui_fonts.size(); ++i) QApplication::setFont(ui_fonts[i], UI_FONT_CLASSES[i]);
    // Like the loop above, these have to follow the default font's installation, which would drop
    // them.
    QApplication::setFont(ui_fonts[0], "QComboBox");
    QApplication::setFont(ui_fonts[0], "QComboBoxListView");
    // Qt tells existing widgets of the change only once its event loop
    // runs; the first call comes before that.
    for (QWidget* w : QApplication::allWidgets()) {
        QEvent change(QEvent::ApplicationFontChange);
        // sendEvent() delivers before it returns, so the event can live on the stack.
        QApplication::sendEvent(w, &change);
    }
}

}  // namespace tarvel
