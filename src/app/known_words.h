#pragma once
// Whether a word read from a picture is one the program knows: a headword
// the site gave before (the library's history), or a word Hunspell spells
// so. Text read from the screen and from picture files is put right with it.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "app/forms.h"
#include "app/library.h"

namespace tarvel {

// The headwords of every search found in `library`, and the words searched, as keys.
std::unordered_set<std::string> library_headwords(Library& library);

// Where the test finds its lists: each asked for once, when the first word
// needs them (most pictures have no word in doubt). Either may give null.
struct KnownWordSources {
    std::function<std::shared_ptr<LazyForms>()> forms;
    std::function<std::shared_ptr<Library>()> library;
    // Told why the library's headwords were left out.
    std::function<void(const std::string& why)> left_out;
};

// The test, safe to call from one thread at a time.
std::function<bool(std::string_view word)> known_word_test(KnownWordSources sources);

}  // namespace tarvel
