#include "app/export.h"

#include <algorithm>
#include <set>

#include "text/cancel.h"

#include "text/files.h"
#include "text/unicode.h"

namespace tarvel {

namespace {

// Marks the word a note came from, invisible in Anki's card and editor.
constexpr std::string_view MARK_OPEN = "<!-- tarvel-ja:";
constexpr std::string_view MARK_CLOSE = " -->";

constexpr std::string_view ANKI_HEADER =
    "#separator:tab\n"
    "#html:true\n"
    "#notetype:Basic\n"
    "#deck:tarvel-ja\n"
    "#tags column:3\n";
constexpr std::string_view CSV_HEADER = "Front,Back,Tags\r\n";

// Text as HTML: markup characters escaped; tabs and line breaks, which
// would end a field or a line of the file, as a character reference and <br>.
std::string html(std::string_view text) {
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
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "<br>";
            break;
        case '\n': out += "<br>"; break;
        default: out += c;
        }
    }
    return out;
}

std::string unhtml(std::string_view text) {
    static const std::pair<std::string_view, char> refs[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#9;", '\t'}, {"&#45;", '-'}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool matched = false;
        for (const auto& [ref, c] : refs) {
            if (text.substr(i, ref.size()) == ref) {
                out += c;
                i += ref.size();
                matched = true;
                break;
            }
        }
        if (!matched) out += text[i++];
    }
    return out;
}

// The word inside an HTML comment, which no "--" may break.
std::string word_mark(std::string_view word) {
    std::string escaped;
    for (char c : html(word)) {
        if (c == '-' && !escaped.empty() && escaped.back() == '-') {
            escaped += "&#45;";
        } else {
            escaped += c;
        }
    }
    if (!escaped.empty() && escaped.back() == '-') escaped.replace(escaped.size() - 1, 1, "&#45;");
    return std::string(MARK_OPEN) + escaped + std::string(MARK_CLOSE);
}

std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string lower(std::string_view text) { return text::to_lower(text); }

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
                at = l.find(name, at + 1);
            }
        }
    }
    return false;
}

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The part of speech the grammar zone tells, as a tag; empty when unclear.
std::string part_of_speech(std::string_view headword, const std::vector<GramPart>& parts) {
    const std::string head = lower(for_mt(headword));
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

std::string spans_text(const std::vector<Span>& spans, std::initializer_list<SpanKind> kinds) {
    std::string out;
    for (const Span& span : spans) {
        if (std::find(kinds.begin(), kinds.end(), span.kind) != kinds.end()) out += span.text;
    }
    return out;
}

struct Sense {
    std::string num;
    std::string text;  // HTML
    std::string example;
    std::string example_ja;
    bool has_example = false;
};

struct Card {
    std::string headword;
    std::string grammar;
    std::vector<Sense> senses;
    std::vector<GramPart> parts;
};

std::string card_back(const Card& card, std::string_view word) {
    std::string back;
    if (!card.grammar.empty()) back += "<div class=\"gram\">" + html(card.grammar) + "</div>";
    for (const Sense& sense : card.senses) {
        back += "<div class=\"sense\">";
        if (!sense.num.empty()) back += "<b>" + html(sense.num) + "</b> ";
        back += sense.text;
        if (sense.has_example) {
            back += "<div class=\"ex\"><i>" + html(sense.example) + "</i>";
            if (!sense.example_ja.empty()) back += "<br>" + html(sense.example_ja);
            back += "</div>";
        }
        back += "</div>";
    }
    return back + word_mark(word);
}

// Lines of the output, as a file written by export_line holds them.
std::vector<std::string_view> lines_of(std::string_view content) {
    std::vector<std::string_view> lines;
    while (!content.empty()) {
        std::size_t end = content.find('\n');
        lines.push_back(content.substr(0, end));
        if (end == std::string_view::npos) break;
        content.remove_prefix(end + 1);
    }
    return lines;
}

using Steady = std::chrono::steady_clock;


}  // namespace

std::string not_found_path(const std::string& output) { return output + ".notfound.txt"; }

