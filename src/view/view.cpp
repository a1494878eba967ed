#include "view/view.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <set>
#include <utility>

#include "text/phonetics.h"
#include "text/unicode.h"
#include "text/word.h"
#include "view/dash.h"
#include "view/glossary.h"

namespace tarvel {

namespace detail {

bool is_dash(char32_t c) { return c == U'-' || c == U'\u2013' || c == U'\u2014'; }

std::optional<SpacedDash> find_spaced_dash(std::u32string_view s, std::size_t min_start) {
    for (std::size_t k = min_start; k < s.size(); ++k) {
        if (!text::is_white_space(s[k])) continue;
        std::size_t j = k;
        while (j < s.size() && text::is_white_space(s[j])) ++j;
        if (j + 1 < s.size() && is_dash(s[j]) && text::is_white_space(s[j + 1])) {
            std::size_t rest = j + 1;
            while (rest < s.size() && text::is_white_space(s[rest])) ++rest;
            return SpacedDash{k, rest};
        }
        // Every start inside this run meets the same character after it.
        k = j - 1;
    }
    return std::nullopt;
}

}  // namespace detail

namespace {

bool is_blank(std::u32string_view s) { return text::strip(s).empty(); }

// Usage labels in Japanese inside "［］", then the government words as the
// page writes them ("［主に無人称］ кому").
void add_labels(const std::vector<std::string>& labels, std::vector<Span>& spans) {
    std::string usage;
    std::string government;
    for (const std::string& label : labels) {
        if (is_government_label(label)) {
            if (!government.empty()) government += ", ";
            government += label;
        } else {
            if (!usage.empty()) usage += "・";
            usage += label_ja(label);
        }
    }
    if (!usage.empty()) spans.push_back({SpanKind::Label, "［" + usage + "］ "});
    if (!government.empty()) spans.push_back({SpanKind::Gov, government + " "});
}

bool is_sense_number_char(char32_t c) {
    return text::is_decimal_digit(c) || c == U' ' || c == U',' || c == U'\u2014' || c == U'\u2013' || c == U'-';
}

bool is_same_as_word_char(char32_t c) {
    return text::is_letter(c) || text::is_stress_mark(c) || text::is_apostrophe(c) || c == U'-';
}

}  // namespace

std::optional<std::string> same_as_target(std::string_view sense) {
    static constexpr std::u32string_view opening = U"Те саме, що ";
    std::u32string t(text::strip(text::decode(sense)));
    if (!t.starts_with(opening)) return std::nullopt;
    t.erase(0, opening.size());
    if (t.ends_with(U'.')) t.pop_back();

    std::size_t k = 0;
    while (k < t.size() && text::is_white_space(t[k])) ++k;
    const std::size_t word_start = k;
    while (k < t.size() && is_same_as_word_char(t[k])) ++k;
    const std::u32string_view word(t.data() + word_start, k - word_start);
    if (word.empty() || !text::is_letter(word.front())) return std::nullopt;

    const std::u32string_view numbers = text::strip(std::u32string_view(t).substr(k));
    if (!numbers.empty()) {
        if (k == t.size() || !text::is_white_space(t[k])) return std::nullopt;
        if (!text::is_decimal_digit(numbers.front()) || !text::is_decimal_digit(numbers.back())) return std::nullopt;
        if (!std::all_of(numbers.begin(), numbers.end(), is_sense_number_char)) return std::nullopt;
    }
    std::string target = text::encode(word);
    if (!numbers.empty()) target += " " + text::encode(numbers);
    return target;
}

namespace {

// The key under which a sense text may be a starred remark: one space
// after the asterisk however the page wrote it ("*Образно." is "* образно").
std::string star_key(std::string_view text) {
    std::u32string s = text::decode(text);
    while (!s.empty() && (s.back() == U'.' || text::is_white_space(s.back()))) s.pop_back();
    if (!s.empty() && s.front() == U'*') {
        std::size_t k = 1;
        while (k < s.size() && text::is_white_space(s[k])) ++k;
        s.replace(0, k, U"* ");
    }
    return text::encode(text::to_lower(s));
}

// A sense "*" whose one label is the remark ("*", label "Образно."): shown
// from the glossaries and never sent for translation.
bool is_label_remark(const Item& item) {
    return item.kind == ItemKind::Def && item.text == "*" && item.labels.size() == 1;
}

std::string label_remark_ja(const Item& item) {
    auto star = STAR_JA.find(star_key("* " + item.labels.front()));
    return star != STAR_JA.end() ? star->second : "＊" + label_ja(item.labels.front());
}

// Segments of a reference text, each semicolon taking the whitespace after it.
std::vector<std::u32string> split_at_semicolons(std::u32string_view s) {
    std::vector<std::u32string> segments;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != U';') continue;
        segments.emplace_back(s.substr(start, i - start));
        std::size_t next = i + 1;
        while (next < s.size() && text::is_white_space(s[next])) ++next;
        start = next;
        i = next - 1;
    }
    segments.emplace_back(s.substr(std::min(start, s.size())));
    return segments;
}

