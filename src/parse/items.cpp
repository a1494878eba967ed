#include "parse/items.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parse/classify.h"
#include "text/unicode.h"
#include "text/word.h"

namespace tarvel {
namespace {

using std::u32string;
using std::u32string_view;

constexpr char32_t kEmDash = U'\u2014';
constexpr char32_t kLozenge = U'\u25CA';
constexpr char32_t kTriangle = U'\u25B2';

// Examples and heading connectors this long are sentences, not labels or glue.
constexpr std::size_t kLongItalic = 25;
// Longest plain connector or bracketed variant inside a heading.
constexpr std::size_t kMaxConnector = 40;

bool is_ws(char32_t c) { return text::is_white_space(c); }
bool is_one_of(char32_t c, u32string_view set) { return set.find(c) != u32string_view::npos; }

bool contains_letter(u32string_view t) {
    return std::any_of(t.begin(), t.end(), [](char32_t c) { return LETTER(c); });
}

bool starts_with_ws(u32string_view t) { return !t.empty() && is_ws(t.front()); }
bool ends_with_ws(u32string_view t) { return !t.empty() && is_ws(t.back()); }

u32string stripped(u32string_view t) { return u32string(text::strip(t)); }

template <class Pred>
u32string_view drop_leading(u32string_view t, Pred pred) {
    std::size_t k = 0;
    while (k < t.size() && pred(t[k])) ++k;
    return t.substr(k);
}

template <class Pred>
u32string_view drop_trailing(u32string_view t, Pred pred) {
    std::size_t k = t.size();
    while (k > 0 && pred(t[k - 1])) --k;
    return t.substr(0, k);
}

// Optional whitespace, then one of `set`.
bool opens_with(u32string_view t, u32string_view set) {
    const std::size_t k = skip_white_space(t, 0);
    return k < t.size() && is_one_of(t[k], set);
}

// A whitespace character right before a parenthesised group; the position
// of that whitespace character, leftmost first.
std::optional<std::size_t> find_spaced_group(u32string_view t) {
    for (std::size_t k = 0; k + 1 < t.size(); ++k) {
        if (is_ws(t[k]) && t[k + 1] == U'(' && CITE_RE(t.substr(k + 1))) return k;
    }
    return std::nullopt;
}

bool is_ukrainian_capital(char32_t c) {
    return (c >= U'\u0410' && c <= U'\u042F') || c == U'\u0406' || c == U'\u0407' ||
           c == U'\u0404' || c == U'\u0490';
}

// ".", "!" or "?", whitespace, then a capital: a new sentence starts there.
bool has_sentence_break(u32string_view t) {
    for (std::size_t k = 0; k < t.size(); ++k) {
        if (!is_one_of(t[k], U".!?")) continue;
        const std::size_t q = skip_white_space(t, k + 1);
        if (q > k + 1 && q < t.size() && is_ukrainian_capital(t[q])) return true;
    }
    return false;
}

// "(" or "[", 1 to 40 characters without brackets, ")" or "]".
bool is_short_note(u32string_view p) {
    if (p.size() < 3 || p.size() > kMaxConnector + 2) return false;
    if (!is_one_of(p.front(), U"([") || !is_one_of(p.back(), U")]")) return false;
    const u32string_view inner = p.substr(1, p.size() - 2);
    return std::none_of(inner.begin(), inner.end(), [](char32_t c) { return is_one_of(c, U"()[]"); });
}

// What stood between two runs on the page.
enum class Seam { Tight, Spaced };
Seam seam(bool whitespace) { return whitespace ? Seam::Spaced : Seam::Tight; }

// Appends `next` to `piece`, with one space where the page had whitespace
// at the seam. A word that the page split between runs stays one word.
void attach(u32string& piece, Seam at, u32string_view next) {
    if (at == Seam::Spaced && !piece.empty() && !next.empty() && !ends_with_ws(piece)) piece += U' ';
    piece += next;
}

// Spaces run up against brackets and closing punctuation.
u32string tighten_spaces(u32string_view t) {
    u32string out;
    out.reserve(t.size());
    for (char32_t c : t) {
        if (c == U' ' && !out.empty() && is_one_of(out.back(), U"([")) continue;
        if (is_one_of(c, U")],;:.!?")) {
            while (!out.empty() && out.back() == U' ') out.pop_back();
        }
        out += c;
    }
    return out;
}

bool is_sense_lead(char32_t c) { return is_ws(c) || is_one_of(c, U",;:.\u2014\u2013-"); }

// A semicolon that closes a text only joined it to the next one on the page.
u32string without_closing_semicolons(u32string_view t) {
    return u32string(drop_trailing(t, [](char32_t c) { return is_ws(c) || c == U';'; }));
}
bool is_slash_lead(char32_t c) { return is_sense_lead(c) || c == U'/'; }

// Whether the text ends with a cross-reference marker's own full stop.
bool ends_with_marker(u32string_view t) {
    std::size_t k = t.size();
    while (k > 0 && !is_ws(t[k - 1])) --k;
    return XREF_RE(text::to_lower(t.substr(k))).has_value();
}

Item make_def(std::string num, std::vector<std::string> labels, std::string text_) {
    Item item;
    item.kind = ItemKind::Def;
    item.num = std::move(num);
    item.labels = std::move(labels);
    item.text = std::move(text_);
    return item;
}

// The first letter of the text is a lower-case one.
bool first_letter_lower(u32string_view t) {
    const auto letter = std::find_if(t.begin(), t.end(), LETTER);
    return letter != t.end() && text::is_lowercase(*letter);
}

// A lower-case word with a stress mark, directly followed by a comma, at
// the start of the text: a word form such as "до́бре, рого,".
bool opens_with_stressed_word(u32string_view t) {
    const std::size_t start = skip_white_space(t, 0);
    std::size_t k = start;
    bool stressed = false;
    while (k < t.size() &&
           (LETTER(t[k]) || text::is_stress_mark(t[k]) || text::is_apostrophe(t[k]) || t[k] == U'-')) {
        stressed = stressed || text::is_stress_mark(t[k]);
        ++k;
    }
    if (!stressed || k >= t.size() || t[k] != U',') return false;
    const u32string_view word = t.substr(start, k - start);
    return first_letter_lower(word) && std::none_of(word.begin(), word.end(), text::is_uppercase);
}

// Where the first word holding a capital letter begins, or the text's size.
std::size_t first_capitalised_word(u32string_view t) {
    std::size_t k = 0;
    while (k < t.size()) {
        k = skip_white_space(t, k);
        const std::size_t start = k;
        bool capital = false;
        for (; k < t.size() && !is_ws(t[k]); ++k) {
            if (text::is_uppercase(t[k])) capital = true;
        }
        if (capital) return start;
    }
    return t.size();
}

// A sub-sense's letter ("а)" to "з)") that opens it where it stands: at
// the start of a run, or after ": ", "; " or ". ".
bool is_sub_sense_letter(char32_t c) { return u32string_view(U"абвгґдеєжз").find(c) != u32string_view::npos; }

std::vector<std::size_t> sub_sense_starts(u32string_view t) {
    std::vector<std::size_t> starts;
    for (std::size_t k = 0; k + 2 < t.size(); ++k) {
        if (!is_sub_sense_letter(t[k]) || t[k + 1] != U')' || !is_ws(t[k + 2])) continue;
        std::size_t before = k;
        while (before > 0 && is_ws(t[before - 1])) --before;
        const bool run_start = before == 0;
        const bool after_stop = before < k && before > 0 && is_one_of(t[before - 1], U":;.");
        if (run_start || after_stop) starts.push_back(k);
    }
    return starts;
}

Item make_ex(std::string text_, std::string cite) {
    Item item;
    item.kind = ItemKind::Ex;
    item.text = std::move(text_);
    item.cite = std::move(cite);
    return item;
}

Item make_sub(std::string text_) {
    Item item;
    item.kind = ItemKind::Sub;
    item.text = std::move(text_);
    return item;
}

Item make_xref(std::string text_, std::string num) {
    Item item;
    item.kind = ItemKind::Xref;
    item.text = std::move(text_);
    item.num = std::move(num);
    return item;
}

struct WorkToken {
    TokenKind kind = TokenKind::Plain;
    u32string text;
};

// One piece of the sense being collected: running text, bold text inside
// the sense, a usage label, or a word form with its labels.
enum class EntryKind { Text, Bold, Label, Form, FormLabel };

struct Entry {
    EntryKind kind = EntryKind::Text;
    u32string text;
    // A label's italic as the page wrote it, before trimming; a cross
    // reference is rebuilt from it so that its spacing survives.
    u32string page_text;
};

// Whether the buffer is still only a sense's opening (its number or "//",
// punctuation and usage labels), kept up as entries arrive so that asking
// costs nothing however long the paragraph.
struct Opening {
    bool only = true;
    std::size_t labels = 0;
    bool reference = false;      // one of the labels is "див." or the like
    u32string lead;              // the running text before the first label
    std::size_t separators = 0;  // commas and semicolons after the last label
    bool other = false;          // anything but those and whitespace after it
};

struct Heading {
    u32string text;
    std::size_t next = 0;
};

enum class Walk { Continue, Stop };

// Where the heading walk stands.
struct HeadingWalk {
    std::vector<u32string> pieces;
    std::size_t j = 0;
    std::size_t resume = 0;
    // A "див."-like marker: how many pieces came before it, and its position.
    std::optional<std::pair<std::size_t, std::size_t>> marker;
    // An opening-bracket piece whose following run has not been taken yet.
    bool bracket_pending = false;
    // A run whose leading closing brackets went into the pieces, with its
    // text as it was before.
    std::optional<std::pair<std::size_t, u32string>> shortened;
};

class ParagraphParser {
public:
    explicit ParagraphParser(const Tokens& toks);
    std::vector<Item> parse_tokens();

private:
    void mend_site_slips();
    void glue_italics();

