/*
 * Builds flashcard notes, their fields as HTML, from the result of a search. The result is read
 * twice: entries_of goes through the parsed articles, cards_of through the rows of the view, and
 * notes_of pairs the two by position. The card gives what the screen shows; the entry gives the
 * source definitions, the word-form tables, the page's address and the grammar parts behind the
 * part-of-speech tag. Plain text goes through html_text once on its way into a field, so each
 * helper must keep to whether it returns plain text or HTML. Separately, context_field cuts the
 * sentence around a word out of a running text.
 */
#include "app/notes.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "text/phonetics.h"
#include "text/unicode.h"
#include "text/word.h"
#include "view/paradigm_rows.h"

namespace tarvel {

namespace {

std::string lower(std::string_view text) { return text::to_lower(text); }

// Without stress marks, lower case, trimmed.
std::string plain_word(std::string_view text) {
    // A homonym's number stays: "КОСА¹" becomes "коса¹", which keeps the notes of two homonyms
    // apart.
    return text::strip(lower(text::without_stress(text)));
}

// The same without a homonym's number: the word a table names.
std::string bare_word(std::string_view text) {
    // A superscript digit takes several bytes in UTF-8, so the number is removed from decoded
    // characters, not from bytes.
    std::u32string s = text::decode(plain_word(text));
    std::erase_if(s, [](char32_t c) { return text::is_superscript_digit(c); });
    return text::encode(s);
}

// Looks in the Label parts only, compared in lower case, so `names` must be given in lower case.
// The full stop in a name closes the abbreviation on the right; the test inside the loop guards
// its left side.
bool has_label(const std::vector<GramPart>& parts, std::initializer_list<std::string_view> names) {
    for (const GramPart& part : parts) {
        if (part.kind != GramKind::Label) continue;
        const std::string l = lower(part.text);
        for (std::string_view name : names) {
            std::size_t at = l.find(name);
            // Whole abbreviations only: "ж." but not the end of "недок.".
            while (at != std::string::npos) {
                bool starts = at == 0 || l[at - 1] == ' ' || l[at - 1] == ',' || l[at - 1] == '(';
                if (starts) return true;
                // A rejected match does not end the search: in "недок., док." the first "док."
                // follows a letter, the second follows a space and counts. Stepping by one byte is
                // enough, as a valid UTF-8 name can match only where a character starts.
                at = l.find(name, at + 1);
            }
        }
    }
    return false;
}

// The sizes are compared first because the subtraction is unsigned and would wrap round for a text
// shorter than the ending.
bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The part of speech the grammar zone tells, as a tag; empty when unclear.
std::string part_of_speech(std::string_view headword, const std::vector<GramPart>& parts) {
    const std::string head = lower(for_mt(headword));
    // The first test that holds decides, so the order matters: a label naming the part of speech
    // outright is tried before the gender labels, which other parts of speech can carry too.
    if (has_label(parts, {"прикм."})) return "形容詞";
    if (has_label(parts, {"присл."})) return "副詞";
    if (has_label(parts, {"займ."})) return "代名詞";
    if (has_label(parts, {"числ."})) return "数詞";
    if (has_label(parts, {"прийм."})) return "前置詞";
    if (has_label(parts, {"спол."})) return "接続詞";
    if (has_label(parts, {"част."})) return "助詞";
    if (has_label(parts, {"виг."})) return "間投詞";
    if (has_label(parts, {"док.", "недок."}) || ends_with(head, "ти") || ends_with(head, "тися") ||
        ends_with(head, "тись")) {
        return "動詞";
    }
    if (has_label(parts, {"ч.", "ж.", "с.", "мн."})) return "名詞";
    // Reached only when no label decided. Nouns share these endings, so the ending alone gives no
    // tag; the grammar zone has to list the other genders' endings as well.
    for (std::string_view end : {"ий", "ій", "ів", "їв", "ин", "їн"}) {
        if (ends_with(head, end)) {
            // Adjectives give their feminine and neuter endings: ", а, е."
            for (const GramPart& part : parts) {
                if (part.kind == GramKind::Gram && part.text.find("а, е") != std::string::npos) return "形容詞";
                if (part.kind == GramKind::Gram && part.text.find("я, є") != std::string::npos) return "形容詞";
            }
        }
    }
    return {};
}

// The matching spans are joined in row order with nothing between them. The result is plain text:
// callers escape it when they write it into a field.
std::string spans_text(const std::vector<Span>& spans, std::initializer_list<SpanKind> kinds) {
    std::string out;
    for (const Span& span : spans) {
        if (std::find(kinds.begin(), kinds.end(), span.kind) != kinds.end()) out += span.text;
    }
    return out;
}

// `text` wrapped in `tag`, the spaces around it left outside.
std::string wrapped(std::string_view text, std::string_view tag) {
    const std::string inner = text::strip(text);
    // Blank text is passed on without a tag, so no empty element is written.
    if (inner.empty()) return html_text(text);
    // `inner` starts with the first character that is not white space, so its place equals the
    // length of the leading space. For " ч. " and the tag "i" the result is " <i>ч.</i> ".
    const std::size_t lead = text.find(inner);
    return html_text(text.substr(0, lead)) + "<" + std::string(tag) + ">" + html_text(inner) + "</" + std::string(tag) +
           ">" + html_text(text.substr(lead + inner.size()));
}

// One headword of the articles: an article's own, or a further one inside
// it, with the senses that follow it.
struct Entry {
    std::string head;
    std::vector<GramPart> parts;
    // Pointers into the articles given to entries_of, not copies: those articles must outlive the
    // entry and stay unchanged.
    std::vector<const Item*> senses;
    std::size_t article = 0;  // which of the articles it belongs to
};

// Senses go to the headword opened last. An article with the items Def, Head2, Def, Def gives two
// entries, the first with one sense, the second with two.
std::vector<Entry> entries_of(const std::vector<Article>& articles) {
    std::vector<Entry> entries;
    for (std::size_t a = 0; a < articles.size(); ++a) {
        const Article& article = articles[a];
        // The article's own entry is added before its items are read, so `entries.back()` below
        // always exists. An article without split grammar parts gets its whole grammar text as a
        // single Gram part.
        entries.push_back(
            {article.head,
             article.gram_parts.empty() ? std::vector<GramPart>{{GramKind::Gram, article.gram}} : article.gram_parts,
             {},
             a});
        for (const Item& item : article.items) {
            if (item.kind == ItemKind::Head2) {
                // A further headword keeps its article's index, since page_url finds the address
                // by article, not by entry.
                entries.push_back({item.text, item.parts, {}, a});
            } else if (item.kind == ItemKind::Def && (!item.text.empty() || !item.form.empty())) {
                entries.back().senses.push_back(&item);
            }
        }
    }
    return entries;
}

// Only `text` is HTML already; the number and both examples are plain and are escaped when the
// fields are put together. Escaping `text` again would show its tags as characters.
struct Sense {
    std::string num;
    std::string text;  // HTML
    std::string example;
    std::string example_ja;
    // Kept apart from `example` because an example row may hold no Ukrainian span; the sense's one
    // place is then taken all the same.
    bool has_example = false;
};

// A headword row of the view and what follows it.
struct Card {
    std::string headword;
    std::string grammar;  // HTML
    std::vector<Sense> senses;
};

// One pass over the rows, in which each row belongs to the headword and sense before it. Senses
// that come before the first headword are dropped.
std::vector<Card> cards_of(const std::vector<ViewRow>& rows) {
    std::vector<Card> cards;
    // Points into the last card's vector of senses. Adding a sense may move that vector's storage,
    // so after each addition the pointer is taken again or cleared; a null pointer makes the
    // example rows that follow be ignored.
    Sense* sense = nullptr;  // the one an example may belong to
    for (const ViewRow& row : rows) {
        switch (row.kind) {
        case RowKind::Head: {
            auto first = std::find_if(row.spans.begin(), row.spans.end(),
                                      [](const Span& s) { return s.kind == SpanKind::Head; });
            if (first == row.spans.end()) break;
            Card card;
            card.headword = first->text;
            std::string grammar;
            for (auto it = std::next(first); it != row.spans.end(); ++it) {
                if (it->kind == SpanKind::Label) {
                    grammar += wrapped(it->text, "i");
                } else if (it->kind == SpanKind::Head) {
                    // The first Head span is the card's headword; further ones in the same row
                    // stay in the grammar zone, in bold.
                    grammar += wrapped(it->text, "b");
                } else {
                    grammar += html_text(it->text);
                }
            }
            // The zone follows the headword on screen; alone, its opening comma goes.
            grammar = text::strip(grammar);
            // ", -і, ж." becomes "-і, ж.". Only a comma in untagged text is found here, since a
            // zone that opens with a label starts with "<i>".
            if (grammar.starts_with(",")) grammar = text::strip(std::string_view(grammar).substr(1));
            card.grammar = std::move(grammar);
            cards.push_back(std::move(card));
            sense = nullptr;
            break;
        }
        case RowKind::Def: {
            if (cards.empty()) break;
            Sense s;
            s.num = text::strip(spans_text(row.spans, {SpanKind::Num}));
            for (const Span& span : row.spans) {
                // Each of these pieces is stripped and followed by one space outside its tag, so
                // the spacing does not depend on how the row spaced its spans. The pieces keep the
                // order of the row.
                if (span.kind == SpanKind::Label) s.text += "<i>" + html_text(text::strip(span.text)) + "</i> ";
                if (span.kind == SpanKind::Gov) s.text += "<i>" + html_text(text::strip(span.text)) + "</i> ";
                if (span.kind == SpanKind::Form) s.text += "<b>" + html_text(text::strip(span.text)) + "</b> ";
                // A sense given as the same as another word's ("＝ добро́ 1").
                if (span.kind == SpanKind::Note) s.text += html_text(span.text);
                if (span.kind == SpanKind::Ja || span.kind == SpanKind::Untranslated) s.text += html_text(span.text);
            }
            cards.back().senses.push_back(std::move(s));
            sense = &cards.back().senses.back();
            break;
        }
        case RowKind::Xref: {
            if (cards.empty()) break;
            Sense s;
            s.num = text::strip(spans_text(row.spans, {SpanKind::Num}));
            for (const Span& span : row.spans) {
                // The number is left out of the text because numbered() puts it in front when the
                // field is written.
                if (span.kind != SpanKind::Num) s.text += html_text(span.text);
            }
            cards.back().senses.push_back(std::move(s));
            // A cross-reference takes no examples; without this, a following example row would go
            // through a pointer to an earlier sense.
            sense = nullptr;
            break;
        }
        case RowKind::Ex:
            if (sense && !sense->has_example) {
                sense->has_example = true;
                sense->example = text::strip(spans_text(row.spans, {SpanKind::Uk}));
            } else {
                // A second example closes the sense. For the rows Ex, Ex, ExJa the translation
                // belongs to the second example and must not be put beside the first.
                sense = nullptr;
            }
            break;
        case RowKind::ExJa:
            if (sense && sense->has_example && sense->example_ja.empty()) {
                // Any other kind of span in the row is passed over, so a translation that is still
                // pending leaves this empty.
                sense->example_ja = text::strip(spans_text(row.spans, {SpanKind::Ja, SpanKind::Untranslated}));
            }
            sense = nullptr;
            break;
        case RowKind::Sub:
            // An idiom's own examples are not the sense's.
            sense = nullptr;
            break;
        default: break;
        }
    }
    return cards;
}

// A sense without a number gets no empty bold element and no stray space.
std::string numbered(std::string_view num) { return num.empty() ? std::string() : "<b>" + html_text(num) + "</b> "; }

std::string meanings_field(const Card& card) {
    std::string out;
    // `sense.text` goes in as it is, being HTML from cards_of.
    for (const Sense& sense : card.senses) out += "<div class=\"sense\">" + numbered(sense.num) + sense.text + "</div>";
    return out;
}

std::string examples_field(const Card& card) {
    std::string out;
    for (const Sense& sense : card.senses) {
        // Senses without an example are skipped, and the number is repeated on the others so that
        // each example can be matched to its meaning.
        if (!sense.has_example) continue;
        out += "<div class=\"ex\">" + numbered(sense.num) + "<i>" + html_text(sense.example) + "</i>";
        if (!sense.example_ja.empty()) out += "<br>" + html_text(sense.example_ja);
        out += "</div>";
    }
    return out;
}

std::string original_field(const Entry& entry) {
    std::string out;
    for (const Item* item : entry.senses) {
        std::string num = item->num;
        // The mark joins the number: "2" becomes "2 //", and a sense without a number shows "//"
        // alone.
        if (item->slash) num += num.empty() ? "//" : " //";
        out += "<div class=\"sense\">" + numbered(num);
        // Labels are joined by single spaces inside one italic element; an empty list writes
        // nothing.
        auto labelled = [&out](const std::vector<std::string>& labels) {
            if (labels.empty()) return;
            std::string joined;
            for (const std::string& label : labels) joined += (joined.empty() ? "" : " ") + label;
            out += "<i>" + html_text(joined) + "</i> ";
        };
        labelled(item->labels);
        // The word form the sense is about comes before its definition.
        if (!item->form.empty()) {
            out += "<b>" + html_text(item->form) + "</b> ";
            labelled(item->form_labels);
        }
        out += html_text(item->text) + "</div>";
    }
    return out;
}

// The word a table's summary names: "доло́ня - іменник, …" names долоня.
std::string table_word(const Paradigm& table) {
    std::string_view summary = table.summary;
    // The spaces around the dash are part of the search, so a hyphen inside a word does not cut
    // it. The dashes are tried in this order, and the first kind present decides, even if another
    // kind stands earlier in the summary.
    for (std::string_view dash : {" - ", " — ", " – "}) {
        std::size_t at = summary.find(dash);
        if (at != std::string_view::npos) return bare_word(summary.substr(0, at));
    }
    return bare_word(summary);
}

// The word-form tables as one HTML table each, headings in Japanese as the
// view has them.
std::string forms_field(const std::vector<Paradigm>& tables) {
    std::string out;
    // Holds the latest note row until a table takes it as its caption. It is cleared after use, so
    // a second table without a note of its own gets no caption.
    std::optional<std::string> caption;
    for (const ViewRow& row : paradigm_rows(tables)) {
        if (row.kind == RowKind::PNote) {
            caption = text::strip(spans_text(row.spans, {SpanKind::Uk, SpanKind::Ja}));
        } else if (row.kind == RowKind::PTable) {
            out += "<table class=\"forms\">";
            if (caption) out += "<caption>" + html_text(*caption) + "</caption>";
            caption.reset();
            for (const std::vector<TableCell>& line : row.lines) {
                out += "<tr>";
                for (const TableCell& cell : line) {
                    // Plain cells become "td"; cells of any other kind count as headings.
                    const char* tag = cell.kind == CellKind::PCell ? "td" : "th";
                    out += std::string("<") + tag + ">" + html_text(cell.text) + "</" + tag + ">";
                }
                out += "</tr>";
            }
            out += "</table>";
        }
    }
    return out;
}

// The tables whose summary names the entry's word; a lone headword takes
// the page's tables when none names any headword.
std::vector<Paradigm> tables_for(const Entry& entry, const std::vector<Entry>& entries,
                                 const std::vector<Paradigm>& tables) {
    std::vector<Paradigm> mine;
    for (const Paradigm& table : tables) {
        // Both sides lose the homonym's number, so a table named "коса" goes to КОСА¹ and КОСА²
        // alike.
        if (table_word(table) == bare_word(entry.head)) mine.push_back(table);
    }
    // With several headwords, an unnamed table could belong to any of them, so an entry without a
    // match gets none.
    if (mine.empty() && entries.size() == 1) {
        const bool any_named = std::any_of(tables.begin(), tables.end(), [&](const Paradigm& t) {
            return table_word(t) == bare_word(entries.front().head);
        });
        if (!any_named) mine = tables;
    }
    return mine;
}

// The address of the page an article came from: its dictionary form's,
// when the result shows several.
const std::string& page_url(const SearchResult& result, std::size_t article) {
    // `end` is the running count of articles. With shares of 2 and 3 articles, indexes 0 and 1
    // take the first address, 2 to 4 the second, and anything beyond falls back to the result's
    // own. This relies on the shares standing in the order of the articles; the reference returned
    // lives as long as `result`.
    std::size_t end = 0;
    for (const FormShare& share : result.forms) {
        end += share.articles;
        if (article < end) return share.url;
    }
    return result.url;
}

// A name for the sound's file that any file system and Anki's media folder
// take: the word's letters kept, what could part a path or a tag replaced.
std::string file_safe(std::string_view word) {
    std::string out;
    for (char c : word) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up are parts of multi-byte UTF-8 characters and are kept, so Cyrillic
        // letters stay whole. ASCII capitals are replaced as well, so the word must come in lower
        // case: "а/б" becomes "а_б".
        const bool plain = u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '\'';
        out += plain ? c : '_';
    }
    return out;
}

// The "発音" field and what makes its sound: "[sound:tarvel-ja-долоня.wav] [dɔˈlɔnʲɑ]".
void give_sound(Note& note, std::string_view headword) {
    const text::Transcription transcription = text::transcribe(headword);
    // A headword that gives no phonemes leaves the field, the file name and the phonemes all
    // empty.
    if (transcription.phonemes.empty()) return;
    note.sound_file = "tarvel-ja-" + file_safe(plain_word(headword)) + ".wav";
    note.phonemes = text::espeak_mnemonics(transcription);
    // transcription_field splits the field at "[sound:" and the first "] ", so this layout and
    // that function must change together.
    note[NoteField::Sound] =
        "[sound:" + html_text(note.sound_file) + "] " + html_text("[" + text::ipa(transcription) + "]");
}

// A blank line ends a sentence too, in either style of line ending. A single line break does not,
// so a sentence wrapped over several lines stays whole.
constexpr std::string_view SENTENCE_ENDS[] = {".", "!", "?", "\u2026", "\n\n", "\r\n\r\n"};
// Closing quotes and brackets that belong to the sentence they end.
constexpr std::string_view CLOSERS[] = {"\u00bb", "\u201d", "\u201c", "\"", ")", "'"};
// A sentence longer than this either side of the word is cut.
constexpr std::size_t CONTEXT_SIDE_BYTES = 400;

// The start of the UTF-8 character at or after `at`.
std::size_t char_boundary(std::string_view text, std::size_t at) {
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    return at;
}

// Where the sentence holding byte `at` starts, looked for no further back
// than CONTEXT_SIDE_BYTES; `cut` tells that it was not found so near.
std::size_t sentence_start(std::string_view text, std::size_t at, bool& cut) {
    // The comparison comes first because the subtraction is unsigned. For a word at byte 1000 the
    // search starts at byte 600, or at the next character's start if 600 falls inside one.
    const std::size_t limit = at > CONTEXT_SIDE_BYTES ? char_boundary(text, at - CONTEXT_SIDE_BYTES) : 0;
    const std::string_view near = text.substr(limit, at - limit);
    std::optional<std::size_t> start;
    for (std::string_view end : SENTENCE_ENDS) {
        const std::size_t found = near.rfind(end);
        // Each mark gives its last place before the word; the latest of them wins, and the
        // sentence starts just after it.
        if (found != std::string_view::npos) start = std::max(start.value_or(0), limit + found + end.size());
    }
    // Reaching the very start of the text is a proper beginning, not a cut.
    cut = !start && limit > 0;
    if (!cut) return start.value_or(limit);
    // Cut between words.
    const std::size_t space = near.find(' ');
    // The window may open in the middle of a word, so the rest of that word is dropped. Without a
    // space the limit stands, which is at least the start of a character.
    return space == std::string_view::npos ? limit : limit + space + 1;
}

// Where the sentence holding byte `at` ends, its closing mark and quotes
// included, looked for no further than CONTEXT_SIDE_BYTES.
std::size_t sentence_end(std::string_view text, std::size_t at, bool& cut) {
    // `at` plus the allowance may lie past the end of the text; char_boundary then returns it
    // unchanged, and the minimum brings it back.
    const std::size_t limit = std::min(text.size(), char_boundary(text, at + CONTEXT_SIDE_BYTES));
    // Taken from byte 0, not from `at`, so that places found in it are places in `text`.
    const std::string_view near = text.substr(0, limit);
    std::optional<std::size_t> end;
    for (std::string_view mark : SENTENCE_ENDS) {
        const std::size_t found = near.find(mark, at);
        if (found == std::string_view::npos) continue;
        const bool paragraph = mark.front() == '\n' || mark.front() == '\r';
        // The earliest end wins. A mark is included in the sentence, a paragraph break is not.
        end = std::min(end.value_or(limit), paragraph ? found : found + mark.size());
    }
    cut = !end && limit < text.size();
    std::size_t out = end.value_or(limit);
    if (cut) {
        // Cut between words.
        const std::size_t space = near.rfind(' ');
        // A space at or before the word's end would cut into the word itself, so only a later one
        // is used.
        if (space != std::string_view::npos && space > at) out = space;
    }
    // Repeats until a pass adds nothing, so a run such as a quote followed by a bracket is taken
    // whole. It looks in `text`, not `near`, as closers may lie beyond the limit. A cut sentence
    // has no end of its own and takes none.
    for (bool more = !cut; more;) {
        more = false;
        for (std::string_view closer : CLOSERS) {
            if (text.substr(out).starts_with(closer)) {
                out += closer.size();
                more = true;
            }
        }
    }
    return out;
}

// `text` as HTML on one line: every run of white space one space.
std::string one_line_html(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            space = true;
            continue;
        }
        // The space is written only once another character follows, so runs at either end vanish;
        // context_field has to restore those beside the word.
        if (space && !out.empty()) out += ' ';
        space = false;
        out += c;
    }
    // Escaping comes after the collapse; the other way round, line breaks would already have
    // become "<br>".
    return html_text(out);
}

}  // namespace

