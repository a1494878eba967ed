#pragma once
// Display rows as text: plain (what the window's view holds, tables with
// tabs between cells) or styled for a terminal (colours of the window's
// styles, indented rows, tables aligned by display width).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "view/rows.h"

namespace tarvel::cli {

// Terminal columns: wide and full-width characters take two, combining
// marks and other zero-width characters none.
std::size_t display_width(std::string_view utf8);

std::string plain_text(const std::vector<ViewRow>& rows);
std::string styled_text(const std::vector<ViewRow>& rows);

}  // namespace tarvel::cli
