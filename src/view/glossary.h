#pragma once
// Japanese renderings of the dictionary's usage labels and grammar terms.
// Fixed tables: a label or term they lack is shown as it is, and nothing
// here is ever sent to a translation engine.
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarvel {

using Glossary = std::unordered_map<std::string, std::string>;

// Keys are lower case and matched whole.
extern const Glossary LABEL_JA;      // usage-label abbreviations
extern const Glossary LABEL_PHRASE;  // whole label phrases, tried first
extern const Glossary STAR_JA;       // starred remarks standing for a definition
extern const Glossary GRAM_JA;       // grammar terms and table headers

// One label as found on the page, possibly several joined by commas.
std::string label_ja(std::string_view label);
// Whether a label names only the words a sense governs: question words
// ("кого", "чого-небудь") with prepositions, "і", "або", dashes, commas
// and parentheses ("з чим", "на кого — на що"). Such a label is shown as
// written, never rendered or translated.
bool is_government_label(std::string_view label);
// A grammar term, or the term cleaned up when the glossary lacks it.
std::string gram_ja(std::string_view text);

}  // namespace tarvel
