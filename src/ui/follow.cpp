#include "ui/follow.h"

#include <algorithm>

#include "text/unicode.h"
#include "text/word.h"

namespace tarvel {

QString word_at(const QString& shown, int at) {
    if (at < 0 || at >= shown.size()) return {};
    // The view's indexes count UTF-16 units; words are found over code points.
    const std::u32string all = shown.toStdU32String();
    const auto point = static_cast<std::size_t>(shown.left(at).toStdU32String().size());
    const text::WordSpan span = text::word_at(all, point);
    if (span.empty()) return {};
    return QString::fromStdU32String(all.substr(span.begin, span.end - span.begin));
}

std::string follow_target(const WordLinks& links, std::string_view word) {
    std::u32string t = text::decode(word);
    // Keys are built as the page's link texts: without stress marks.
    t = text::collapse_ws(text::without_stress(t));
    // Punctuation and numbers around a reference's target are not part of it.
    auto edge = [](char32_t c) { return !text::is_letter(c) && !text::is_apostrophe(c); };
    while (!t.empty() && edge(t.back())) t.pop_back();
    std::size_t lead = 0;
    while (lead < t.size() && edge(t[lead])) ++lead;
    t.erase(0, lead);
    if (t.empty()) return {};

    std::string key = text::encode(t);
    if (auto it = links.find(key); it != links.end()) {
        const std::u32string target = text::without_stress(text::decode(it->second));
        return text::encode(text::strip(std::u32string_view(target)));
    }
    std::size_t upper = static_cast<std::size_t>(std::count_if(t.begin(), t.end(), text::is_uppercase));
    std::size_t lower = static_cast<std::size_t>(std::count_if(t.begin(), t.end(), text::is_lowercase));
    if (upper > 1 && lower == 0) t = text::to_lower(std::u32string_view(t));
    return text::encode(t);
}

}  // namespace tarvel
