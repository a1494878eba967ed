#include "parse/containers.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <map>
#include <unordered_map>

#include "text/unicode.h"
#include "text/word.h"

namespace tarvel {

namespace detail {

bool is_head_p(const html::Node* p) {
    for (const html::Node* child : p->children) {
        if (child->is_text() || child->is_comment()) {
            bool blank = true;
            for (char32_t c : text::decode(child->text)) {
                if (c != U' ' && c != U'\n' && c != U'\t' && c != 0xA0) {
                    blank = false;
                    break;
                }
            }
            if (blank) continue;
            return false;
        }
        return child->is_any({"strong", "b"});
    }
    return false;
}

std::string norm_key(std::string_view t) {
    std::u32string s = text::lookup_key(text::decode(t));
    std::erase_if(s, [](char32_t c) {
        return text::is_decimal_digit(c) || text::is_superscript_digit(c) || text::is_white_space(c);
    });
    return text::encode(s);
}

bool head_matches(html::Node* p, std::optional<std::string_view> word) {
    if (!word || word->empty() || !is_head_p(p)) return false;
    html::Node* bold = html::first_descendant(p, {"strong", "b"});
    if (bold == nullptr) return false;
    std::u32string head_key = text::decode(norm_key(html::element_text(bold)));
    std::u32string word_key = text::decode(norm_key(*word));
    if (head_key.size() < 2 || word_key.size() < 2) return false;
    return text::starts_with(head_key, word_key) || text::starts_with(word_key, head_key);
}

}  // namespace detail

namespace {

struct Candidate {
    html::Node* node;
    int score = 0;
    bool matched = false;
};

// The chosen containers as spans of document order: a node's span runs from
// its own place to the place after its last descendant, so one node lies
// inside another exactly when its span lies inside the other's. Chosen spans
// never overlap, which makes the test against all of them one ordered lookup.
class ChosenSpans {
public:
    ChosenSpans(html::Node* root, const std::vector<Candidate>& candidates) {
        for (const Candidate& c : candidates) span_of_[c.node];
        // One walk of the tree numbers every node; candidates keep their spans.
        std::size_t order = 0;
        struct Step {
            html::Node* node;
            bool leaving;
        };
        std::vector<Step> stack{{root, false}};
        while (!stack.empty()) {
            Step step = stack.back();
            stack.pop_back();
            auto it = span_of_.find(step.node);
            if (step.leaving) {
                if (it != span_of_.end()) it->second.second = order;
                continue;
            }
            if (it != span_of_.end()) it->second.first = order;
            ++order;
            stack.push_back({step.node, true});
            for (auto c = step.node->children.rbegin(); c != step.node->children.rend(); ++c) {
                stack.push_back({*c, false});
            }
        }
    }

    // Whether `node` lies inside a chosen container or holds one.
    bool nested(const html::Node* node) const {
        auto [begin, end] = span_of_.at(node);
        auto after = chosen_.lower_bound(begin);
        if (after != chosen_.end() && after->first < end) return true;  // holds one
        if (after == chosen_.begin()) return false;
        return std::prev(after)->second > begin;  // lies inside one
    }

    void choose(const html::Node* node) {
        auto [begin, end] = span_of_.at(node);
        chosen_.emplace(begin, end);
    }

private:
    std::unordered_map<const html::Node*, std::pair<std::size_t, std::size_t>> span_of_;
    std::map<std::size_t, std::size_t> chosen_;  // span begin to span end
};

// The outermost elements of class `toggle-sum`, in document order. The site
// sets its explanatory dictionary's articles in such a block and other
// dictionaries' articles in blocks of their own, whose headwords match the
// searched word as well; where the block exists, only it is read.
std::vector<html::Node*> sum_blocks(html::Node* root) {
    std::vector<html::Node*> blocks;
    std::vector<html::Node*> stack(root->children.rbegin(), root->children.rend());
    while (!stack.empty()) {
        html::Node* el = stack.back();
        stack.pop_back();
        if (!el->is_element()) continue;
        if (el->has_class("toggle-sum")) {
            blocks.push_back(el);
            continue;
        }
        stack.insert(stack.end(), el->children.rbegin(), el->children.rend());
    }
    return blocks;
}

// Descendants of every scope with one of `names`, in document order.
std::vector<html::Node*> scoped(const std::vector<html::Node*>& scopes,
                                std::initializer_list<std::string_view> names) {
    std::vector<html::Node*> out;
    for (html::Node* scope : scopes) {
        for (html::Node* el : html::descendants(scope, names)) out.push_back(el);
    }
    return out;
}

std::vector<html::Node*> fallback_containers(const std::vector<html::Node*>& scopes) {
    html::Node* best = nullptr;
    int best_count = -1;
    for (html::Node* el : scoped(scopes, {"div", "td", "span", "li", "dd"})) {
        int count = 0;
        bool has_bold = false;
        for (const html::Node* child : el->children) {
            if (child->is_any({"strong", "b"})) {
                ++count;
                has_bold = true;
            } else if (child->is_any({"i", "em"})) {
                ++count;
            }
        }
        if (has_bold && count > best_count) {
            best = el;
            best_count = count;
        }
    }
    if (best == nullptr) return {};
    return {best};
}

}  // namespace

bool has_article_block(html::Node* root) {
    if (!sum_blocks(root).empty()) return true;
    const std::vector<html::Node*> articles = html::descendants(root, "article");
    return std::any_of(articles.begin(), articles.end(),
                       [](const html::Node* el) { return el->has_class("word__description"); });
}

std::vector<html::Node*> find_containers(html::Document& doc, std::optional<std::string_view> word) {
    html::Node* root = doc.root();

    doc.remove_all(html::descendants(root, {"script", "style", "nav", "form", "header", "footer", "noscript"}));

    std::vector<html::Node*> scopes = sum_blocks(root);
    if (scopes.empty()) scopes.push_back(root);

    std::vector<html::Node*> site_articles;
    for (html::Node* el : scoped(scopes, {"article"}))
        if (el->has_class("word__description")) site_articles.push_back(el);
    if (!site_articles.empty()) return site_articles;

    std::vector<Candidate> candidates;
    std::unordered_map<const html::Node*, std::size_t> index_of;
    for (html::Node* p : scoped(scopes, {"p"})) {
        if (!html::has_descendant(p, {"strong", "i", "em"})) continue;
        html::Node* parent = p->parent;
        auto [it, added] = index_of.try_emplace(parent, candidates.size());
        if (added) candidates.push_back({parent});
        Candidate& c = candidates[it->second];
        if (detail::head_matches(p, word)) c.matched = true;
        c.score += 1;
        if (detail::is_head_p(p)) c.score += 3;
        if (html::has_descendant(p, {"i", "em"})) c.score += 1;
    }

    if (candidates.empty()) return fallback_containers(scopes);

    if (std::any_of(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.matched; }))
        std::erase_if(candidates, [](const Candidate& c) { return !c.matched; });

    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });

    // The bar is max(6, best / 2) with the half kept exact: compare doubled scores.
    const int bar_doubled = std::max(12, candidates.front().score);
    std::vector<html::Node*> chosen{candidates.front().node};
    ChosenSpans spans(root, candidates);
    spans.choose(candidates.front().node);
    for (std::size_t k = 1; k < candidates.size(); ++k) {
        const Candidate& c = candidates[k];
        if (c.score * 2 < bar_doubled) continue;
        if (spans.nested(c.node)) continue;
        chosen.push_back(c.node);
        spans.choose(c.node);
    }
    return chosen;
}

}  // namespace tarvel
