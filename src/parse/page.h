#pragma once
// A whole dictionary page to its articles and word-form tables.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parse/html.h"
#include "parse/types.h"

namespace tarvel {

std::vector<Article> parse_page(std::string_view page_html, std::optional<std::string_view> word);
// One container's articles: a source line ends the article before it, and
// a paragraph opening with a headword in capitals after it starts the next.
std::vector<Article> parse_articles(html::Document& doc, html::Node* art);
std::vector<Paradigm> parse_paradigms(std::string_view page_html);
// The same tables, read from an already built tree that has not been changed.
std::vector<Paradigm> parse_paradigms(html::Document& doc);

// The site's word links (`a.art_link` and any link to `index.php?swrd=`),
// read from a tree that has not been changed.
WordLinks parse_links(html::Document& doc);
WordLinks parse_links(std::string_view page_html);

// The search target of a word link's address: the `swrd` value decoded as
// the site's PHP decodes it ("%XX" escapes, "+" a space), made valid
// UTF-8; empty when the address has none.
std::string link_target(std::string_view href);

// Articles, tables and word links of one page from a single HTML parse.
// `paradigms` and `links` are read first, from the untouched tree; a
// failure in the tables leaves them empty.
struct PageResult {
    std::vector<Article> articles;
    std::vector<Paradigm> paradigms;
    WordLinks links;
    // The page says the site has no such word ("Слово "…" відсутнє в
    // базі!", or in the older layout "Слова «…» у словнику не знайдено"),
    // as its answer for an unknown word does.
    bool word_absent = false;
    // The words such a page offers instead, in its order.
    std::vector<std::string> suggestions;
    // The page holds the site's article block, whether or not an article
    // could be read from it.
    bool article_block = false;
};
PageResult read_page(std::string_view page_html, std::optional<std::string_view> word);

}  // namespace tarvel
