/*
 * Turns the token, grammar and item kinds into short fixed names through switches that cover each
 * enumerator without a default; a value outside the enumeration falls through to the name of its
 * first kind, such as "t".
 */
#include "parse/types.h"

namespace tarvel {

std::string_view to_string(TokenKind k) {
    switch (k) {
    case TokenKind::Plain: return "t";
    case TokenKind::Bold: return "s";
    case TokenKind::Italic: return "i";
    }
    return "t";
}

std::string_view to_string(GramKind k) {
    switch (k) {
    case GramKind::Gram: return "gram";
    case GramKind::Label: return "label";
    case GramKind::Head: return "head";
    }
    return "gram";
}

std::string_view to_string(ItemKind k) {
    switch (k) {
    case ItemKind::Def: return "def";
    case ItemKind::Ex: return "ex";
    case ItemKind::Sub: return "sub";
    case ItemKind::Xref: return "xref";
    case ItemKind::Head2: return "head2";
    }
    return "def";
}

}  // namespace tarvel
