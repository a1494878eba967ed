#include "parse/containers.h"

#include <algorithm>
#include <unordered_map>

#include "text/unicode.h"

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
    std::u32string s;
    for (char32_t c : text::decode(t))
        if (c != 0x301 && c != 0x300) s.push_back(c);
    s = text::to_lower(text::nfc(s));
    std::u32string out;
    out.reserve(s.size());
    for (char32_t c : s) {
        if (text::is_decimal_digit(c) || text::is_superscript_digit(c) || text::is_white_space(c)) continue;
        if (c == 0x2019 || c == 0x2BC || c == 0x2018 || c == U'`') c = U'\'';
        out.push_back(c);
    }
    return text::encode(out);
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

std::vector<html::Node*> fallback_containers(html::Node* root) {
    html::Node* best = nullptr;
    int best_count = -1;
    for (html::Node* el : html::descendants(root, {"div", "td", "span", "li", "dd"})) {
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

std::vector<html::Node*> find_containers(html::Document& doc, std::optional<std::string_view> word) {
    html::Node* root = doc.root();

    for (html::Node* el : html::descendants(root, {"script", "style", "nav", "form", "header", "footer", "noscript"}))
        doc.remove(el);

    std::vector<html::Node*> site_articles;
    for (html::Node* el : html::descendants(root, "article"))
        if (el->has_class("word__description")) site_articles.push_back(el);
    if (!site_articles.empty()) return site_articles;

    std::vector<Candidate> candidates;
    std::unordered_map<const html::Node*, std::size_t> index_of;
    for (html::Node* p : html::descendants(root, "p")) {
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

    if (candidates.empty()) return fallback_containers(root);

    if (std::any_of(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.matched; }))
        std::erase_if(candidates, [](const Candidate& c) { return !c.matched; });

    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });

    // The bar is max(6, best / 2) with the half kept exact: compare doubled scores.
    const int bar_doubled = std::max(12, candidates.front().score);
    std::vector<html::Node*> chosen{candidates.front().node};
    for (std::size_t k = 1; k < candidates.size(); ++k) {
        const Candidate& c = candidates[k];
        if (c.score * 2 < bar_doubled) continue;
        bool nested = std::any_of(chosen.begin(), chosen.end(), [&](const html::Node* n) {
            return html::contains(n, c.node) || html::contains(c.node, n);
        });
        if (!nested) chosen.push_back(c.node);
    }
    return chosen;
}

}  // namespace tarvel