struct Reference {
    std::size_t at;          // where the marker begins
    std::u32string_view marker;
    std::size_t target;      // where the text after the marker's period begins
};

// The earliest marker that begins a word and is followed by a period.
std::optional<Reference> find_reference(std::u32string_view s) {
    static constexpr std::array<std::u32string_view, 4> markers = {U"дав", U"див", U"порівн", U"пор"};
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i > 0 && text::is_word_char(s[i - 1])) continue;
        for (std::u32string_view m : markers) {
            std::size_t end = i + m.size();
            if (s.substr(i, m.size()) == m && end < s.size() && s[end] == U'.') {
                std::size_t target = end + 1;
                while (target < s.size() && text::is_white_space(s[target])) ++target;
                return Reference{i, m, target};
            }
        }
    }
    return std::nullopt;
}

// Each word of a list ("рука, нога.") a link of its own, after `lead`; the
// commas, spaces and closing punctuation around them are plain note text.
void add_link_list(std::string lead, std::u32string_view list, std::vector<Span>& spans) {
    auto closing = [](char32_t c) { return text::is_white_space(c) || c == U'.' || c == U';'; };
    std::string plain = std::move(lead);
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = list.find(U',', start);
        const std::size_t end = comma == std::u32string_view::npos ? list.size() : comma;
        std::size_t first = start;
        while (first < end && text::is_white_space(list[first])) ++first;
        std::size_t last = end;
        while (last > first && closing(list[last - 1])) --last;

        plain += text::encode(list.substr(start, first - start));
        if (last > first) {
            if (!plain.empty()) spans.push_back({SpanKind::Note, std::exchange(plain, {})});
            std::string word = text::encode(list.substr(first, last - first));
            spans.push_back({SpanKind::Note, word, word});
        }
        plain += text::encode(list.substr(last, end - last));
        if (comma == std::u32string_view::npos) break;
        plain += ',';
        start = comma + 1;
    }
    if (!plain.empty()) spans.push_back({SpanKind::Note, std::move(plain)});
}

void add_segment(std::u32string_view segment, const LinkWords& words, std::vector<Span>& spans) {
    if (is_blank(segment)) return;

    auto ref = find_reference(segment);
    if (ref && ref->marker != U"дав") {
        std::string head = text::encode(text::strip(segment.substr(0, ref->at)));
        const std::u32string_view targets = text::strip(segment.substr(ref->target));
        const std::string& word = ref->marker == U"див" ? words.see : words.compare;
        if (!head.empty()) {
            spans.push_back({SpanKind::Sub, std::move(head)});
            add_link_list(" " + word, targets, spans);
        } else {
            add_link_list(word, targets, spans);
        }
        return;
    }

    // A hyphen between spaces belongs to the heading's own words ("Му́ха
    // пролети́ть - чу́тно"); only a real dash sets off an explanation.
    const auto mark = [&](const detail::SpacedDash& d) {
        std::size_t k = d.start;
        while (text::is_white_space(segment[k])) ++k;
        return segment[k];
    };
    auto dash = detail::find_spaced_dash(segment);
    while (dash && mark(*dash) == U'-') dash = detail::find_spaced_dash(segment, dash->rest);
    if (dash) {
        spans.push_back({SpanKind::Sub, text::encode(segment.substr(0, dash->start))});
        spans.push_back({SpanKind::Note, text::encode(segment.substr(dash->start))});
        return;
    }
    spans.push_back({SpanKind::Sub, text::encode(segment)});
}

