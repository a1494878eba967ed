#pragma once
// The HTML5 character reference tables (generated; see gen_html_entities.py).
#include <span>
#include <string_view>

namespace tarvel::detail {

struct NamedRef {
    std::string_view name;   // with its ";" where the name has one
    std::string_view value;  // UTF-8, one or two characters
};

// A numeric reference whose code point HTML5 replaces by another.
struct NumericFix {
    char32_t code;
    char32_t replacement;
};

// Every named reference, sorted by name (byte order). Names without ";" are
// the legacy ones that also match without the semicolon.
std::span<const NamedRef> named_refs();
// Sorted by code.
std::span<const NumericFix> numeric_fixes();

}  // namespace tarvel::detail
