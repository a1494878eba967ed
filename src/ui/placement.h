#pragma once
// Where the look-up popup goes: next to the pointer, wholly on the
// pointer's screen, never over the word it was opened on when there is
// room beside it.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

#include "app/settings.h"

namespace tarvel {

// The popup's top-left corner lies this far right of and below the pointer.
inline constexpr QPoint POPUP_OFFSET{12, 16};
inline constexpr QSize MIN_POPUP_SIZE{300, 200};

// A screen as the placement sees it: all of it, and the part that windows
// may take (without panels and docks).
struct ScreenArea {
    QRect geometry;
    QRect available;
};

// The screens of the desktop, from Qt.
std::vector<ScreenArea> screen_areas();

// The popup's size as stored, at least MIN_POPUP_SIZE.
QSize popup_size(const PopupSize& stored);

// The popup's place for the pointer at `pointer`: 12 px right of and 16 px
// below it, flipped to the pointer's left and/or above it where it would
// cross the available area of the pointer's screen (the screen that holds
// the pointer, else the nearest), and kept inside that area. A popup larger
// than the area is made as large as the area. No screens: where asked.
QRect popup_geometry(QPoint pointer, QSize size, const std::vector<ScreenArea>& screens);

// In the middle of `available` (where the desktop does not let a program
// place its windows), as large as fits.
QRect centred_geometry(QSize size, const QRect& available);

// Whether the desktop places windows itself and tells no program where the
// pointer is (Wayland).
bool desktop_places_windows();

}  // namespace tarvel