// "＝ прокла́сти 3, 5": the word is a link, its sense numbers are not.
void add_same_as(std::string_view target, const LinkWords& words, std::vector<Span>& spans) {
    const std::size_t space = target.find(' ');
    std::string word(target.substr(0, space));
    if (!words.same_as.empty()) spans.push_back({SpanKind::Note, words.same_as});
    spans.push_back({SpanKind::Note, word, word});
    if (space != std::string_view::npos) spans.push_back({SpanKind::Note, std::string(target.substr(space))});
}

bool ends_with_space(std::string_view s) { return !s.empty() && s.back() == ' '; }

bool starts_with_separator(std::string_view s) {
    return !s.empty() && (s.front() == ',' || s.front() == ' ' || s.front() == ';');
}

// Examples after each sense, sub-heading, reference or further headword, up to the limit.
std::vector<const Item*> kept_items(const Article& article, int max_examples) {
    std::vector<const Item*> kept;
    int count = 0;
    for (const Item& item : article.items) {
        if (item.kind != ItemKind::Ex) {
            count = 0;
            kept.push_back(&item);
            continue;
        }
        ++count;
        if (max_examples != 0 && count > max_examples) continue;
        kept.push_back(&item);
    }
    return kept;
}

}  // namespace

std::string for_mt(std::string_view text) {
    std::u32string s = text::without_stress(text::decode(text));

    std::size_t lead = 0;
    while (lead < s.size() && (text::is_white_space(s[lead]) || detail::is_dash(s[lead]))) ++lead;
    s.erase(0, lead);

    return text::encode(text::strip(clean_ws(s)));
}

std::string sense_for_mt(std::string_view text) {
    // Engines read the dictionary's abbreviations poorly; written out, a
    // relational definition translates as a sentence.
    static constexpr std::array<std::pair<std::u32string_view, std::u32string_view>, 12> written_out = {{
        {U"Стос.", U"Стосується"},       {U"Зменш.", U"Зменшувальне"},   {U"Збільш.", U"Збільшувальне"},
        {U"Пестл.", U"Пестливе"},        {U"Підсил.", U"Підсилювальне"}, {U"Прикм.", U"Прикметник"},
        {U"Присл.", U"Прислівник"},      {U"Власт.", U"Властивість"},    {U"Док.", U"Доконаний вид"},
        {U"Недок.", U"Недоконаний вид"}, {U"Однокр.", U"Однократне"},    {U"Пас.", U"Пасивне"},
    }};
    std::u32string s = text::decode(for_mt(text));
    std::size_t word_end = 0;
    while (word_end < s.size() && !text::is_white_space(s[word_end])) ++word_end;
    const std::u32string_view first(s.data(), word_end);

    bool definitional = first == U"Дія" || first == U"Стан";
    for (const auto& [abbr, full] : written_out) {
        if (first != abbr) continue;
        s.replace(0, word_end, full);
        definitional = true;
        break;
    }
    // A usage label inside the sentence is one of its words.
    static constexpr std::array<std::pair<std::u32string_view, std::u32string_view>, 3> in_sentence = {{
        {U"перев.", U"переважно"}, {U"зокр.", U"зокрема"}, {U"напр.", U"наприклад"}}};
    for (const auto& [abbr, full] : in_sentence) {
        for (std::size_t k = s.find(abbr); k != std::u32string::npos; k = s.find(abbr, k + 1)) {
            if (k > 0 && text::is_word_char(s[k - 1])) continue;
            s.replace(k, abbr.size(), full);
        }
    }
    if (!definitional) return text::encode(s);

    static constexpr std::u32string_view by_sense = U"за знач.";
    for (std::size_t k = s.find(by_sense); k != std::u32string::npos; k = s.find(by_sense, k)) {
        s.replace(k, by_sense.size(), U"за значенням");
    }
    return text::encode(s);
}

