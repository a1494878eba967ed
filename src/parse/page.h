#pragma once
// A whole dictionary page to its articles and word-form tables.
#include <optional>
#include <string_view>
#include <vector>

#include "parse/html.h"
#include "parse/types.h"

namespace tarvel {

std::vector<Article> parse_page(std::string_view page_html, std::optional<std::string_view> word);
Article parse_article(html::Document& doc, html::Node* art);
std::vector<Paradigm> parse_paradigms(std::string_view page_html);
// The same tables, read from an already built tree that has not been changed.
std::vector<Paradigm> parse_paradigms(html::Document& doc);

// Articles and tables of one page from a single HTML parse. `paradigms` is
// read first, from the untouched tree; a failure there leaves it empty.
struct PageResult {
    std::vector<Article> articles;
    std::vector<Paradigm> paradigms;
};
PageResult read_page(std::string_view page_html, std::optional<std::string_view> word);

}  // namespace tarvel
