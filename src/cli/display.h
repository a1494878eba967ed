#pragma once
// Display rows as text: plain (what the window's view holds, tables with
// tabs between cells) or laid out (indented rows, tables aligned by display
// width), with the colours of the window's styles on a terminal.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "view/rows.h"

namespace tarvel::cli {

// Terminal columns: wide and full-width characters take two, combining
// marks and other zero-width characters none.
std::size_t display_width(std::string_view utf8);

// The view's text: rows as they read, table cells separated by tabs.
std::string plain_text(const std::vector<ViewRow>& rows);

// Indented rows and tables aligned by display width, in the window's
// colours (words to follow underlined) unless `colour` is false.
enum class Colour { On, Off };
std::string styled_text(const std::vector<ViewRow>& rows, Colour colour = Colour::On);

}  // namespace tarvel::cli
