#pragma once
// Our own small mutable HTML tree, built from gumbo's HTML5 parse. The parser
// replaces and removes nodes as it reads a page, which gumbo's tree does not
// allow. Nodes live in the document's arena; pointers stay valid for the
// document's lifetime, also after a node has been detached.
#include <memory>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel::html {

enum class NodeKind { Document, Element, Text, Comment };

struct Node {
    NodeKind kind = NodeKind::Element;
    std::string name;                  // element name in lower case
    std::string text;                  // text or comment content (UTF-8)
    std::vector<std::string> classes;  // the class attribute split at whitespace
    std::string class_attr;            // the class attribute as written
    std::string href;                  // the href attribute as written, or empty
    // A table cell's rowspan and colspan as HTML reads them; 1 elsewhere.
    unsigned rowspan = 1;
    unsigned colspan = 1;
    Node* parent = nullptr;
    std::vector<Node*> children;

    bool is_element() const { return kind == NodeKind::Element; }
    bool is_text() const { return kind == NodeKind::Text; }
    bool is_comment() const { return kind == NodeKind::Comment; }
    bool is(std::string_view element_name) const {
        return kind == NodeKind::Element && name == element_name;
    }
    bool is_any(std::initializer_list<std::string_view> names) const;
    bool has_class(std::string_view cls) const;
};

class Document {
public:
    // Builds the tree the way browsers do. Invalid UTF-8 becomes U+FFFD.
    static Document parse(std::string_view html);

    Document();
    Document(Document&&) noexcept = default;
    Document& operator=(Document&&) noexcept = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    Node* root() { return root_; }
    const Node* root() const { return root_; }

    Node* make_element(std::string name);
    Node* make_text(std::string text);
    void append_child(Node* parent, Node* child);
    // Puts a new text node where `el` stood; `el` and its subtree leave the tree.
    Node* replace_with_text(Node* el, std::string text);
    // Detaches `el` with its subtree.
    void remove(Node* el);
    // Detaches each of `els` with its subtree, in time proportional to the
    // children of their parents rather than to that times their number.
    void remove_all(const std::vector<Node*>& els);

private:
    Node* new_node();

    // Nodes in blocks of many: a page has millions of nodes, and one
    // allocation each costs more than building the tree.
    static constexpr std::size_t kBlock = 512;
    std::vector<std::unique_ptr<Node[]>> arena_;
    std::size_t used_ = kBlock;  // nodes taken from the last block
    Node* root_ = nullptr;
};

namespace detail {
std::string limit_nesting(std::string_view html, std::size_t max_depth);
// The same, or nothing when the page is not that deep and stays as it is.
std::optional<std::string> limit_nesting_if_deep(std::string_view html, std::size_t max_depth);
}  // namespace detail

// Descendants of `n` (not `n` itself) in document order.
std::vector<Node*> descendants(Node* n);
std::vector<Node*> descendants(Node* n, std::string_view name);
std::vector<Node*> descendants(Node* n, std::initializer_list<std::string_view> names);
// The first descendant with one of the names, or null.
Node* first_descendant(Node* n, std::initializer_list<std::string_view> names);
bool has_descendant(const Node* n, std::initializer_list<std::string_view> names);

// The concatenation of all text nodes inside `n` at any depth, in document
// order; comments are not text. With a separator, it stands between
// consecutive text nodes.
std::string element_text(const Node* n);
std::string element_text(const Node* n, std::string_view separator);

// True when `inner` lies inside `outer` (a node does not contain itself).
bool contains(const Node* outer, const Node* inner);

}  // namespace tarvel::html
