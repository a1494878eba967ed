#pragma once
// Word forms: the dictionary forms of an inflected word and the likely
// spellings of a mistyped one, from the Ukrainian Hunspell dictionary. The
// dictionary takes a noticeable time to load, so it is loaded once, on a
// thread of its own, when a search first needs it (or when the window has
// nothing else to do).
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>


namespace tarvel {

// Stems and suggestions: what a search needs of a morphological dictionary.
class WordForms {
public:
    virtual ~WordForms() = default;
    // The dictionary forms of `word`, in the dictionary's order.
    virtual std::vector<std::string> stems(const std::string& word) = 0;
    // Words spelled like `word`, likeliest first.
    virtual std::vector<std::string> suggest(const std::string& word) = 0;
};

// A Hunspell dictionary: the `.aff` and `.dic` pair, in UTF-8. Hunspell
// objects are not safe to share, so every call is serialised.
class HunspellForms : public WordForms {
public:
    // Error when either file is missing or the dictionary is not in UTF-8.
    HunspellForms(const std::string& aff_path, const std::string& dic_path);
    ~HunspellForms() override;
    HunspellForms(const HunspellForms&) = delete;
    HunspellForms& operator=(const HunspellForms&) = delete;

    std::vector<std::string> stems(const std::string& word) override;
    std::vector<std::string> suggest(const std::string& word) override;

private:
    struct Impl;
    std::mutex mutex_;
    std::unique_ptr<Impl> impl_;
};

// The dictionary's name: its files are `uk_UA.aff` and `uk_UA.dic`.
inline constexpr std::string_view HUNSPELL_DICTIONARY = "uk_UA";

// Said once when a search needed dictionary forms and there is no dictionary.
inline constexpr std::string_view FORMS_UNAVAILABLE_NOTE = "辞書形は使えません（Hunspell の辞書がありません）";

// Word forms loaded on first use, on a thread of their own. Nobody waits for
// a load they do not need: the object may go while its thread still reads,
// and the thread then finishes on its own.
class LazyForms {
public:
    // Gives the loaded forms, or null when there is no dictionary.
    using Loader = std::function<std::unique_ptr<WordForms>()>;
    explicit LazyForms(Loader load);
    ~LazyForms();
    LazyForms(const LazyForms&) = delete;
    LazyForms& operator=(const LazyForms&) = delete;

    // Starts loading unless it has started; returns at once.
    void prepare();
    // Starts loading if need be and waits for it: the forms, or null when
    // there is no dictionary. A stop asked for through `stop` ends the wait
    // with Cancelled (the loading goes on, for the next caller).
    WordForms* get(const std::stop_token& stop = {});
    // Whether loading has started, and whether it is still under way.
    bool started() const;
    bool loading() const;
    // True for the first caller only: the missing dictionary is said once.
    bool take_unavailable_note();

private:
    struct State;
    std::shared_ptr<State> state_;
    std::atomic<bool> note_taken_{false};
};

// The Ukrainian dictionary from the first of `dirs` that holds both files;
// nothing is read until a search asks. A dictionary that fails to load is
// written to the error log and counts as missing.
std::shared_ptr<LazyForms> hunspell_forms(std::vector<std::string> dirs);

// Where HunspellForms keeps its amended copy of the affix file `aff`
// (whose text is `aff_text`): in the program's cache folder, named by what
// the copy holds, so that a copy made once serves until the system's file
// changes.
std::string affix_copy_path(const std::string& aff_text);

// How many dictionary forms a search tries, and suggestions it offers, at most.
inline constexpr std::size_t MAX_DICTIONARY_FORMS = 3;
inline constexpr std::size_t MAX_SUGGESTIONS = 5;

// The stems of `key` (a normalised word) as search words: normalised like a
// typed word, without `key` itself and repeats, at most MAX_DICTIONARY_FORMS.
std::vector<std::string> dictionary_forms(WordForms& forms, const std::string& key);
// Suggestions for `key` as search words: normalised, without `key`, repeats,
// mere splits of `key` ("про літає") and forms of `key`'s own dictionary
// forms (ґуґлили for ґуґлити), at most MAX_SUGGESTIONS.
std::vector<std::string> spelling_suggestions(WordForms& forms, const std::string& key);
// Whether the dictionary knows `key` as a correctly spelled word.
bool spelled_right(WordForms& forms, const std::string& key);

}  // namespace tarvel
