/*
 * Turns page bytes into an editable tree of nodes and answers questions about that tree. Parsing
 * repairs invalid UTF-8, drops start tags nested too deeply, lets gumbo build its own tree and
 * copies that tree into nodes held in the Document's arena, so nothing of gumbo's outlives the
 * parse. Each edit has to keep two links in step, the parent's child list and the child's parent
 * pointer; taking a node out only cuts these links and frees nothing. Searches and text gathering
 * walk with an explicit stack instead of recursion, so deep pages cannot exhaust the call stack,
 * and they visit nodes in document order.
 */
#include "parse/html.h"

#include <gumbo.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_set>

#include "text/unicode.h"

namespace tarvel::html {

// Text, comment and document nodes fail at the kind test, whatever names are asked for. The
// comparison is exact, so callers pass lowercase names, the form parse stores for HTML tags.
bool Node::is_any(std::initializer_list<std::string_view> names) const {
    if (kind != NodeKind::Element) return false;
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool Node::has_class(std::string_view cls) const {
    return std::find(classes.begin(), classes.end(), cls) != classes.end();
}

Document::Document() {
    root_ = new_node();
    root_->kind = NodeKind::Document;
}

// Nodes are handed out from blocks of kBlock. A full block is never resized; a new one is added,
// so pointers to earlier nodes stay valid as the tree grows. The first call must find used_ equal
// to kBlock, since there is no block to take a node from before that.
Node* Document::new_node() {
    if (used_ == kBlock) {
        arena_.push_back(std::make_unique<Node[]>(kBlock));
        used_ = 0;
    }
    return &arena_.back()[used_++];
}

Node* Document::make_element(std::string name) {
    Node* n = new_node();
    n->kind = NodeKind::Element;
    n->name = std::move(name);
    return n;
}

Node* Document::make_text(std::string text) {
    Node* n = new_node();
    n->kind = NodeKind::Text;
    n->text = std::move(text);
    return n;
}

// The child must not be attached elsewhere: an old parent's list is not touched and would go on
// listing it.
void Document::append_child(Node* parent, Node* child) {
    child->parent = parent;
    parent->children.push_back(child);
}

// The text node takes over the element's slot, so the order of the siblings does not change. The
// element leaves with its own children still attached below it. For an element without a parent,
// the new node is returned unattached.
Node* Document::replace_with_text(Node* el, std::string text) {
    Node* t = make_text(std::move(text));
    Node* parent = el->parent;
    if (parent == nullptr) return t;
    auto& kids = parent->children;
    auto it = std::find(kids.begin(), kids.end(), el);
    if (it != kids.end()) *it = t;
    t->parent = parent;
    el->parent = nullptr;
    return t;
}

// Unlinks the element with its whole subtree; the nodes stay in the arena, so pointers to them can
// still be read. A node that has no parent is left as it is.
void Document::remove(Node* el) {
    Node* parent = el->parent;
    if (parent == nullptr) return;
    auto& kids = parent->children;
    kids.erase(std::remove(kids.begin(), kids.end(), el), kids.end());
    el->parent = nullptr;
}

// Filters each affected child list once, however many of its children go, where calling remove in
// a loop would rescan the list for each one. Sets make duplicates in `els` harmless. When both an
// element and its descendant are listed, the descendant is cut from the element too.
void Document::remove_all(const std::vector<Node*>& els) {
    std::unordered_set<const Node*> leaving(els.begin(), els.end());
    std::unordered_set<Node*> parents;
    for (Node* el : els) {
        if (el->parent) parents.insert(el->parent);
    }
    for (Node* parent : parents) {
        std::erase_if(parent->children, [&](const Node* c) { return leaving.count(c) != 0; });
    }
    // Parent pointers are cleared last because the loop that collects the parents reads them.
    for (Node* el : els) el->parent = nullptr;
}

namespace {

std::string element_name(const GumboElement& el) {
    // Gumbo has no normalized name for a tag it doesn't know, so the name is cut from the tag's
    // source text and lowercased here. That text points into the parsed input, which must
    // therefore still be alive.
    if (el.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(el.tag);
    GumboStringPiece piece = el.original_tag;
    gumbo_tag_from_original_text(&piece);
    std::string name(piece.data ? piece.data : "", piece.length);
    for (auto& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return name;
}

void split_classes(Node* n) {
    const std::string& s = n->class_attr;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f')) ++i;
        std::size_t b = i;
        while (i < s.size() && !(s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f')) ++i;
        if (i > b) n->classes.emplace_back(s.substr(b, i - b));
    }
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool name_in(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements that never nest: void elements, and those whose end tag the
// parser supplies by itself.
bool is_flat_element(std::string_view name) {
    return name_in(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param",
                          "source", "track", "wbr", "keygen", "p", "li", "dt", "dd", "option", "optgroup", "tr",
                          "td", "th", "thead", "tbody", "tfoot", "rb", "rt", "rtc", "rp", "html", "head", "body"});
}

// A span attribute read as HTML reads one: leading whitespace, digits;
// anything unreadable or zero gives 1, anything large is held at `max`.
unsigned span_value(const GumboElement& el, const char* name, unsigned max) {
    const GumboAttribute* a = gumbo_get_attribute(&el.attributes, name);
    if (a == nullptr) return 1;
    const char* p = a->value;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f') ++p;
    if (*p == '+') ++p;
    unsigned long value = 0;
    bool digits = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        digits = true;
        // Clamping at each digit keeps a long number from overflowing. With max 1000, "12345" runs
        // 1, 12, 123, 1000, 1000. Reading stops at the first non-digit, so "2.5" gives 2 and "-3",
        // with no digits read, gives 1.
        value = std::min<unsigned long>(value * 10 + static_cast<unsigned long>(*p - '0'), max);
    }
    return digits && value > 0 ? static_cast<unsigned>(value) : 1;
}

bool is_raw_text_element(std::string_view name) {
    return name_in(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes",
                          "noscript", "plaintext"});
}

}  // namespace

namespace detail {

// The HTML5 tree builder scans the stack of open elements for many start
// tags, so a page that nests elements tens of thousands deep takes quadratic
// time. Start tags that would nest deeper than `max_depth` (counted naively
// from start and end tags) are dropped; pages of ordinary depth pass unchanged.
std::string limit_nesting(std::string_view html, std::size_t max_depth) {
    std::optional<std::string> limited = limit_nesting_if_deep(html, max_depth);
    return limited ? std::move(*limited) : std::string(html);
}

// Scans tags without building a tree and returns nullopt when nothing was dropped, so the caller
// can go on using its input uncopied. Only start tags are left out; their content and end tags
// stay. With max_depth 2, "<b><i><u>x</u></i></b>" becomes "<b><i>x</u></i></b>".
std::optional<std::string> limit_nesting_if_deep(std::string_view html, std::size_t max_depth) {
    std::string out;
    bool rewriting = false;
    std::size_t copied = 0;  // input up to here is already in `out` (when rewriting)
    std::size_t depth = 0;
    const std::size_t n = html.size();
    std::size_t i = 0;
    // Gives the position just past the match, or n when there is none, so an unclosed comment or
    // declaration ends the scan.
    auto skip_to = [&](std::string_view what, std::size_t from) {
        std::size_t k = html.find(what, from);
        return k == std::string_view::npos ? n : k + what.size();
    };
    while (i < n) {
        std::size_t lt = html.find('<', i);
        if (lt == std::string_view::npos || lt + 1 >= n) break;
        char c = html[lt + 1];
        if (c == '!') {
            i = html.substr(lt, 4) == "<!--" ? skip_to("-->", lt + 4) : skip_to(">", lt + 2);
            continue;
        }
        if (c == '?') {
            i = skip_to(">", lt + 2);
            continue;
        }
        bool end_tag = c == '/';
        std::size_t name_begin = lt + (end_tag ? 2 : 1);
        // A "<" with no letter after it, as in "a < b", is plain text; the scan resumes at the
        // next character.
        if (name_begin >= n || !is_ascii_alpha(html[name_begin])) {
            i = lt + 1;
            continue;
        }
        std::size_t k = name_begin;
        std::string name;
        while (k < n && html[k] != '>' && html[k] != '/' && html[k] != ' ' && html[k] != '\t' &&
               html[k] != '\n' && html[k] != '\r' && html[k] != '\f')
            name.push_back(ascii_lower(html[k++]));
        // The rest of the tag, honouring quoted attribute values.
        char quote = 0;
        bool self_closing = false;
        while (k < n) {
            char d = html[k];
            if (quote) {
                if (d == quote) quote = 0;
            } else if (d == '"' || d == '\'') {
                quote = d;
            } else if (d == '>') {
                // A ">" inside a quoted attribute value doesn't reach this branch, so it cannot
                // end the tag early.
                self_closing = k > lt && html[k - 1] == '/';
                break;
            }
            ++k;
        }
        std::size_t tag_end = k < n ? k + 1 : n;
        i = tag_end;
        if (end_tag) {
            // The test for zero keeps a surplus end tag from wrapping the unsigned count.
            if (!is_flat_element(name) && depth > 0) --depth;
            continue;
        }
        // A "<" in a script or similar element is not markup and must not be counted as a tag.
        // With no end tag, the rest of the input is skipped.
        if (is_raw_text_element(name)) {
            // Skip the raw text up to its end tag (ASCII case-insensitive).
            std::size_t m = tag_end;
            while (m < n) {
                m = html.find("</", m);
                if (m == std::string_view::npos) {
                    m = n;
                    break;
                }
                std::size_t e = m + 2;
                std::size_t q = 0;
                while (q < name.size() && e + q < n && ascii_lower(html[e + q]) == name[q]) ++q;
                if (q == name.size()) break;
                m += 2;
            }
            i = m;
            continue;
        }
        if (self_closing || is_flat_element(name)) continue;
        if (depth >= max_depth) {
            if (!rewriting) {
                rewriting = true;
                out.reserve(n);
            }
            // Copies what lies between the last dropped tag and this one, then moves `copied` past
            // this tag. In the example above "<u>" spans 6 to 9, so "<b><i>" is appended and
            // copying resumes at 9. The depth isn't raised for a dropped tag.
            out.append(html.substr(copied, lt - copied));
            copied = tag_end;
            continue;
        }
        ++depth;
    }
    if (!rewriting) return std::nullopt;
    out.append(html.substr(copied));
    return out;
}

}  // namespace detail

namespace {

// Gumbo frees memory through the options it is given. The defaults fit because parse changes only
// max_errors in its copy, leaving the allocator alone.
struct GumboOutputDeleter {
    void operator()(GumboOutput* out) const { gumbo_destroy_output(&kGumboDefaultOptions, out); }
};

}  // namespace

Document Document::parse(std::string_view html) {
    // A page's text is large: it is copied only when it must change.
    std::optional<std::string> valid;
    // From here `html` may view the string in `valid`, and `input` the one in `limited`; both must
    // outlive the copy loop, as element_name reads tag names from that text.
    if (!text::is_valid_utf8(html)) html = *(valid = text::to_valid_utf8(html));
    std::optional<std::string> limited = detail::limit_nesting_if_deep(html, 2000);
    std::string_view input = limited ? std::string_view(*limited) : html;
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;  // we never read the error list
    std::unique_ptr<GumboOutput, GumboOutputDeleter> out(
        gumbo_parse_with_options(&options, input.data(), input.size()));

    Document doc;
    // Iterative copy: pages may nest deeply.
    struct Frame {
        const GumboNode* src;
        Node* dst;
    };
    std::vector<Frame> stack;
    const GumboNode* document = out->document;
    stack.push_back({document, doc.root_});
    while (!stack.empty()) {
        Frame f = stack.back();
        stack.pop_back();
        // Only the document, elements and templates are ever pushed, so reading v.element for all
        // but the document is valid.
        const GumboVector* kids = f.src->type == GUMBO_NODE_DOCUMENT ? &f.src->v.document.children
                                                                     : &f.src->v.element.children;
        std::vector<Frame> pending;
        for (unsigned i = 0; i < kids->length; ++i) {
            const auto* k = static_cast<const GumboNode*>(kids->data[i]);
            Node* n = nullptr;
            switch (k->type) {
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                n = doc.make_element(element_name(k->v.element));
                if (const GumboAttribute* a = gumbo_get_attribute(&k->v.element.attributes, "class")) {
                    n->class_attr = a->value;
                    split_classes(n);
                }
                if (const GumboAttribute* a = gumbo_get_attribute(&k->v.element.attributes, "href"))
                    n->href = a->value;
                if (k->v.element.tag == GUMBO_TAG_TD || k->v.element.tag == GUMBO_TAG_TH) {
                    n->rowspan = span_value(k->v.element, "rowspan", 65534);
                    n->colspan = span_value(k->v.element, "colspan", 1000);
                }
                pending.push_back({k, n});
                break;
            }
            case GUMBO_NODE_TEXT:
            // Whitespace between elements is kept as ordinary text; without it, words in
            // neighbouring inline elements would run together in element_text.
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                n = doc.make_text(k->v.text.text);
                break;
            case GUMBO_NODE_COMMENT:
                n = doc.make_text(k->v.text.text);
                // Comments keep their text but get their own kind, which is how gather_text leaves
                // them out.
                n->kind = NodeKind::Comment;
                break;
            default:
                break;
            }
            if (n) doc.append_child(f.dst, n);
        }
        // Children are already attached in order by now; pushing in reverse only makes the first
        // child's subtree the next one copied.
        for (auto it = pending.rbegin(); it != pending.rend(); ++it) stack.push_back(*it);
    }
    return doc;
}

namespace {

// Pushing children in reverse makes the first child pop first, which gives document order: for
// children a (holding b) and c, the result is a, b, c. The start node itself is left out, and
// matches inside a match are included. The result is a separate list, so callers may edit the tree
// while going through it.
template <typename Pred>
std::vector<Node*> collect(Node* n, Pred pred) {
    std::vector<Node*> out;
    std::vector<Node*> stack(n->children.rbegin(), n->children.rend());
    while (!stack.empty()) {
        Node* c = stack.back();
        stack.pop_back();
        if (pred(c)) out.push_back(c);
        stack.insert(stack.end(), c->children.rbegin(), c->children.rend());
    }
    return out;
}

}  // namespace

std::vector<Node*> descendants(Node* n) {
    return collect(n, [](Node*) { return true; });
}

std::vector<Node*> descendants(Node* n, std::string_view name) {
    return collect(n, [name](Node* c) { return c->is(name); });
}

std::vector<Node*> descendants(Node* n, std::initializer_list<std::string_view> names) {
    // The captured list only refers to the caller's array, which lives until the call ends; that
    // is enough, as collect doesn't keep the predicate.
    return collect(n, [names](Node* c) { return c->is_any(names); });
}

// The same walk as collect, but it stops at the first match in document order and returns null
// when there is none.
Node* first_descendant(Node* n, std::initializer_list<std::string_view> names) {
    std::vector<Node*> stack(n->children.rbegin(), n->children.rend());
    while (!stack.empty()) {
        Node* c = stack.back();
        stack.pop_back();
        if (c->is_any(names)) return c;
        stack.insert(stack.end(), c->children.rbegin(), c->children.rend());
    }
    return nullptr;
}

bool has_descendant(const Node* n, std::initializer_list<std::string_view> names) {
    // The cast is sound because the walk only reads nodes.
    return first_descendant(const_cast<Node*>(n), names) != nullptr;
}

namespace {

// Every text node's text, with `sep` between two of them when there is one.
void gather_text(const Node* n, std::optional<std::string_view> sep, std::string& out) {
    bool first = true;
    std::vector<const Node*> stack(n->children.rbegin(), n->children.rend());
    while (!stack.empty()) {
        const Node* c = stack.back();
        stack.pop_back();
        if (c->kind == NodeKind::Text) {
            // `first` is tracked apart from `out` because an empty text node counts as a piece
            // too: "" and "b" joined with "|" give "|b".
            if (sep && !first) out += *sep;
            out += c->text;
            first = false;
        } else if (c->kind == NodeKind::Element) {
            stack.insert(stack.end(), c->children.rbegin(), c->children.rend());
        }
    }
}

}  // namespace

std::string element_text(const Node* n) {
    if (n->kind == NodeKind::Text) return n->text;
    std::string out;
    gather_text(n, std::nullopt, out);
    return out;
}

std::string element_text(const Node* n, std::string_view separator) {
    if (n->kind == NodeKind::Text) return n->text;
    std::string out;
    gather_text(n, separator, out);
    return out;
}

// Climbs parent links, so the cost depends on depth, not on the size of the tree. A node does not
// contain itself, and a null or detached `inner` gives false.
bool contains(const Node* outer, const Node* inner) {
    for (const Node* p = inner ? inner->parent : nullptr; p; p = p->parent)
        if (p == outer) return true;
    return false;
}

}  // namespace tarvel::html
