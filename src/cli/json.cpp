/*
 * Converts parsed pages and view rows into ordered JSON for printing. Small builders nest: a page
 * holds articles and paradigms, an article holds its items, and both articles and Head2 items
 * share the builder for grammar parts. Keys come out in the order they are assigned, so moving an
 * assignment changes the printed output. The builders only read their input and keep nothing
 * between calls.
 */
#include "cli/json.h"

#include <string>

namespace tarvel::cli {

namespace {

Json parts_json(const std::vector<GramPart>& parts) {
    // Starting from an explicit array makes an empty list print as []; a default Json would print
    // as null.
    Json out = Json::array();
    // A brace list made up of pairs that each start with a string becomes an object, here {"kind":
    // ..., "text": ...}, and not an array of arrays.
    for (const GramPart& p : parts) out.push_back(Json{{"kind", std::string(to_string(p.kind))}, {"text", p.text}});
    return out;
}

Json item_json(const Item& item) {
    Json j;
    j["kind"] = std::string(to_string(item.kind));
    // The keys depend on the kind, so a consumer has to look at "kind" first: "num" exists for Def
    // and Xref only, "cite" for Ex only.
    switch (item.kind) {
    case ItemKind::Def:
        j["num"] = item.num;
        j["slash"] = item.slash;
        j["labels"] = item.labels;
        // Only a sense about a word form has these, so other senses read as before.
        if (!item.form.empty()) {
            j["form"] = item.form;
            j["form_labels"] = item.form_labels;
        }
        j["text"] = item.text;
        break;
    case ItemKind::Ex:
        j["text"] = item.text;
        j["cite"] = item.cite;
        break;
    case ItemKind::Sub:
        j["text"] = item.text;
        break;
    case ItemKind::Xref:
        j["text"] = item.text;
        j["num"] = item.num;
        break;
    case ItemKind::Head2:
        j["text"] = item.text;
        j["gram"] = item.gram;
        j["parts"] = parts_json(item.parts);
        break;
    }
    return j;
}

}  // namespace

Json article_json(const Article& article) {
    Json items = Json::array();
    for (const Item& item : article.items) items.push_back(item_json(item));
    // A default Json is null and turns into an object at the first keyed assignment.
    Json j;
    j["head"] = article.head;
    j["gram"] = article.gram;
    j["gram_parts"] = parts_json(article.gram_parts);
    j["items"] = std::move(items);
    j["source"] = article.source;
    return j;
}

Json paradigm_json(const Paradigm& paradigm) {
    Json rows = Json::array();
    for (const auto& row : paradigm.rows) rows.push_back(row);
    Json j;
    j["summary"] = paradigm.summary;
    j["rows"] = std::move(rows);
    return j;
}

Json page_json(const std::vector<Article>& articles, const std::vector<Paradigm>& paradigms) {
    Json a = Json::array();
    for (const Article& article : articles) a.push_back(article_json(article));
    Json p = Json::array();
    for (const Paradigm& paradigm : paradigms) p.push_back(paradigm_json(paradigm));
    Json j;
    j["articles"] = std::move(a);
    j["paradigms"] = std::move(p);
    return j;
}

// Extends the two-list overload, so "links" comes after "articles" and "paradigms" and changes
// there show up here too.
Json page_json(const PageResult& page) {
    Json j = page_json(page.articles, page.paradigms);
    Json links = Json::object();
    // The link text is the key, so if two links shared a text, the later target would replace the
    // earlier. Without links the member is {} rather than missing.
    for (const auto& [text, target] : page.links) links[text] = target;
    j["links"] = std::move(links);
    return j;
}

Json rows_json(const std::vector<ViewRow>& rows) {
    Json out = Json::array();
    for (const ViewRow& row : rows) {
        Json j;
        j["kind"] = to_string(row.kind);
        // A table row gets "lines" and no "spans", any other row the reverse, so exactly one of
        // the two is present even when it is empty.
        if (row.kind == RowKind::PTable) {
            Json lines = Json::array();
            for (const auto& line : row.lines) {
                Json cells = Json::array();
                for (const TableCell& c : line) {
                    cells.push_back(Json{{"text", c.text}, {"kind", to_string(c.kind)}, {"raw", c.raw}});
                }
                lines.push_back(std::move(cells));
            }
            j["lines"] = std::move(lines);
        } else {
            Json spans = Json::array();
            for (const Span& s : row.spans) {
                Json span{{"kind", to_string(s.kind)}, {"text", s.text}};
                // Only a span that links to a word has one, so other spans read as before.
                if (!s.link.empty()) span["link"] = s.link;
                spans.push_back(std::move(span));
            }
            j["spans"] = std::move(spans);
        }
        out.push_back(std::move(j));
    }
    return out;
}

}  // namespace tarvel::cli
