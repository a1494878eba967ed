#pragma once
// The library's side of the reader of whole texts: what the kept pages and
// the history know of a text's word forms, the state of each dictionary
// form (starred, known, looked up), the words the learner marked known, and
// the texts read, each reopened where it was left. Every look-up is an
// indexed query on the library's own tables.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/library.h"

namespace tarvel {

// One dictionary form the library gives a word form.
struct FormReading {
    std::string lemma;     // headword_key of the dictionary form
    std::string stressed;  // the form with its stress mark, from a table or a headword; empty when unknown
    bool operator==(const FormReading&) const = default;
};

// What the learner has done with a dictionary form.
struct WordState {
    bool starred = false;
    bool known = false;      // marked known
    bool looked_up = false;  // in the history
    bool operator==(const WordState&) const = default;
};

// A text kept for reading again.
struct SavedText {
    std::int64_t id = 0;
    std::string title;  // its first line, cut to TEXT_TITLE_CHARACTERS
    Clock::time_point added;
    Clock::time_point last_read;
    std::int64_t scroll = 0;  // where the reader left it, in the window's own unit
    std::string body;         // empty in a list of texts
    bool operator==(const SavedText&) const = default;
};

inline constexpr std::size_t TEXT_TITLE_CHARACTERS = 40;
// The first line of `body` that is not blank, trimmed and cut to TEXT_TITLE_CHARACTERS characters.
std::string text_title(std::string_view body);

class ReaderLibrary {
public:
    explicit ReaderLibrary(Library& library) : library_(library) {}

    // For each of `forms` (lookup keys), the dictionary forms the kept
    // pages' tables and headwords give it, with their stressed spellings,
    // then those the history counted it under (without a spelling). A form
    // the library does not know is left out.
    std::unordered_map<std::string, std::vector<FormReading>> readings(const std::vector<std::string>& forms);
    // The state of each of `lemmas` (history keys).
    std::unordered_map<std::string, WordState> states(const std::vector<std::string>& lemmas);
    // Of `lemmas`, those with a kept page: their own, or one whose articles they head.
    std::unordered_set<std::string> with_pages(const std::vector<std::string>& lemmas);
    // The first sense of each of `lemmas` that has a kept article, as sent for translation.
    std::unordered_map<std::string, std::string> first_senses(const std::vector<std::string>& lemmas);

    // Marks `word` (as headword_key gives it) known; returns the key.
    // LibraryError when read-only or blank.
    std::string mark_known(std::string_view word);
    // Takes the mark off; the key, or nothing when it was not marked known.
    std::optional<std::string> unmark_known(std::string_view word);

    // Keeps `body`, added and read now, under `title` (text_title of the
    // body when blank); returns its id. LibraryError when read-only.
    std::int64_t add_text(const std::string& body, const std::string& title = {});
    // The texts kept, last read first, without their bodies.
    std::vector<SavedText> texts(std::size_t limit = 0);
    std::optional<SavedText> text(std::int64_t id);
    // The text was read now, and left at `scroll`.
    void mark_read(std::int64_t id, std::int64_t scroll);
    void delete_text(std::int64_t id);

private:
    // Whether the file has the reader's tables (an older one open read-only has not).
    bool has_tables() const { return library_.schema_version_ >= 4; }
    void require_writable() const;
    // The key, and whether anything changed.
    std::pair<std::string, bool> set_known(std::string_view word, bool known);

    Library& library_;
};

}  // namespace tarvel