// "[sound:x.wav] [abc]" gives "[abc]". A field without the sound part comes back whole, and one
// with nothing after the sound part gives an empty string. The first "] " is the right one because
// file_safe leaves no brackets or spaces in the file name.
std::string transcription_field(const Note& note) {
    const std::string& field = note[NoteField::Sound];
    if (!field.starts_with("[sound:")) return field;
    const std::size_t close = field.find("] ");
    return close == std::string::npos ? std::string() : field.substr(close + 2);
}

// Clears the sound's reference, file name and phonemes together, so the note never names a file it
// no longer describes. A second call changes nothing.
void drop_sound(Note& note) {
    note[NoteField::Sound] = transcription_field(note);
    note.sound_file.clear();
    note.phonemes.clear();
}

// The word's byte offsets must refer to this same `text`. For "Він\nмає косу." and the word "косу"
// the result is "Він має <b>косу</b>.".
std::string context_field(std::string_view text, const text::TextWord& word) {
    bool cut_before = false;
    bool cut_after = false;
    const std::size_t start = sentence_start(text, word.byte_begin, cut_before);
    const std::size_t end = sentence_end(text, word.byte_end, cut_after);
    std::string lead = one_line_html(text.substr(start, word.byte_begin - start));
    std::string tail = one_line_html(text.substr(word.byte_end, end - word.byte_end));
    // The spaces the collapse took at the word's sides come back.
    const auto is_space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    // A side that collapsed to nothing gets no space, so the field does not begin or end with a
    // blank.
    if (word.byte_begin > start && is_space(text[word.byte_begin - 1]) && !lead.empty()) lead += ' ';
    if (word.byte_end < end && is_space(text[word.byte_end]) && !tail.empty()) tail.insert(0, " ");
    const std::string ellipsis = "\u2026";
    return (cut_before ? ellipsis : "") + lead + "<b>" + html_text(word.text) + "</b>" + tail +
           (cut_after ? ellipsis : "");
}