    std::size_t take_italic(std::size_t i);
    bool opens_example(std::size_t i) const;
    void add_non_example(const u32string& t);
    void add_label(const u32string& t, EntryKind kind = EntryKind::Label);
    bool only_labels_so_far() const;
    bool sentence_started() const;
    bool continues_label_chain() const;
    bool form_may_start() const;
    std::optional<std::size_t> take_form(std::size_t i);
    std::size_t gather_example(std::size_t i, std::vector<u32string>& pieces);
    u32string take_citation(std::size_t m, u32string& example);
    u32string dialogue_prefix();

    std::size_t take_bold(std::size_t i);
    std::size_t take_plain(std::size_t i);
    void take_plain_text(u32string_view t);

    void add_entry(Entry entry);
    bool buf_has_content() const;
    void flush();
    Heading heading_chain(std::size_t i);
    Walk walk_italic(HeadingWalk& w);
    Walk walk_closing(HeadingWalk& w);
    Walk walk_opening(HeadingWalk& w);
    Walk walk_plain(HeadingWalk& w);
    Walk stop_at_italic(HeadingWalk& w);
    std::optional<Walk> walk_collocates(HeadingWalk& w);

    bool is_blank(std::size_t k) const;
    std::size_t next_non_blank(std::size_t j) const;
    void set_token(std::size_t k, u32string text);

