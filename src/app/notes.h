#pragma once
// Flashcard notes of a search's result: one per headword shown, with the
// same fields whether they go to a file for Anki to import or straight to
// Anki, so that both ways give the same cards.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/search.h"
#include "text/word.h"

namespace tarvel {

// The fields of a note, in this order. Anki checks duplicates on the first.
enum class NoteField { Word, Headword, Grammar, Meanings, Examples, Original, Forms, Source, Context, Sound };
inline constexpr std::size_t NOTE_FIELD_COUNT = 10;
inline constexpr std::array<std::string_view, NOTE_FIELD_COUNT> NOTE_FIELD_NAMES = {
    "単語", "見出し", "文法", "意味", "例文", "原文", "語形", "出典", "文脈", "発音"};
// The note type of earlier versions had the first of these fields only.
inline constexpr std::size_t EARLIER_NOTE_FIELD_COUNT = 8;

struct Note {
    // The word searched, which the file export marks so that a later run
    // knows what is done; not a field.
    std::string word;
    // HTML: every text escaped, only our own markup kept.
    std::array<std::string, NOTE_FIELD_COUNT> fields;
    std::vector<std::string> tags;
    // The sound the "発音" field names: its file name among Anki's media,
    // and the phonemes the synthesizer reads. Empty when the headword has none.
    std::string sound_file;
    std::string phonemes;

    std::string& operator[](NoteField f) { return fields[static_cast<std::size_t>(f)]; }
    const std::string& operator[](NoteField f) const { return fields[static_cast<std::size_t>(f)]; }
    // "単語": the headword without stress marks, lower case.
    const std::string& key() const { return fields[0]; }
    bool operator==(const Note&) const = default;
};

// What a note is made from: every sense's first example, translated.
ViewOptions note_view();

// Whether rows built for the reader serve a note as well as note_view's
// would: no example is left without its translation row.
bool rows_serve_notes(const std::vector<ViewRow>& rows);

// The notes of a found result, one per headword row of its rows (each
// article's, and each further headword's inside an article), in order.
// The word-form tables go to the notes whose headword they name; the
// address of the page it came from is each note's source. `word` is the word searched.
std::vector<Note> notes_of(const SearchResult& result, std::string_view word);

// The "単語" of the notes notes_of would make, from the articles alone.
std::vector<std::string> note_keys(const std::vector<Article>& articles);

// A headword as the "単語" field holds it: stress marks removed, lower
// case, a homonym's superscript number kept, HTML-escaped.
std::string note_key(std::string_view headword);

// The "発音" field without its "[sound:...]": the transcription alone.
std::string transcription_field(const Note& note);
// The note without its sound, whose WAV could not be made.
void drop_sound(Note& note);

// The "文脈" field: the sentence of `text` around `word` (one of its running
// words), collapsed to one line, with the word in bold as the text wrote it.
std::string context_field(std::string_view text, const text::TextWord& word);

// Text as HTML: markup characters escaped; tabs and line breaks, which
// would end a field or a line of a file, as a character reference and <br>.
std::string html_text(std::string_view text);

}  // namespace tarvel
