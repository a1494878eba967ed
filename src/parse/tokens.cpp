#include "parse/tokens.h"

#include "text/unicode.h"
#include "text/word.h"

namespace tarvel {

char32_t SUP(char32_t c) {
    static constexpr char32_t digits[] = {U'⁰', U'¹', U'²', U'³', U'⁴', U'⁵', U'⁶', U'⁷', U'⁸', U'⁹'};
    if (c >= U'0' && c <= U'9') return digits[c - U'0'];
    return c;
}

namespace {

std::string superscript(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    for (char c : s) {
        if (c >= '0' && c <= '9')
            text::append_utf8(out, SUP(static_cast<char32_t>(c)));
        else
            out.push_back(c);
    }
    return out;
}

bool is_stress_span(const html::Node* n) { return n->is("span") && n->has_class("nagolos"); }

// A superscript or stress span standing directly in the paragraph, converted
// as one inside a run would be and replaced in the document.
std::string convert_in_place(html::Document& doc, html::Node* el) {
    std::string text;
    if (el->is("sup")) {
        text = superscript(html::element_text(el));
    } else {
        // A superscript inside the stress span goes first; a stress span
        // nested in this one adds no mark of its own.
        for (html::Node* sup : html::descendants(el, "sup")) {
            if (!html::contains(el, sup)) continue;
            doc.replace_with_text(sup, superscript(html::element_text(sup)));
        }
        text = html::element_text(el) + std::string(text::STRESS_MARK);
    }
    doc.replace_with_text(el, text);
    return clean_ws(text);
}

}  // namespace

std::string tag_text(html::Document& doc, html::Node* tag) {
    // An inner sup or stress span went with its outer one: once the outer is
    // replaced it no longer lies inside `tag`, so it is passed over.
    for (html::Node* sup : html::descendants(tag, "sup")) {
        if (!html::contains(tag, sup)) continue;
        doc.replace_with_text(sup, superscript(html::element_text(sup)));
    }

    std::vector<html::Node*> spans;
    for (html::Node* n : html::descendants(tag, "span"))
        if (is_stress_span(n)) spans.push_back(n);
    for (html::Node* span : spans) {
        if (!html::contains(tag, span)) continue;
        doc.replace_with_text(span, html::element_text(span) + std::string(text::STRESS_MARK));
    }

    return clean_ws(html::element_text(tag));
}

Tokens tokens_of(html::Document& doc, html::Node* p) {
    Tokens raw;
    // Copy: tag_text replaces nodes inside the children, never the children themselves.
    const std::vector<html::Node*> children = p->children;
    for (html::Node* child : children) {
        if (child->is_comment()) continue;
        if (child->is_text()) {
            raw.push_back({TokenKind::Plain, clean_ws(child->text)});
        } else if (child->is_any({"strong", "b"})) {
            std::string x = tag_text(doc, child);
            if (!x.empty() && x[0] == '@') {
                raw.push_back({TokenKind::Plain, "◊ "});
                x = text::strip(std::string_view(x).substr(1));
            }
            raw.push_back({TokenKind::Bold, std::move(x)});
        } else if (child->is_any({"i", "em"})) {
            raw.push_back({TokenKind::Italic, tag_text(doc, child)});
        } else if (child->is("sup") || is_stress_span(child)) {
            raw.push_back({TokenKind::Plain, convert_in_place(doc, child)});
        } else if (child->is("br")) {
            raw.push_back({TokenKind::Plain, " "});
        } else if (child->is_element()) {
            raw.push_back({TokenKind::Plain, tag_text(doc, child)});
        }
    }

    Tokens out;
    out.reserve(raw.size());
    for (Token& tok : raw) {
        if (tok.text.empty()) continue;
        if (tok.kind == TokenKind::Plain && !out.empty() && out.back().kind == TokenKind::Plain)
            out.back().text += tok.text;
        else
            out.push_back(std::move(tok));
    }
    return out;
}

}  // namespace tarvel