    std::vector<WorkToken> toks_;
    // The same tokens in UTF-8, kept in step for the citation look-ahead.
    Tokens toks_utf8_;
    std::size_t n_ = 0;
    std::vector<Entry> buffer_;
    Opening opening_;
    bool first_item_ = true;
    // A sub-sense's letter opens the text being collected.
    bool sub_sense_ = false;
    // An idiom's "◊" has been met in this paragraph.
    bool idiom_ = false;
    std::vector<Item> items_;
};

ParagraphParser::ParagraphParser(const Tokens& toks) {
    toks_.reserve(toks.size());
    for (const Token& t : toks) toks_.push_back({t.kind, text::decode(t.text)});
    mend_site_slips();
    glue_italics();
    n_ = toks_.size();
    toks_utf8_.reserve(n_);
    for (const WorkToken& t : toks_) toks_utf8_.push_back({t.kind, text::encode(t.text)});
}

// Adjacent plain runs become one, as the tokeniser delivers them.
void merge_plain(std::vector<WorkToken>& toks) {
    std::vector<WorkToken> out;
    out.reserve(toks.size());
    for (WorkToken& t : toks) {
        if (t.kind == TokenKind::Plain && !out.empty() && out.back().kind == TokenKind::Plain)
            out.back().text += t.text;
        else
            out.push_back(std::move(t));
    }
    toks = std::move(out);
}

// The site sometimes sets a shade's "//" inside the italic example before
// it, and a paragraph's sense number inside its opening italic label. Both
// are moved out into plain text, where they are read as usual.
void ParagraphParser::mend_site_slips() {
    std::vector<WorkToken> moved;
    moved.reserve(toks_.size() + 2);
    for (WorkToken& t : toks_) {
        const u32string_view r = text::rstrip(t.text);
        if (t.kind != TokenKind::Italic || r.size() <= 2 || !r.ends_with(U"//")) {
            moved.push_back(std::move(t));
            continue;
        }
        u32string italic(text::rstrip(r.substr(0, r.size() - 2)));
        if (!italic.empty()) moved.push_back({TokenKind::Italic, std::move(italic)});
        moved.push_back({TokenKind::Plain, U"// "});
    }
    merge_plain(moved);

    std::size_t first = 0;
    while (first < moved.size() && moved[first].kind == TokenKind::Plain && text::strip(moved[first].text).empty())
        ++first;
    if (first < moved.size() && moved[first].kind == TokenKind::Italic) {
        if (const std::optional<Match> num = NUM_RE(moved[first].text)) {
            WorkToken number{TokenKind::Plain, moved[first].text.substr(0, num->end)};
            moved[first].text.erase(0, num->end);
            if (moved[first].text.empty())
                moved[first] = std::move(number);
            else
                moved.insert(moved.begin() + static_cast<std::ptrdiff_t>(first), std::move(number));
            merge_plain(moved);
        }
    }
    toks_ = std::move(moved);
}

// 1 to 4 letters and at most one whitespace: the tail of a word that the
// page split between an italic run and a plain one.
bool is_word_tail(u32string_view b) {
    std::size_t k = 0;
    while (k < b.size() && LETTER(b[k])) ++k;
    if (k < 1 || k > 4) return false;
    return b.size() == k || (b.size() == k + 1 && is_ws(b[k]));
}

void ParagraphParser::glue_italics() {
    std::size_t k = 0;
    while (k + 2 < toks_.size()) {
        const WorkToken& a = toks_[k];
        const WorkToken& b = toks_[k + 1];
        const WorkToken& c = toks_[k + 2];
        if (a.kind == TokenKind::Italic && c.kind == TokenKind::Italic && b.kind == TokenKind::Plain &&
            is_word_tail(b.text) && !a.text.ends_with(U' ')) {
            u32string merged = a.text;
            merged += text::rstrip(b.text);
            if (b.text.ends_with(U' ')) merged += U' ';
            merged += c.text;
            toks_[k].text = std::move(merged);
            toks_.erase(toks_.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                        toks_.begin() + static_cast<std::ptrdiff_t>(k) + 3);
            continue;  // the merged run may glue with the next pair
        }
        ++k;
    }
}

std::vector<Item> ParagraphParser::parse_tokens() {
    std::size_t i = 0;
    while (i < n_) {
        switch (toks_[i].kind) {
        case TokenKind::Italic: i = take_italic(i); break;
        case TokenKind::Bold: i = take_bold(i); break;
        case TokenKind::Plain: i = take_plain(i); break;
        }
    }

    flush();
    return std::move(items_);
}

// A hyphen between spaces inside an example is a dialogue dash, as the one
// that opens it is; hyphens inside words stay.
u32string dialogue_dashes(u32string example) {
    for (std::size_t k = 1; k + 1 < example.size(); ++k) {
        if (example[k] == U'-' && is_ws(example[k - 1]) && is_ws(example[k + 1])) example[k] = kEmDash;
    }
    return example;
}

// Italic abbreviations that open a relational or derived definition
// ("Стос. до кишені", "Дія за знач. пролітати").
bool is_definitional_abbreviation(u32string_view t) {
    static const std::vector<u32string_view> words = {
        U"Стос.", U"Зменш.", U"Збільш.", U"Пестл.", U"Підсил.", U"Прикм.", U"Присл.",
        U"Дія",   U"Стан",   U"Власт.",  U"Док.",   U"Недок.",  U"Однокр.", U"Пас.",
    };
    return std::find(words.begin(), words.end(), t) != words.end();
}

// "Образно." and "У порівн." introduce the examples after them.
bool is_starred_remark(u32string_view t) {
    const u32string lower = text::to_lower(t);
    return lower == U"образно." || lower == U"у порівн.";
}

// An italic run: an example sentence, a usage label, or a word inside the sense.
std::size_t ParagraphParser::take_italic(std::size_t i) {
    const u32string t = toks_[i].text;
    if (is_definitional_abbreviation(text::strip(t)) && i + 1 < n_ && toks_[i + 1].kind == TokenKind::Plain) {
        const u32string_view next = text::lstrip(toks_[i + 1].text);
        if (next.starts_with(U"до ") || next.starts_with(U"за знач.")) {
            u32string entry(1, U' ');
            entry += text::strip(t);
            entry += U' ';
            add_entry({EntryKind::Text, std::move(entry), {}});
            return i + 1;
        }
    }
    // Labels that follow the sense's labels after a comma or semicolon are
    // labels too ("перен., чого"), however long, unless a citation or a
    // capital makes the run an example.
    const u32string_view run = text::strip(t);
    if (continues_label_chain() && !run.empty() && text::is_lowercase(run.front()) &&
        !detail::has_cite_after(toks_utf8_, i + 1)) {
        add_label(t);
        return i + 1;
    }
    if (!opens_example(i)) {
        add_non_example(t);
        return i + 1;
    }

    std::vector<u32string> pieces;
    const std::size_t m = gather_example(i, pieces);

    u32string example = join_parts(pieces);
    if (example.starts_with(U'-') && !example.starts_with(U"--")) {
        example = U"\u2014 " +
                  stripped(drop_leading(example, [](char32_t c) { return c == U'-' || c == U' '; }));
    }

    const u32string cite = take_citation(m, example);

    example = dialogue_dashes(without_closing_semicolons(dialogue_prefix() + example));

    flush();
    items_.push_back(make_ex(text::encode(example), text::encode(cite)));
    return m;
}

bool ParagraphParser::opens_example(std::size_t i) const {
    const u32string& t = toks_[i].text;
    if (is_label_text(u32string_view(t)) || !contains_letter(t) || is_starred_remark(text::strip(t))) return false;
    if (detail::has_cite_after(toks_utf8_, i + 1)) return true;
    const u32string_view s = text::strip(t);
    if (s.size() >= kLongItalic) return true;
    const char32_t first = s.front();  // not empty: t holds a letter
    return text::is_uppercase(first) || is_one_of(first, U"\u00AB\"\u201C\u201E\u2014\u2013-");
}

void ParagraphParser::add_non_example(const u32string& t) {
    // Only the chain that opens a sense is its labels; an abbreviation inside
    // the sentence ("що застосовується перев. на ...") is a word of it. A
    // cross-reference marker makes the sense a reference wherever it stands.
    const bool in_sentence = sentence_started() && !XREF_RE(text::strip(t));
    if (!contains_letter(t) || (buf_has_content() && (in_sentence || !is_label_text(u32string_view(t))))) {
        add_entry({EntryKind::Text, U" " + t + U" ", {}});
        return;
    }
    add_label(t);
}

void ParagraphParser::add_label(const u32string& t, EntryKind kind) {
    const auto trimmable = [](char32_t c) { return is_one_of(c, U" \u2014\u2013,;"); };
    add_entry({kind, u32string(drop_trailing(drop_leading(t, trimmable), trimmable)), t});
}

// Whether the buffer holds only what opens a sense: its number or "//",
// punctuation, and at least one usage label.
bool ParagraphParser::only_labels_so_far() const { return opening_.only && opening_.labels > 0; }

// Whether the sense's own words have begun: letters past its number, "//",
// opening labels and a word form.
bool ParagraphParser::sentence_started() const {
    if (!opening_.only) return true;
    if (opening_.labels > 0) return false;
    u32string_view lead = opening_.lead;
    if (const std::optional<Match> num = NUM_RE(lead)) lead.remove_prefix(num->end);
    // A word form with its endings ("до́бре, рого,") is grammar, and its labels follow it.
    return contains_letter(lead) && !opens_with_stressed_word(lead);
}

// Whether only a comma or a semicolon, inside the last label's italic or
// after it, stands between the sense's labels and what comes next.
bool ParagraphParser::continues_label_chain() const {
    return only_labels_so_far() && opening_.separators == 1 && !opening_.other;
}

// A form may follow the sense's labels, unless one of them points elsewhere:
// the bold word after "див." is the reference's target.
bool ParagraphParser::form_may_start() const { return only_labels_so_far() && !opening_.reference; }

// A word form after the sense's labels: the runs up to the first italic or
// the first capitalised word, and the labels of the italic right after
// it. It is a form only when a comma closes it or an italic follows; then
// the definition text starts after it. Returns where the main loop goes on.
std::optional<std::size_t> ParagraphParser::take_form(std::size_t i) {
    u32string gathered;
    std::size_t m = i;
    std::optional<u32string> rest;  // what follows the form in the run at m
    while (m < n_ && toks_[m].kind != TokenKind::Italic) {
        const u32string& t = toks_[m].text;
        const std::size_t capital = first_capitalised_word(t);
        if (capital < t.size()) {
            gathered += t.substr(0, capital);
            rest = t.substr(capital);
            break;
        }
        gathered += t;
        ++m;
    }
    const bool at_italic = !rest && m < n_;
    const u32string_view closing = text::rstrip(gathered);
    const u32string cleaned = clean_ws(gathered);
    const u32string form(drop_trailing(text::strip(cleaned), [](char32_t c) { return is_ws(c) || c == U','; }));
    if (!contains_letter(form) || !(at_italic || closing.ends_with(U','))) return std::nullopt;

    add_entry({EntryKind::Form, form, {}});
    if (rest) {
        set_token(m, std::move(*rest));
        return m;
    }
    if (at_italic && !opens_example(m)) {
        add_label(toks_[m].text, EntryKind::FormLabel);
        return m + 1;
    }
    return m;
}

// Collects the pieces of the example that opens at italic i; returns the
// position after them.
std::size_t ParagraphParser::gather_example(std::size_t i, std::vector<u32string>& pieces) {
    pieces.push_back(stripped(toks_[i].text));
    // Whether the run behind the last piece ended in whitespace.
    bool tail_ws = ends_with_ws(toks_[i].text);
    std::size_t m = i + 1;
    while (m < n_ && toks_[m].kind == TokenKind::Plain) {
        const u32string glue = toks_[m].text;

        if (m + 1 < n_ && toks_[m + 1].kind == TokenKind::Italic && BRACKET_RE(glue)) {
            const u32string& italic = toks_[m + 1].text;
            if (!glue.empty() && text::is_alpha(glue.back())) {
                u32string piece = stripped(glue);
                attach(piece, seam(starts_with_ws(italic)), text::strip(italic));
                pieces.push_back(std::move(piece));
            } else {
                pieces.push_back(stripped(glue));
                pieces.push_back(stripped(italic));
            }
            tail_ws = ends_with_ws(italic);
            m += 2;
            continue;
        }

        if (!glue.empty() && text::is_alpha(glue.front())) {
            const std::optional<std::size_t> group = find_spaced_group(glue);
            if (m + 1 < n_ && toks_[m + 1].kind == TokenKind::Italic && !group) {
                const u32string& italic = toks_[m + 1].text;
                attach(pieces.back(), seam(tail_ws), text::rstrip(glue));
                attach(pieces.back(), seam(ends_with_ws(glue) || starts_with_ws(italic)), text::strip(italic));
                tail_ws = ends_with_ws(italic);
                m += 2;
                continue;
            }
            if (group) {
                attach(pieces.back(), seam(tail_ws), u32string_view(glue).substr(0, *group));
                set_token(m, glue.substr(*group));
            }
            break;
        }

        if (opens_with(glue, U"\u2014\u2013-")) {
            const std::size_t k = skip_white_space(glue, skip_white_space(glue, 0) + 1);
            if (k < glue.size() && is_one_of(glue[k], U"\u00AB\"\u201C")) {
                const std::optional<std::size_t> group = find_spaced_group(glue);
                if (group && !has_sentence_break(u32string_view(glue).substr(0, *group))) {
                    pieces.push_back(stripped(u32string_view(glue).substr(0, *group)));
                    set_token(m, glue.substr(*group));
                }
            }
        }
        break;
    }
    return m;
}

// The citation in the plain run at m, and a bracketed note standing
// before it, which joins the example.
u32string ParagraphParser::take_citation(std::size_t m, u32string& example) {
    if (m >= n_ || toks_[m].kind != TokenKind::Plain) return {};

    u32string t = toks_[m].text;
    const std::size_t open = skip_white_space(t, 0);
    if (open < t.size() && t[open] == U'[') {
        const std::size_t close = t.find(U']', open + 1);
        if (close != u32string::npos) {
            const std::size_t paren = skip_white_space(t, close + 1);
            if (paren < t.size() && t[paren] == U'(') {
                example = join_parts(std::vector<u32string>{example, t.substr(open, close + 1 - open)});
                t.erase(0, paren);
                set_token(m, t);
            }
        }
    }

    const std::optional<Match> cite = CITE_RE(t);
    if (!cite) return {};
    u32string group = t.substr(cite->group_begin, cite->group_end - cite->group_begin);
    if (is_scientific_name(group)) return {};
    set_token(m, t.substr(cite->end));
    return group;
}

// A dash or a bracketed speaker closing the running text opens a line of
// dialogue: it moves from the sense to the example.
u32string ParagraphParser::dialogue_prefix() {
    if (buffer_.empty() || buffer_.back().kind != EntryKind::Text) return {};
    u32string& entry = buffer_.back().text;

    const u32string_view trimmed = text::rstrip(entry);
    if (!trimmed.empty() && is_dash(trimmed.back()) &&
        (trimmed.size() == 1 || is_ws(trimmed[trimmed.size() - 2]))) {
        entry.resize(trimmed.size() - 1);
        return U"\u2014 ";
    }

    const std::optional<Match> note = SPEAKER_RE(entry);
    if (note) {
        const u32string_view matched = u32string_view(entry).substr(note->begin, note->end - note->begin);
        if (contains_letter(matched)) {
            u32string prefix = stripped(matched) + U" ";
            entry.resize(note->begin);
            return prefix;
        }
    }
    return {};
}

// A bold run: a sub-heading when it opens an item or follows a sense that
// ends with a semicolon, otherwise bold text inside the sense.
std::size_t ParagraphParser::take_bold(std::size_t i) {
    if (form_may_start() && first_letter_lower(toks_[i].text)) {
        if (const std::optional<std::size_t> next = take_form(i)) return *next;
    }

    const auto trim_heading = [](const u32string& h) {
        return text::encode(drop_trailing(h, [](char32_t c) { return c == U' ' || is_dash(c); }));
    };

    if (!buf_has_content()) {
        bool diamond = false;
        // "▲" opens a terminological phrase, and stays before it as "◊" does.
        bool triangle = false;
        std::optional<char32_t> opener;
        for (const Entry& e : buffer_) {
            if (e.text.find(kLozenge) != u32string::npos) diamond = idiom_ = true;
            if (e.text.find(kTriangle) != u32string::npos) triangle = true;
            if (e.kind == EntryKind::Text && !opener) {
                const std::size_t k = e.text.find_first_of(U"([");
                if (k != u32string::npos) opener = e.text[k];
            }
        }
        flush();
        Heading heading = heading_chain(i);
        // Bold spaces or dashes alone head nothing.
        if (trim_heading(heading.text).empty()) return heading.next;
        if (opener) heading.text.insert(heading.text.begin(), *opener);
        if (diamond && !heading.text.starts_with(kLozenge)) heading.text = U"\u25CA " + heading.text;
        if (triangle && !diamond && !heading.text.starts_with(kTriangle)) heading.text = U"\u25B2 " + heading.text;
        items_.push_back(make_sub(trim_heading(heading.text)));
        first_item_ = false;
        return heading.next;
    }

    const Entry& last = buffer_.back();
    const u32string_view last_text = text::strip(last.text);
    if (last.kind == EntryKind::Text && !last_text.empty() && last_text.back() == U';' &&
        std::count(last_text.begin(), last_text.end(), U'(') <=
            std::count(last_text.begin(), last_text.end(), U')')) {
        flush();
        const Heading heading = heading_chain(i);
        if (trim_heading(heading.text).empty()) return heading.next;
        items_.push_back(make_sub(trim_heading(heading.text)));
        first_item_ = false;
        return heading.next;
    }

    add_entry({EntryKind::Bold, toks_[i].text, {}});
    return i + 1;
}

// Plain text: a form after the sense's labels, sub-senses opened by their
// letters, shades opened by "//".
std::size_t ParagraphParser::take_plain(std::size_t i) {
    if (form_may_start() && opens_with_stressed_word(toks_[i].text)) {
        if (const std::optional<std::size_t> next = take_form(i)) return *next;
    }

    const u32string t = toks_[i].text;
    std::size_t from = 0;
    for (std::size_t start : sub_sense_starts(t)) {
        take_plain_text(u32string_view(t).substr(from, start - from));
        flush();
        sub_sense_ = true;
        from = start;
    }
    take_plain_text(u32string_view(t).substr(from));
    return i + 1;
}

// "//" after some content opens a further shade of the sense. The site runs
// several shades together in one plain run, so every "//" with a letter
// since the last split opens one; the first also does when the sense
// before it came in earlier runs.
void ParagraphParser::take_plain_text(u32string_view t) {
    if (t.empty()) return;
    std::size_t from = 0;  // the previous split point
    bool first = true;
    for (std::size_t slash = t.find(U"//"); slash != u32string::npos; slash = t.find(U"//", slash + 2)) {
        const u32string_view before = u32string_view(t).substr(from, slash - from);
        const bool split = contains_letter(before) || (first && buf_has_content());
        first = false;
        if (!split) continue;
        add_entry({EntryKind::Text, u32string(before), {}});
        flush();
        from = slash;
    }
    add_entry({EntryKind::Text, u32string(t.substr(from)), {}});
}

void ParagraphParser::add_entry(Entry entry) {
    Opening& o = opening_;
    const auto count_gap = [&o](u32string_view gap) {
        for (char32_t c : gap) {
            if (c == U',' || c == U';')
                ++o.separators;
            else if (!is_ws(c))
                o.other = true;
        }
    };
    if (o.only && entry.kind == EntryKind::Label) {
        if (o.labels == 0) {
            if (const std::optional<Match> num = NUM_RE(o.lead)) o.lead.erase(0, num->end);
            o.only = !contains_letter(o.lead);
            o.lead.clear();
        }
        ++o.labels;
        o.reference = o.reference || XREF_RE(text::strip(entry.text)).has_value();
        o.separators = 0;
        o.other = false;
        // A comma or semicolon may close the label's italic itself.
        const u32string_view page = entry.page_text;
        const auto closing = [](char32_t c) { return is_ws(c) || c == U',' || c == U';'; };
        count_gap(page.substr(drop_trailing(page, closing).size()));
    } else if (o.only && entry.kind == EntryKind::Text) {
        if (o.labels == 0) {
            o.lead += entry.text;
        } else {
            o.only = !contains_letter(entry.text);
            count_gap(entry.text);
        }
    } else {
        o.only = false;
    }
    buffer_.push_back(std::move(entry));
}

bool ParagraphParser::buf_has_content() const {
    return std::any_of(buffer_.begin(), buffer_.end(), [](const Entry& e) {
        return e.kind == EntryKind::Label || e.kind == EntryKind::FormLabel || contains_letter(e.text);
    });
}

// Turns the collected pieces into one sense or cross reference.
void ParagraphParser::flush() {
    if (buffer_.empty()) return;
    const std::vector<Entry> entries = std::move(buffer_);
    buffer_.clear();
    opening_ = Opening();

    std::vector<std::string> labels;
    std::vector<std::string> form_labels;
    u32string form;
    u32string body;
    for (const Entry& e : entries) {
        switch (e.kind) {
        case EntryKind::Label: labels.push_back(text::encode(text::strip(e.text))); break;
        case EntryKind::FormLabel: form_labels.push_back(text::encode(text::strip(e.text))); break;
        case EntryKind::Form: form += e.text; break;
        case EntryKind::Text:
        case EntryKind::Bold: body += e.text; break;
        }
    }
    body = tighten_spaces(text::strip(clean_ws(body)));

    // A sub-sense's letter is its number wherever the sub-sense stands.
    const bool numbered = first_item_ || sub_sense_;
    sub_sense_ = false;
    std::u32string num;
    if (numbered) {
        if (const std::optional<Match> m = NUM_RE(body)) {
            num = body.substr(m->group_begin, m->group_end - m->group_begin);
            body.erase(0, m->end);
        }
    }

    body = u32string(drop_leading(body, is_sense_lead));

    const bool slash = body.starts_with(U"//");
    if (slash) body = u32string(drop_leading(body, is_slash_lead));

    body = without_closing_semicolons(stripped(body));

    const bool is_xref = std::any_of(entries.begin(), entries.end(), [](const Entry& e) {
        return e.kind == EntryKind::Label && XREF_RE(text::strip(e.text));
    });
    if (is_xref) {
        u32string raw;
        for (const Entry& e : entries) {
            const bool italic = e.kind == EntryKind::Label || e.kind == EntryKind::FormLabel;
            raw += italic ? e.page_text : e.text;
        }
        raw = u32string(drop_leading(text::strip(clean_ws(raw)), is_slash_lead));
        // The comma, semicolon or full stop that ends a reference belongs to
        // the sentence around it; a marker keeps its own full stop.
        const auto closing = [](char32_t c) { return is_ws(c) || c == U',' || c == U';'; };
        raw = u32string(drop_trailing(raw, closing));
        if (raw.ends_with(U'.') && !ends_with_marker(raw)) {
            raw.pop_back();
            raw = u32string(drop_trailing(raw, closing));
        }
        if (numbered) {
            if (const std::optional<Match> m = NUM_RE(raw)) raw.erase(0, m->end);
        }
        if (contains_letter(raw)) items_.push_back(make_xref(text::encode(raw), text::encode(num)));
        first_item_ = false;
        return;
    }

    // A starred remark whose word the site linked comes as plain text
    // ("*Образно."); it is the same remark as the italic one.
    if (labels.empty() && form.empty() && body.starts_with(U'*')) {
        const u32string remark = stripped(u32string_view(body).substr(1));
        if (is_starred_remark(remark)) {
            labels.push_back(text::encode(remark));
            body = U"*";
        }
    }

    if (contains_letter(body) || !labels.empty() || !form.empty()) {
        Item def = make_def(text::encode(num), std::move(labels), text::encode(body));
        def.slash = slash;
        def.form = text::encode(form);
        def.form_labels = std::move(form_labels);
        items_.push_back(std::move(def));
    }
    first_item_ = false;
}

// Gathers an idiom or phrase spread over bold runs and their connectors.
Heading ParagraphParser::heading_chain(std::size_t i) {
    HeadingWalk w;
    w.pieces.push_back(toks_[i].text);
    w.j = i + 1;
    w.resume = i + 1;
    while (w.j < n_) {
        Walk step = Walk::Continue;
        const WorkToken& tok = toks_[w.j];
        if (is_blank(w.j)) {
            ++w.j;
        } else if (tok.kind == TokenKind::Italic) {
            step = walk_italic(w);
        } else if (tok.kind == TokenKind::Bold) {
            w.pieces.push_back(tok.text);
            w.bracket_pending = false;
            ++w.j;
            w.resume = w.j;
        } else if (opens_with(tok.text, U")]")) {
            step = walk_closing(w);
        } else if (std::all_of(tok.text.begin(), tok.text.end(),
                               [](char32_t c) { return is_ws(c) || c == U'(' || c == U'['; })) {
            const std::optional<Walk> group = idiom_ ? walk_collocates(w) : std::nullopt;
            step = group ? *group : walk_opening(w);
        } else {
            step = walk_plain(w);
        }
        if (step == Walk::Stop) break;
    }

    if (w.marker) {
        std::size_t e = w.resume;
        while (e < n_ && is_blank(e)) ++e;
        bool follower_is_dash = false;
        if (e < n_ && toks_[e].kind == TokenKind::Italic) {
            const u32string_view x = text::strip(toks_[e].text);
            follower_is_dash = x.empty() || u32string_view(U"\u2014\u2013-").find(x) != u32string_view::npos;
        } else if (e < n_ && toks_[e].kind == TokenKind::Plain) {
            follower_is_dash = opens_with(toks_[e].text, U"\u2014\u2013-");
        }
        // Without a dash after it the marker is a cross reference of its own.
        if (!follower_is_dash) {
            const auto [count, position] = *w.marker;
            w.pieces.resize(count);
            // The main loop reads the runs after the marker again, whole.
            if (w.shortened) set_token(w.shortened->first, std::move(w.shortened->second));
            return {join_parts(w.pieces), position};
        }
    }
    return {join_parts(w.pieces), w.resume};
}

// A short italic connector before a bold run or a closing bracket.
Walk ParagraphParser::walk_italic(HeadingWalk& w) {
    const std::size_t j = w.j;
    if (j + 1 >= n_ || detail::has_cite_after(toks_utf8_, j + 1)) return stop_at_italic(w);

    const u32string& x = toks_[j].text;
    const std::size_t m = next_non_blank(j);
    if (m < n_ && toks_[m].kind == TokenKind::Bold && x.size() < kLongItalic) {
        if (!w.marker && XREF_RE(text::strip(x))) w.marker = {w.pieces.size(), j};
        w.pieces.push_back(x);
        w.pieces.push_back(toks_[m].text);
        w.j = m + 1;
        w.resume = w.j;
        w.bracket_pending = false;
        return Walk::Continue;
    }
    if (m < n_ && toks_[m].kind == TokenKind::Plain && opens_with(toks_[m].text, U")]") && x.size() < kLongItalic) {
        w.pieces.push_back(x);
        w.j = m;
        w.resume = w.j;
        w.bracket_pending = false;
        return Walk::Continue;
    }
    return stop_at_italic(w);
}

// An opening bracket whose italic ends the heading belongs to the text
// that follows, which reads it again from the resume position.
Walk ParagraphParser::stop_at_italic(HeadingWalk& w) {
    if (w.bracket_pending) {
        w.pieces.pop_back();
        w.bracket_pending = false;
    }
    return Walk::Stop;
}

// What may stand between the collocates of an idiom: commas, and "і т. ін."
// or "і под." closing the list. Appends the pieces; false for anything else.
bool collocate_fillers(u32string_view t, std::vector<u32string>& pieces) {
    std::size_t k = skip_white_space(t, 0);
    while (k < t.size()) {
        const u32string_view at = t.substr(k);
        std::size_t taken = 0;
        for (u32string_view filler : {u32string_view(U","), u32string_view(U"і т. ін."), u32string_view(U"і под.")}) {
            if (at.starts_with(filler)) taken = filler.size();
        }
        if (taken == 0) return false;
        pieces.emplace_back(at.substr(0, taken));
        k = skip_white_space(t, k + taken);
    }
    return true;
}

// The words an idiom goes with, in parentheses right after its heading
// ("З м’я́сом (вирвати, відірвати і т. ін.)"): italic runs, commas and "і т.
// ін.". They belong to the heading. Nothing when the runs are not such a group.
std::optional<Walk> ParagraphParser::walk_collocates(HeadingWalk& w) {
    if (text::strip(toks_[w.j].text) != U"(") return std::nullopt;
    std::size_t before = w.j;
    while (before > 0 && is_blank(before - 1)) --before;
    if (before == 0 || toks_[before - 1].kind != TokenKind::Bold) return std::nullopt;

    std::vector<u32string> pieces{U"("};
    bool italic = false;
    for (std::size_t k = w.j + 1; k < n_; ++k) {
        const u32string& x = toks_[k].text;
        if (toks_[k].kind == TokenKind::Bold) return std::nullopt;
        if (toks_[k].kind == TokenKind::Italic) {
            pieces.push_back(stripped(x));
            italic = true;
            continue;
        }
        const std::size_t close = x.find(U')');
        if (!collocate_fillers(u32string_view(x).substr(0, close), pieces)) return std::nullopt;
        if (close == u32string::npos) continue;
        if (!italic) return std::nullopt;

        pieces.push_back(U")");
        w.pieces.insert(w.pieces.end(), pieces.begin(), pieces.end());
        w.bracket_pending = false;
        u32string rest = x.substr(close + 1);
        if (!text::strip(rest).empty()) {
            w.shortened = {k, x};
            set_token(k, std::move(rest));
            w.j = w.resume = k;
            return Walk::Stop;
        }
        w.j = w.resume = k + 1;
        return Walk::Continue;
    }
    return std::nullopt;
}

// Closing brackets, possibly followed by ":" or ",", end a bracketed variant.
Walk ParagraphParser::walk_closing(HeadingWalk& w) {
    const u32string& x = toks_[w.j].text;
    std::size_t k = skip_white_space(x, 0);
    while (k < x.size() && is_one_of(x[k], U")]")) ++k;
    k = skip_white_space(x, k);
    if (k < x.size() && is_one_of(x[k], U":,")) ++k;
    w.pieces.push_back(stripped(u32string_view(x).substr(0, k)));

    u32string rest = x.substr(k);
    if (!text::strip(rest).empty()) {
        w.shortened = {w.j, x};
        set_token(w.j, std::move(rest));
        w.resume = w.j;
        return Walk::Stop;
    }
    ++w.j;
    w.resume = w.j;
    return Walk::Continue;
}

// Opening brackets before a bold or italic run.
Walk ParagraphParser::walk_opening(HeadingWalk& w) {
    const std::size_t m = next_non_blank(w.j);
    if (m >= n_ || (toks_[m].kind != TokenKind::Bold && toks_[m].kind != TokenKind::Italic)) return Walk::Stop;
    w.pieces.push_back(stripped(toks_[w.j].text));
    w.bracket_pending = true;
    w.j = m;
    return Walk::Continue;
}

// A bracketed variant, or a short plain connector before a bold run.
Walk ParagraphParser::walk_plain(HeadingWalk& w) {
    const std::size_t m = next_non_blank(w.j);
    const u32string p = stripped(toks_[w.j].text);

    if (is_short_note(p) && contains_letter(p)) {
        w.pieces.push_back(p);
        ++w.j;
        w.resume = w.j;
        return Walk::Continue;
    }

    if (m < n_ && toks_[m].kind == TokenKind::Bold && contains_letter(p) && p.size() <= kMaxConnector &&
        std::none_of(p.begin(), p.end(), [](char32_t c) { return is_one_of(c, U".;:!?\u2014\u2013"); })) {
        w.pieces.push_back(p);
        w.pieces.push_back(toks_[m].text);
        w.j = m + 1;
        w.resume = w.j;
        return Walk::Continue;
    }
    return Walk::Stop;
}

bool ParagraphParser::is_blank(std::size_t k) const {
    return toks_[k].kind == TokenKind::Plain && text::strip(toks_[k].text).empty();
}

std::size_t ParagraphParser::next_non_blank(std::size_t j) const {
    std::size_t m = j + 1;
    while (m < n_ && is_blank(m)) ++m;
    return m;
}

// A run that a later step reads again from what is left of it.
void ParagraphParser::set_token(std::size_t k, u32string text_) {
    toks_utf8_[k].text = text::encode(text_);
    toks_[k].text = std::move(text_);
}

}  // namespace

std::vector<Item> parse_tokens(const Tokens& toks) {
    ParagraphParser parser(toks);
    return parser.parse_tokens();
}

}  // namespace tarvel