// One example is enough because cards_of keeps only the first of each sense, and the original text
// is off because original_field takes it from the articles.
ViewOptions note_view() {
    ViewOptions view;
    view.translate_examples = true;
    view.show_original = false;
    view.max_examples = 1;
    return view;
}

// Tells whether cards_of would find every example's translation settled: each example row must be
// followed directly by its translation row, with nothing pending in it. Rows without examples
// pass.
bool rows_serve_notes(const std::vector<ViewRow>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].kind != RowKind::Ex) continue;
        // The test for the last row comes first and keeps the index `i + 1` within the vector.
        if (i + 1 == rows.size() || rows[i + 1].kind != RowKind::ExJa) return false;
        for (const Span& span : rows[i + 1].spans) {
            if (span.kind == SpanKind::Pending) return false;
        }
    }
    return true;
}

// Fit for element text and for attribute values in double quotes; a single quote is not escaped.
// The result holds no raw tab or line break. Every character handled is ASCII, so the bytes of
// other characters pass through unchanged.
std::string html_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#9;"; break;
        case '\r':
            // A Windows line ending gives one "<br>", not two.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "<br>";
            break;
        case '\n': out += "<br>"; break;
        default: out += c;
        }
    }
    return out;
}

// notes_of fills the Word field through this same function, so keys made from the articles alone
// can be compared with those of finished notes.
std::string note_key(std::string_view headword) { return html_text(plain_word(headword)); }

