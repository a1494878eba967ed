#pragma once
// A paragraph as a flat list of plain, bold and italic runs.
#include <string>

#include "parse/html.h"
#include "parse/types.h"

namespace tarvel {

// ASCII digit to superscript digit; every other character maps to itself.
char32_t SUP(char32_t c);

// The element's text with superscripts and stress spans rendered and
// whitespace collapsed. Converts the markup inside `tag` in the document.
std::string tag_text(html::Document& doc, html::Node* tag);

// The paragraph's tokens (possibly none). Changes the document through tag_text.
Tokens tokens_of(html::Document& doc, html::Node* p);

}  // namespace tarvel
