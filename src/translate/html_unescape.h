#pragma once
#include <string>
#include <string_view>

namespace tarvel {

// Decodes HTML character references the way an HTML parser decodes text
// content: named references (longest match; the legacy names also without
// their semicolon), decimal and hexadecimal numeric references with the
// HTML5 replacements for NUL, C1 controls, surrogates and values beyond
// U+10FFFF. Anything that is not a reference stays as it is.
std::string html_unescape(std::string_view text);

}  // namespace tarvel