ViewRow dictionary_form_row(std::string_view typed, std::string_view form) {
    return {RowKind::DictForm,
            {{SpanKind::Note, "「" + std::string(typed) + "」→ "}, {SpanKind::Form, std::string(form)}},
            {}};
}

std::vector<Span> transcription_spans(std::string_view headword) {
    const text::Transcription transcription = text::transcribe(headword);
    if (transcription.phonemes.empty()) return {};
    std::vector<Span> spans{{SpanKind::Ipa, " [" + text::ipa(transcription) + "]", {}, std::string(headword)}};
    if (!transcription.stress_known) spans.push_back({SpanKind::Label, " 強勢不明"});
    return spans;
}

std::vector<Span> head_row_parts(std::string_view headword, const std::vector<GramPart>& gram_parts) {
    std::vector<Span> spans{{SpanKind::Head, std::string(headword)}};

    std::vector<const GramPart*> parts;
    for (const GramPart& part : gram_parts) {
        if (!is_blank(text::decode(part.text))) parts.push_back(&part);
    }

    for (std::size_t i = 0; i < parts.size(); ++i) {
        const GramPart& part = *parts[i];
        const std::string& previous = spans.back().text;
        std::string_view next = i + 1 < parts.size() ? std::string_view(parts[i + 1]->text) : std::string_view();
        switch (part.kind) {
        case GramKind::Label: {
            const bool government = is_government_label(part.text);
            std::string text = ends_with_space(previous) ? "" : " ";
            text += government ? part.text : label_ja(part.text);
            if (!next.empty() && !starts_with_separator(next)) text += ' ';
            spans.push_back({government ? SpanKind::Gov : SpanKind::Label, std::move(text)});
            break;
        }
        case GramKind::Head:
            spans.push_back({SpanKind::Head, (ends_with_space(previous) ? "" : " ") + part.text});
            break;
        case GramKind::Gram:
            spans.push_back({SpanKind::Gram, part.text});
            break;
        }
    }
    return spans;
}

std::vector<Span> ref_parts(std::string_view text, const LinkWords& words) {
    std::vector<Span> spans;
    std::vector<std::u32string> segments = split_at_semicolons(text::decode(text));
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i) spans.push_back({SpanKind::Note, "; "});
        add_segment(segments[i], words, spans);
    }
    return spans;
}

namespace {

using KeptItems = std::vector<const Item*>;

// Whether the text of a kept item goes out for translation.
bool is_sent(const Item& item, bool translate_examples) {
    switch (item.kind) {
    // A starred remark in any shape is shown from the glossary.
    case ItemKind::Def:
        return !item.text.empty() && !is_label_remark(item) && !same_as_target(item.text) &&
               !STAR_JA.contains(star_key(item.text));
    case ItemKind::Ex: return translate_examples;
    case ItemKind::Head2:
    case ItemKind::Sub:
    case ItemKind::Xref: return false;
    }
    return false;
}

// The texts one search sends for translation, as they are sent.
// Definitions first: they are what the reader looks at first, so they go
// out in the first batches.
std::vector<std::string> texts_to_translate(const std::vector<KeptItems>& kept, bool translate_examples) {
    std::vector<std::string> texts;
    for (ItemKind kind : {ItemKind::Def, ItemKind::Ex}) {
        for (const KeptItems& items : kept) {
            for (const Item* item : items) {
                if (item->kind != kind || !is_sent(*item, translate_examples)) continue;
                std::string t = kind == ItemKind::Def ? sense_for_mt(item->text) : for_mt(item->text);
                if (!t.empty()) texts.push_back(std::move(t));
            }
        }
    }
    return texts;
}

// What came back for the texts sent.
class Translations {
public:
    Translations(TranslationMap map, const std::vector<std::string>& sent)
        : map_(std::move(map)), sent_(sent.begin(), sent.end()) {}

