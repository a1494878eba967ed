#pragma once
// Articles to display rows: which examples are shown, what is sent for
// translation (in one call), and how each item reads on screen.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parse/types.h"
#include "translate/translator.h"
#include "view/rows.h"

namespace tarvel {

// The words written before the words a row links to. Only the reader
// reads them: each link is a span's value, so their wording is free.
struct LinkWords {
    std::string see = "→参照: ";      // "див.": look this word up
    std::string compare = "→比較: ";  // "пор.", "порівн.": compare with this word
    std::string same_as = "＝ ";      // a sense that is another word's, as "Те саме, що"
    bool operator==(const LinkWords&) const = default;
};

// What the reader chose to see.
struct ViewOptions {
    bool translate_examples = true;
    bool show_original = false;
    int max_examples = 0;  // per sense; 0 shows every example
    // The headword's transcription after it; the caller's settings turn it on.
    bool show_ipa = false;
    LinkWords link_words = {};
};

// The translator is asked once, for the definitions and then the examples.
std::vector<ViewRow> build_view(const std::vector<Article>& articles, TextTranslator& translator,
                                const ViewOptions& options = {});

// Rows while translations are still on the way: built with the ones
// `known`, every other text sent standing as its original, as Pending.
std::vector<ViewRow> build_pending_view(const std::vector<Article>& articles, const TranslationMap& known,
                                        const ViewOptions& options = {});

// The line over a dictionary form's articles: "「косою」→ коса", the form
// drawn as a headword is.
ViewRow dictionary_form_row(std::string_view typed, std::string_view form);

// The headword line: the headword, then the grammar zone with its labels in Japanese.
std::vector<Span> head_row_parts(std::string_view headword, const std::vector<GramPart>& gram_parts);

// The transcription of a headword as its row shows it, " [dɔˈlɔnʲɑ]", and
// a note beside it when the headword's stress is unknown.
std::vector<Span> transcription_spans(std::string_view headword);

// The text of a sub-heading or cross reference, with "see"/"compare" markers
// rendered in `words` and each word they point to a link of its own.
std::vector<Span> ref_parts(std::string_view text, const LinkWords& words = {});

// A sense that is only "Те саме, що" and one word, with sense numbers
// perhaps ("Те саме, що прокла́сти 3, 5."): the word and its numbers
// ("прокла́сти 3, 5"), shown rather than translated. Nothing for any other
// sense.
std::optional<std::string> same_as_target(std::string_view sense);

// The form in which a text is sent for translation and looked up afterwards.
std::string for_mt(std::string_view text);
// The same for a sense text, with a relational or derived definition's
// opening abbreviation ("Стос.", "Зменш.", ...) and "за знач." written out.
std::string sense_for_mt(std::string_view text);

}  // namespace tarvel
