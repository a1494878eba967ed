#pragma once
// The page's word-form tables as display rows, shown after the articles.
#include <vector>

#include "parse/types.h"
#include "view/rows.h"

namespace tarvel {

// Empty when the page has no tables.
std::vector<ViewRow> paradigm_rows(const std::vector<Paradigm>& paradigms);

}  // namespace tarvel
