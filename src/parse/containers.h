#pragma once
// Finding the elements of a page that hold the dictionary articles.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parse/html.h"

namespace tarvel {

// Strips page furniture from the document, then returns the article
// containers in the order described for selection. An absent or empty word
// turns headword matching off.
std::vector<html::Node*> find_containers(html::Document& doc, std::optional<std::string_view> word);

// Whether the page holds the site's article block: its explanatory
// dictionary's section (class `toggle-sum`) or an `article.word__description`,
// whatever is in it. Read before find_containers changes the tree.
bool has_article_block(html::Node* root);

namespace detail {
bool is_head_p(const html::Node* p);
std::string norm_key(std::string_view t);
bool head_matches(html::Node* p, std::optional<std::string_view> word);
}  // namespace detail

}  // namespace tarvel
