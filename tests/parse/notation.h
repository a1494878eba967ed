#pragma once
// One-line notation for parsed items, so that a table case can state what it
// expects as a single string.
#include <string>
#include <vector>

#include "parse/types.h"

namespace tarvel::testing {

// A run's kind from its letter in the notation: t plain, s bold, i italic.
inline TokenKind token_kind(char letter) {
    switch (letter) {
    case 's': return TokenKind::Bold;
    case 'i': return TokenKind::Italic;
    default: return TokenKind::Plain;
    }
}

// Grammar parts run together as kind[text].
inline std::string show(const std::vector<GramPart>& parts) {
    std::string out;
    for (const GramPart& p : parts) out += std::string(to_string(p.kind)) + "[" + p.text + "]";
    return out;
}

// Items in one line: def(num|labels|text), def(num|labels|form{form
// labels}|text) for a sense about a word form, def//(...) when the slash
// flag is set, ex(text|cite), sub(text), xref(text|num),
// head2(text{parts}); " ¶ " between items.
inline std::string show(const std::vector<Item>& items) {
    std::string out;
    for (const Item& it : items) {
        if (!out.empty()) out += " ¶ ";
        switch (it.kind) {
        case ItemKind::Def: {
            std::string labels;
            for (const auto& l : it.labels) labels += (labels.empty() ? "" : ",") + l;
            std::string form;
            if (!it.form.empty() || !it.form_labels.empty()) {
                std::string form_labels;
                for (const auto& l : it.form_labels) form_labels += (form_labels.empty() ? "" : ",") + l;
                form = it.form + "{" + form_labels + "}|";
            }
            out += std::string(it.slash ? "def//(" : "def(") + it.num + "|" + labels + "|" + form + it.text + ")";
            break;
        }
        case ItemKind::Ex: out += "ex(" + it.text + "|" + it.cite + ")"; break;
        case ItemKind::Sub: out += "sub(" + it.text + ")"; break;
        case ItemKind::Xref: out += "xref(" + it.text + "|" + it.num + ")"; break;
        case ItemKind::Head2: out += "head2(" + it.text + "{" + show(it.parts) + "})"; break;
        }
    }
    return out;
}

}  // namespace tarvel::testing
