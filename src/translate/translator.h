#pragma once
// Translating Ukrainian texts into Japanese through the chosen engines, with
// fallback, batching and a persistent cache.
#include <string>
#include <unordered_map>
#include <vector>

namespace tarvel {

using TranslationMap = std::unordered_map<std::string, std::string>;

// What the view needs of a translator; tests put a fake in its place.
class TextTranslator {
public:
    virtual ~TextTranslator() = default;
    // Maps every given text to its translation, or to itself when none is known.
    virtual TranslationMap translate_many(const std::vector<std::string>& texts) = 0;
};

}  // namespace tarvel
