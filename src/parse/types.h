#pragma once
// The records that article parsing produces. Plain values; nothing refers
// back to the page or its tree.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel {

enum class TokenKind { Plain, Bold, Italic };
std::string_view to_string(TokenKind k);  // "t", "s", "i"

// One run of a paragraph.
struct Token {
    TokenKind kind = TokenKind::Plain;
    std::string text;
    bool operator==(const Token&) const = default;
};
using Tokens = std::vector<Token>;

enum class GramKind { Gram, Label, Head };
std::string_view to_string(GramKind k);  // "gram", "label", "head"

// One piece of the grammar zone after a headword.
struct GramPart {
    GramKind kind = GramKind::Gram;
    std::string text;
    bool operator==(const GramPart&) const = default;
};

enum class ItemKind { Def, Ex, Sub, Xref, Head2 };
std::string_view to_string(ItemKind k);  // "def", "ex", "sub", "xref", "head2"

// One entry of an article. Which fields are used depends on the kind:
// def: num, slash, labels, form, form_labels, text; ex: text, cite; sub:
// text; xref: text, num; head2: text, gram, parts.
struct Item {
    ItemKind kind = ItemKind::Def;
    std::string num;
    bool slash = false;
    std::vector<std::string> labels;
    // A word form that the sense is about ("до́бре, рого"), with its own
    // labels; grammar, not definition text.
    std::string form;
    std::vector<std::string> form_labels;
    std::string text;
    std::string cite;
    std::string gram;
    std::vector<GramPart> parts;
    bool operator==(const Item&) const = default;
};

struct Article {
    std::string head;
    std::string gram;
    std::vector<GramPart> gram_parts;
    std::vector<Item> items;
    std::string source;
    bool operator==(const Article&) const = default;
};

// One word-form table of a page.
struct Paradigm {
    std::string summary;
    std::vector<std::vector<std::string>> rows;
    bool operator==(const Paradigm&) const = default;
};

// The page's word links: each link's text (stress marks left out,
// whitespace collapsed) to the word the link searches. The first target
// met wins for a text that occurs again.
using WordLinks = std::map<std::string, std::string>;

}  // namespace tarvel
