#pragma once
// Turning one paragraph's tokens into senses, examples, sub-headings and
// cross references.
#include <vector>

#include "parse/types.h"

namespace tarvel {

std::vector<Item> parse_tokens(const Tokens& toks);

}  // namespace tarvel