    // The translator gives a sent text back unchanged when no translation
    // came: that text keeps the Ukrainian and says so by its kind.
    Span japanese(const std::string& key) const {
        auto it = map_.find(key);
        std::string text = it == map_.end() ? key : it->second;
        const bool untranslated = text == key && sent_.contains(key);
        return {untranslated ? SpanKind::Untranslated : SpanKind::Ja, std::move(text)};
    }

private:
    TranslationMap map_;
    std::set<std::string> sent_;
};

ViewRow head_row(const Article& article, const ViewOptions& options) {
    ViewRow row{RowKind::Head, {}, {}};
    if (article.gram_parts.empty()) {
        row.spans = head_row_parts(article.head, {GramPart{GramKind::Gram, article.gram}});
    } else {
        row.spans = head_row_parts(article.head, article.gram_parts);
    }
    if (options.show_ipa) {
        std::vector<Span> ipa = transcription_spans(article.head);
        row.spans.insert(row.spans.begin() + 1, ipa.begin(), ipa.end());
    }
    return row;
}

void add_head2_rows(const Item& item, std::vector<ViewRow>& rows) {
    rows.push_back({RowKind::Gap, {}, {}});
    rows.push_back({RowKind::Head, head_row_parts(item.text, item.parts), {}});
}

// The sense itself, after its number and labels: another word's sense as a
// link, a starred remark from the glossary, or the translation.
void add_sense(const Item& item, const Translations& translations, const ViewOptions& options,
               std::vector<Span>& spans) {
    if (std::optional<std::string> target = same_as_target(item.text)) {
        add_same_as(*target, options.link_words, spans);
        return;
    }
    if (auto star = STAR_JA.find(star_key(item.text)); star != STAR_JA.end()) {
        spans.push_back({SpanKind::Ja, star->second});
        return;
    }
    if (item.text.empty()) return;
    Span sense = translations.japanese(sense_for_mt(item.text));
    // Untranslated, the sense is its original already.
    const bool twice = sense.kind == SpanKind::Untranslated;
    spans.push_back(std::move(sense));
    if (options.show_original && !twice) spans.push_back({SpanKind::Orig, "  ［" + item.text + "］"});
}

// The government words among a sense's labels ("чиїх"), joined for a heading.
std::string government_of(const Item& sense) {
    std::string government;
    for (const std::string& label : sense.labels) {
        if (!is_government_label(label)) continue;
        government += (government.empty() ? "" : ", ") + label;
    }
    return government;
}

// Where a sense's government words stand: on its own row, or after the
// phrase heading before it ("Іти́ по стопа́х чиїх").
enum class Government { InRow, AtHeading };

ViewRow def_row(const Item& item, const Translations& translations, const ViewOptions& options,
                Government government) {
    ViewRow row{RowKind::Def, {}, {}};
    if (!item.num.empty()) row.spans.push_back({SpanKind::Num, item.num + " "});
    if (item.slash) row.spans.push_back({SpanKind::Num, "// "});
    if (is_label_remark(item)) {
        row.spans.push_back({SpanKind::Ja, label_remark_ja(item)});
        return row;
    }
    if (government == Government::AtHeading) {
        std::vector<std::string> usage;
        std::copy_if(item.labels.begin(), item.labels.end(), std::back_inserter(usage),
                     [](const std::string& label) { return !is_government_label(label); });
        add_labels(usage, row.spans);
    } else {
        add_labels(item.labels, row.spans);
    }
    // The form a sense is about stands as the page writes it, its labels after it.
    if (!item.form.empty()) {
        row.spans.push_back({SpanKind::Form, item.form + " "});
        add_labels(item.form_labels, row.spans);
    }
    add_sense(item, translations, options, row.spans);
    return row;
}

// A sub-heading, with the unnumbered reference after it on its line, if
// `joined` is one, then the words its phrase governs (`government`).
ViewRow sub_row(const Item& item, const Item* joined, const std::string& government, const LinkWords& words) {
    ViewRow row{RowKind::Sub, ref_parts(item.text, words), {}};
    if (joined != nullptr) {
        row.spans.push_back({SpanKind::Note, " "});
        for (Span& span : ref_parts(joined->text, words)) row.spans.push_back(std::move(span));
    }
    if (!government.empty()) row.spans.push_back({SpanKind::Gov, " " + government});
    return row;
}

ViewRow xref_row(const Item& item, const LinkWords& words) {
    ViewRow row{RowKind::Xref, {}, {}};
    if (!item.num.empty()) row.spans.push_back({SpanKind::Num, item.num + " "});
    for (Span& span : ref_parts(item.text, words)) row.spans.push_back(std::move(span));
    return row;
}

void add_example_rows(const Item& item, const Translations& translations, bool translate_examples,
                      std::vector<ViewRow>& rows) {
    ViewRow row{RowKind::Ex, {{SpanKind::Uk, item.text}}, {}};
    if (!item.cite.empty()) row.spans.push_back({SpanKind::Cite, " " + item.cite});
    rows.push_back(std::move(row));
    if (translate_examples) rows.push_back({RowKind::ExJa, {translations.japanese(for_mt(item.text))}, {}});
}

void add_article_rows(const Article& article, const KeptItems& items, const Translations& translations,
                      const ViewOptions& options, std::vector<ViewRow>& rows) {
    rows.push_back(head_row(article, options));
    // The sense whose government words stand after the heading before it.
    std::size_t governed_by_heading = items.size();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = *items[i];
        switch (item.kind) {
        case ItemKind::Head2: add_head2_rows(item, rows); break;
        case ItemKind::Def: {
            const Government government = i == governed_by_heading ? Government::AtHeading : Government::InRow;
            rows.push_back(def_row(item, translations, options, government));
            break;
        }
        case ItemKind::Sub: {
            // An unnumbered reference right after a sub-heading belongs to its line.
            const Item* next = i + 1 < items.size() ? items[i + 1] : nullptr;
            const bool joins = next != nullptr && next->kind == ItemKind::Xref && next->num.empty();
            const std::size_t sense = joins ? i + 2 : i + 1;
            std::string government;
            if (sense < items.size() && items[sense]->kind == ItemKind::Def) government = government_of(*items[sense]);
            if (!government.empty()) governed_by_heading = sense;
            rows.push_back(sub_row(item, joins ? next : nullptr, government, options.link_words));
            if (joins) ++i;
            break;
        }
        case ItemKind::Xref: rows.push_back(xref_row(item, options.link_words)); break;
        case ItemKind::Ex: add_example_rows(item, translations, options.translate_examples, rows); break;
        }
    }
    if (!article.source.empty()) rows.push_back({RowKind::Src, {{SpanKind::Src, article.source}}, {}});
    rows.push_back({RowKind::Gap, {}, {}});
}

}  // namespace

