#include "ui/follow.h"

#include <algorithm>

#include "text/unicode.h"

namespace tarvel {

namespace {

bool is_cyrillic(char32_t c) {
    return (c >= 0x0400 && c <= 0x052F) || (c >= 0x1C80 && c <= 0x1C8F) || (c >= 0x2DE0 && c <= 0x2DFF) ||
           (c >= 0xA640 && c <= 0xA69F);
}

bool is_stress(char32_t c) { return c == U'\u0301' || c == U'\u0300'; }

bool is_apostrophe(char32_t c) { return c == U'\'' || c == U'\u2019' || c == U'\u02BC'; }

bool is_hyphen(QChar c) { return c == u'-' || c == QChar(0x2010) || c == QChar(0x2011); }

}  // namespace

bool is_word_char(QChar c) {
    char32_t u = c.unicode();
    return is_cyrillic(u) || is_stress(u) || is_apostrophe(u);
}

QString word_at(const QString& text, int at) {
    if (at < 0 || at >= text.size()) return {};
    auto inside = [&](int i) {
        if (i < 0 || i >= text.size()) return false;
        if (is_word_char(text[i])) return true;
        // A hyphen joins two words into one ("будь-який").
        return is_hyphen(text[i]) && i > 0 && i + 1 < text.size() && is_word_char(text[i - 1]) &&
               is_word_char(text[i + 1]);
    };
    if (!inside(at)) return {};
    int start = at;
    while (inside(start - 1)) --start;
    int end = at + 1;
    while (inside(end)) ++end;
    // Apostrophes at the edges are quotation marks; a stress mark cannot
    // begin a word.
    while (start < end && (is_apostrophe(text[start].unicode()) || is_stress(text[start].unicode()))) ++start;
    while (end > start && is_apostrophe(text[end - 1].unicode())) --end;
    QString word = text.mid(start, end - start);
    bool letter = std::any_of(word.begin(), word.end(), [](QChar c) { return is_cyrillic(c.unicode()); });
    return letter ? word : QString();
}

std::string follow_target(const WordLinks& links, std::string_view word) {
    std::u32string t = text::decode(word);
    // Keys are built as the page's link texts: without the acute stress mark.
    std::erase(t, U'\u0301');
    t = text::collapse_ws(t);
    // Punctuation and numbers around a reference's target are not part of it.
    auto edge = [](char32_t c) { return !text::is_letter(c) && !is_apostrophe(c); };
    while (!t.empty() && edge(t.back())) t.pop_back();
    std::size_t lead = 0;
    while (lead < t.size() && edge(t[lead])) ++lead;
    t.erase(0, lead);
    if (t.empty()) return {};

    std::string key = text::encode(t);
    if (auto it = links.find(key); it != links.end()) {
        std::u32string target = text::decode(it->second);
        std::erase_if(target, is_stress);
        return text::encode(text::strip(std::u32string_view(target)));
    }
    std::erase_if(t, is_stress);
    std::size_t upper = static_cast<std::size_t>(std::count_if(t.begin(), t.end(), text::is_uppercase));
    std::size_t lower = static_cast<std::size_t>(std::count_if(t.begin(), t.end(), text::is_lowercase));
    if (upper > 1 && lower == 0) t = text::to_lower(std::u32string_view(t));
    return text::encode(t);
}

}  // namespace tarvel