std::vector<std::string> word_list(std::string_view text) {
    std::vector<std::string> words;
    std::set<std::string> seen;
    for (std::string_view line : lines_of(text)) {
        std::string word = text::strip(line);
        if (word.empty() || !seen.insert(word).second) continue;
        words.push_back(std::move(word));
    }
    return words;
}

std::vector<ExportNote> notes_of(const SearchResult& result, std::string_view word) {
    // The grammar of each headword row, in the order build_view writes them.
    std::vector<std::vector<GramPart>> grammar;
    for (const Article& article : result.articles) {
        grammar.push_back(article.gram_parts.empty() ? std::vector<GramPart>{{GramKind::Gram, article.gram}}
                                                     : article.gram_parts);
        for (const Item& item : article.items) {
            if (item.kind == ItemKind::Head2) grammar.push_back(item.parts);
        }
    }

    std::vector<Card> cards;
    Sense* sense = nullptr;  // the one an example may belong to
    std::size_t heads = 0;
    for (const ViewRow& row : result.rows) {
        switch (row.kind) {
        case RowKind::Head: {
            Card card;
            auto first = std::find_if(row.spans.begin(), row.spans.end(),
                                      [](const Span& s) { return s.kind == SpanKind::Head; });
            if (first == row.spans.end()) break;
            card.headword = first->text;
            for (auto it = std::next(first); it != row.spans.end(); ++it) card.grammar += it->text;
            card.grammar = text::strip(card.grammar);
            if (heads < grammar.size()) card.parts = grammar[heads];
            ++heads;
            cards.push_back(std::move(card));
            sense = nullptr;
            break;
        }
        case RowKind::Def: {
            if (cards.empty()) break;
            Sense s;
            s.num = text::strip(spans_text(row.spans, {SpanKind::Num}));
            for (const Span& span : row.spans) {
                if (span.kind == SpanKind::Label) s.text += "<i>" + html(text::strip(span.text)) + "</i> ";
                if (span.kind == SpanKind::Gov) s.text += "<i>" + html(text::strip(span.text)) + "</i> ";
                if (span.kind == SpanKind::Form) s.text += "<b>" + html(text::strip(span.text)) + "</b> ";
                // A sense given as the same as another word's ("＝ добро́ 1").
                if (span.kind == SpanKind::Note) s.text += html(span.text);
                if (span.kind == SpanKind::Ja || span.kind == SpanKind::Untranslated) s.text += html(span.text);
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
                if (span.kind != SpanKind::Num) s.text += html(span.text);
            }
            cards.back().senses.push_back(std::move(s));
            sense = nullptr;
            break;
        }
        case RowKind::Ex:
            if (sense && !sense->has_example) {
                sense->has_example = true;
                sense->example = text::strip(spans_text(row.spans, {SpanKind::Uk}));
            } else {
                sense = nullptr;
            }
            break;
        case RowKind::ExJa:
            if (sense && sense->has_example && sense->example_ja.empty()) {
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

    std::vector<ExportNote> notes;
    for (const Card& card : cards) {
        ExportNote note;
        note.word = std::string(word);
        note.front = card.headword;
        note.back = card_back(card, word);
        note.tags.push_back("tarvel-ja");
        std::string pos = part_of_speech(card.headword, card.parts);
        if (!pos.empty()) note.tags.push_back(std::move(pos));
        notes.push_back(std::move(note));
    }
    return notes;
}

std::string export_header(ExportFormat format) {
    return std::string(format == ExportFormat::Anki ? ANKI_HEADER : CSV_HEADER);
}

std::string export_line(const ExportNote& note, ExportFormat format) {
    std::string tags;
    for (const std::string& tag : note.tags) {
        if (!tags.empty()) tags += ' ';
        // A tag is one word to Anki.
        std::string t = tag;
        std::replace_if(t.begin(), t.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n'; }, '_');
        tags += t;
    }
    if (format == ExportFormat::Anki) return html(note.front) + "\t" + note.back + "\t" + html(tags) + "\n";
    return csv_field(html(note.front)) + "," + csv_field(note.back) + "," + csv_field(tags) + "\r\n";
}

std::vector<std::string> exported_words(std::string_view content) {
    std::vector<std::string> words;
    std::set<std::string> seen;
    std::size_t at = 0;
    while ((at = content.find(MARK_OPEN, at)) != std::string_view::npos) {
        at += MARK_OPEN.size();
        std::size_t end = content.find(MARK_CLOSE, at);
        if (end == std::string_view::npos) break;
        std::string word = unhtml(content.substr(at, end - at));
        if (seen.insert(word).second) words.push_back(std::move(word));
        at = end + MARK_CLOSE.size();
    }
    return words;
}

ExportReport export_words(const std::vector<std::string>& words, const std::string& output,
                          const ExportOptions& options, const SearchServices& services,
                          const ExportProgressFn& progress, const std::stop_token& cancel,
                          const std::stop_token& abort) {
    // The pause between two words ends with either.
    std::stop_source either;
    std::stop_callback cancelled(cancel, [&either] { either.request_stop(); });
    std::stop_callback aborted(abort, [&either] { either.request_stop(); });
    ExportReport report;
    std::string content;
    if (auto existing = read_regular_file(output)) content = std::move(existing->data);
    const std::string header = export_header(options.format);
    if (content.empty()) {
        append_to_file(output, header);
    } else {
        if (!content.starts_with(header)) {
            throw ExportError(output + " is not a " +
                              (options.format == ExportFormat::Anki ? "tab-separated flashcard" : "CSV flashcard") +
                              " file of this program");
        }
        // A run killed in the middle of a line leaves that line out.
        if (content.back() != '\n') {
            content.erase(content.rfind('\n') + 1);
            replace_file(output, content);
        }
    }
    const std::vector<std::string> done_words = exported_words(content);
    const std::set<std::string> done(done_words.begin(), done_words.end());

    SearchOptions search_options = options.search;
    search_options.not_found_hint = NotFoundHint::None;
    // Making cards is not looking words up: the history keeps its counts,
    // while the pages are kept for reading offline and for a later run.
    search_options.record = false;
    search_options.view = ViewOptions{};
    search_options.view.translate_examples = true;
    search_options.view.max_examples = 1;

    ExportProgress state;
    state.total = words.size();
    auto tell = [&] {
        if (progress) progress(state);
    };

    const auto started = Steady::now();
    std::size_t searched = 0;
    std::optional<Steady::time_point> last_request;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (done.count(word)) {
            ++report.skipped;
            ++state.done;
            continue;
        }
        try {
            if (last_request) sleep_unless_stopped(*last_request + options.interval - Steady::now(), either.get_token());
            throw_if_stopped(either.get_token());
        } catch (const Cancelled&) {
            report.cancelled = true;
            break;
        }
        state.word = word;
        tell();

        last_request = Steady::now();
        SearchResult result;
        try {
            result = tarvel::search(word, search_options, services, {}, abort);
        } catch (const Cancelled&) {
            report.cancelled = true;
            break;
        }
        ++searched;
        if (result.outcome == SearchOutcome::Found) {
            std::string lines;
            std::vector<ExportNote> notes = notes_of(result, word);
            for (const ExportNote& note : notes) lines += export_line(note, options.format);
            // One write per word, so that a word is in the file whole or not at all.
            append_to_file(output, lines);
            report.notes += notes.size();
            ++report.words;
        } else {
            report.not_found.push_back(word);
        }
        ++state.done;

        // The pace so far, never faster than the interval allows.
        const auto left = std::count_if(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end(),
                                        [&](const std::string& w) { return !done.count(w); });
        auto per_word = std::max<Steady::duration>((Steady::now() - started) / static_cast<long>(searched),
                                                   options.interval);
        state.remaining = std::chrono::duration_cast<std::chrono::seconds>(per_word * static_cast<long>(left));
    }
    if (either.stop_requested() && state.done < state.total) report.cancelled = true;

    const std::string side = not_found_path(output);
    if (!report.not_found.empty()) {
        std::string list;
        for (const std::string& w : report.not_found) list += w + "\n";
        replace_file(side, list);
    } else if (!report.cancelled && file_stamp(side)) {
        replace_file(side, "");
    }
    state.word.clear();
    tell();
    return report;
}

}  // namespace tarvel