std::vector<ViewRow> build_view(const std::vector<Article>& articles, TextTranslator& translator,
                                const ViewOptions& options) {
    std::vector<KeptItems> kept;
    kept.reserve(articles.size());
    for (const Article& article : articles) kept.push_back(kept_items(article, options.max_examples));
    const std::vector<std::string> texts = texts_to_translate(kept, options.translate_examples);

    // One call per search, even with nothing to send, so the translator's
    // report always describes this search.
    const Translations translations(translator.translate_many(texts), texts);

    std::vector<ViewRow> rows;
    for (std::size_t a = 0; a < articles.size(); ++a) {
        add_article_rows(articles[a], kept[a], translations, options, rows);
    }
    return rows;
}

namespace {

// Answers from what is known, sending nothing.
class KnownTranslations : public TextTranslator {
public:
    explicit KnownTranslations(const TranslationMap& known) : known_(known) {}
    TranslationMap translate_many(const std::vector<std::string>& texts) override {
        TranslationMap out;
        out.reserve(texts.size());
        for (const std::string& text : texts) {
            auto it = known_.find(text);
            out.try_emplace(text, it == known_.end() ? text : it->second);
        }
        return out;
    }

private:
    const TranslationMap& known_;
};

}  // namespace

std::vector<ViewRow> build_pending_view(const std::vector<Article>& articles, const TranslationMap& known,
                                        const ViewOptions& options) {
    KnownTranslations translator(known);
    std::vector<ViewRow> rows = build_view(articles, translator, options);
    // An untranslated span is its text's key, so what is not known yet is pending.
    for (ViewRow& row : rows) {
        for (Span& span : row.spans) {
            if (span.kind == SpanKind::Untranslated && !known.contains(span.text)) span.kind = SpanKind::Pending;
        }
    }
    return rows;
}

}  // namespace tarvel
