#pragma once
// The JSON shapes the command-line tool prints.
#include <nlohmann/json.hpp>
#include <vector>

#include "parse/page.h"
#include "parse/types.h"
#include "view/rows.h"

namespace tarvel::cli {

using Json = nlohmann::ordered_json;

Json article_json(const Article& article);
Json paradigm_json(const Paradigm& paradigm);
// {"articles": [...], "paradigms": [...]}
Json page_json(const std::vector<Article>& articles, const std::vector<Paradigm>& paradigms);
// {"articles": [...], "paradigms": [...], "links": {text: target, ...}}
Json page_json(const PageResult& page);
// [{"kind", "spans": [{"kind", "text"}...]}...], a span that links to a word with "link" as well, a ptable
// row as {"kind", "lines": [[{"text", "kind", "raw"}...]...]}
Json rows_json(const std::vector<ViewRow>& rows);

}  // namespace tarvel::cli
