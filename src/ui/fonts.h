#pragma once
// The window's text fonts and interface fonts, and their sizes for a given
// text size.
#include <QFont>
#include <QString>
#include <QStringList>
#include <array>

namespace tarvel {

inline constexpr int MIN_SIZE = 10;
inline constexpr int MAX_SIZE = 40;
inline constexpr int DEFAULT_SIZE = 18;

// The family for Ukrainian text (`font`) and for Japanese text (`jp_font`)
// on this platform; Ukrainian text falls back on `font_fallbacks` in
// order where `font` is missing.
struct FontFamilies {
    QString font;
    QString jp_font;
    QStringList font_fallbacks;
};
FontFamilies platform_families();

// The eight fonts of the result view and the word entry. They live in one
// place; whatever is drawn in them is updated from here when the size
// changes.
struct TextFonts {
    QFont body_font;
    QFont uk_bold;
    QFont num_font;
    QFont head_font;
    QFont jp_font;
    QFont small_font;
    QFont jp_bold;
    QFont entry_font;

    TextFonts(const FontFamilies& families, int n);
    void set_size(int n);
};

int head_size(int n);
int small_size(int n);
// n × 7 / 10 with a half going to the even neighbour, at least 10.
int ui_font_size(int n);

// Set on a window that sizes its text itself (the look-up popup): Control
// with the wheel over it is its own, not the main window's.
inline constexpr char OWN_TEXT_SIZE_PROPERTY[] = "tarvel_own_text_size";

// The toolkit's four standard interface fonts: the default font and those
// of text entries, menus and headings (Qt widget classes below).
inline constexpr std::array<const char*, 4> UI_FONT_CLASSES = {nullptr, "QLineEdit", "QMenu",
                                                               "QHeaderView"};
std::array<QFont, 4> current_ui_fonts();
// Resizes the four fonts to ui_font_size(n) and installs them; combo boxes
// and their drop-down lists follow the default one.
void apply_ui_fonts(std::array<QFont, 4>& ui_fonts, int n);

}  // namespace tarvel
