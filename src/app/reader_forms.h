#pragma once
// What a kept page tells the reader of whole texts: every word form of its
// word-form tables and every headword, each with its dictionary form and its
// stressed spelling, and the first sense of each article as it is sent for
// translation. The library keeps it beside the page, so that a text's words
// are resolved by an indexed query, never by reading the pages again.
#include <string>
#include <string_view>
#include <vector>

#include "parse/types.h"

namespace tarvel {

struct PageForm {
    std::string form;      // lookup_key of the form: no stress, lower case, one apostrophe
    std::string lemma;     // headword_key of its dictionary form
    std::string stressed;  // the form in lower case with its stress mark; empty when the page gives none
    bool operator==(const PageForm&) const = default;
};

struct PageSense {
    std::string lemma;  // headword_key of the article's headword
    std::string mt;     // its first sense, as sent for translation
    bool operator==(const PageSense&) const = default;
};

struct PageKnowledge {
    std::vector<PageForm> forms;    // without repeats, in page order
    std::vector<PageSense> senses;  // the first article of a headword only
};

// Reads the page kept for `word`. A page without articles or tables gives nothing.
PageKnowledge page_knowledge(std::string_view html, std::string_view word);
// The same from a page already read, as a search has it.
PageKnowledge page_knowledge(const std::vector<Article>& articles, const std::vector<Paradigm>& tables);

// A headword or a table's word in lower case, stress marks kept, a
// homonym's number gone; empty when it holds no stress mark.
std::string stressed_spelling(std::string_view word);

}  // namespace tarvel