std::vector<std::string> note_keys(const std::vector<Article>& articles) {
    std::vector<std::string> keys;
    for (const Entry& entry : entries_of(articles)) keys.push_back(note_key(entry.head));
    return keys;
}

// Makes one note per card, in row order. A card with no entry at its position still becomes a
// note: its original text and forms stay empty, its source is the result's own address, and its
// tag rests on the headword alone.
std::vector<Note> notes_of(const SearchResult& result, std::string_view word) {
    const std::vector<Entry> entries = entries_of(result.articles);
    const std::vector<Card> cards = cards_of(result.rows);
    std::vector<Note> notes;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const Card& card = cards[i];
        // The rows come from the articles, one headword row per entry.
        const Entry* entry = i < entries.size() ? &entries[i] : nullptr;
        Note note;
        // The word passed in by the caller; the Word field below has the key of the card's own
        // headword, which may differ.
        note.word = std::string(word);
        note[NoteField::Word] = note_key(card.headword);
        note[NoteField::Headword] = html_text(card.headword);
        note[NoteField::Grammar] = card.grammar;
        note[NoteField::Meanings] = meanings_field(card);
        note[NoteField::Examples] = examples_field(card);
        if (entry) {
            note[NoteField::Original] = original_field(*entry);
            note[NoteField::Forms] = forms_field(tables_for(*entry, entries, result.paradigms));
        }
        give_sound(note, card.headword);
        const std::string& page = entry ? page_url(result, entry->article) : result.url;
        if (!page.empty()) {
            // Escaped once and used twice, as the link's target and as its visible text.
            const std::string url = html_text(page);
            note[NoteField::Source] = "<a href=\"" + url + "\">" + url + "</a>";
        }
        note.tags.push_back("tarvel-ja");
        std::string pos = part_of_speech(card.headword, entry ? entry->parts : std::vector<GramPart>{});
        // An unclear part of speech adds no tag, so no empty tag gets into the list.
        if (!pos.empty()) note.tags.push_back(std::move(pos));
        notes.push_back(std::move(note));
    }
    return notes;
}

}  // namespace tarvel
