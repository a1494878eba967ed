/*
 * Builds a word test from two lists: the headwords in the library's history and the spelling
 * forms. The returned function loads both on its first call, then looks for the word's key among
 * the headwords and asks the forms only when that fails.
 */
#include "app/known_words.h"

#include <exception>

#include "app/error_log.h"
#include "text/word.h"

namespace tarvel {

std::unordered_set<std::string> library_headwords(Library& library) {
    std::unordered_set<std::string> keys;
    for (const HistoryEntry& entry : library.history(HistoryOrder::Recent)) {
        if (!entry.found) continue;
        keys.insert(entry.word);
        for (const std::string& headword : entry.headwords) keys.insert(headword_key(headword));
    }
    return keys;
}

namespace {

struct Lists {
    KnownWordSources sources;
    bool loaded = false;
    std::unordered_set<std::string> headwords;
    std::shared_ptr<LazyForms> forms;

    void load() {
        // Set before the loading, so that a library that failed is not tried again for every word.
        loaded = true;
        if (sources.forms) forms = sources.forms();
        try {
            std::shared_ptr<Library> library = sources.library ? sources.library() : nullptr;
            if (library) headwords = library_headwords(*library);
        } catch (const std::exception& e) {
            if (sources.left_out) sources.left_out(failure_text(e));
        }
    }
};

}  // namespace

std::function<bool(std::string_view word)> known_word_test(KnownWordSources sources) {
    // Shared, because copies of a std::function copy its captures: all copies of the test use one
    // load.
    auto lists = std::make_shared<Lists>();
    lists->sources = std::move(sources);
    return [lists](std::string_view word) {
        if (!lists->loaded) lists->load();
        const std::string key = text::lookup_key(word);
        if (lists->headwords.contains(key)) return true;
        WordForms* forms = lists->forms ? lists->forms->get() : nullptr;
        // Either spelling is enough, the word as given or its key; without forms the headwords
        // alone decide.
        return forms != nullptr && (spelled_right(*forms, std::string(word)) || spelled_right(*forms, key));
    };
}

}  // namespace tarvel
