#pragma once
// Splitting an article's headword and grammar zone off its first paragraph.
#include <string>
#include <vector>

#include "parse/types.h"

namespace tarvel {

struct Header {
    std::string head;              // the first token's text, unchanged
    std::string gram;              // the grammar parts' texts concatenated
    std::vector<GramPart> parts;   // the grammar zone in pieces
    Tokens rest;                   // the tokens from where the scan stopped
};

// `toks` is non-empty and its first token is bold.
Header take_header(const Tokens& toks);

}  // namespace tarvel
