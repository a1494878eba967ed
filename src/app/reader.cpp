/*
 * Turns a text into its running words, the distinct forms they are written in, and one entry per
 * dictionary form, then marks each by what the library records about it. The tables refer to each
 * other by index: form_of runs parallel to words and points into forms, whose lemmas lead to the
 * entries. The steps of read_text therefore depend on their order, with marks and summary last,
 * and refresh_marks can repeat that last step alone. Raw bytes are made valid UTF-8 by a separate
 * function, and stressed spellings are put back into the text through the words' byte offsets.
 */
#include "app/reader.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "text/cancel.h"
#include "text/unicode.h"

namespace tarvel {

namespace {

// "1,234": figures grouped by thousands.
std::string grouped(std::size_t n) {
    std::string digits = std::to_string(n);
    // Works from the right so that the positions still to come don't shift: 1234567 becomes
    // 1234,567 and then 1,234,567.
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// What a sequence of UTF-8 starting with a lead byte is: its length, and
// the range of its second byte (narrowed against overlong forms and surrogates).
struct Lead {
    std::size_t length = 0;  // 0: no sequence starts with this byte
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

Lead lead_of(unsigned char c) {
    if (c < 0x80) return {1};
    if (c >= 0xC2 && c <= 0xDF) return {2};
    if (c == 0xE0) return {3, 0xA0, 0xBF};
    if (c == 0xED) return {3, 0x80, 0x9F};
    if (c >= 0xE1 && c <= 0xEF) return {3};
    if (c == 0xF0) return {4, 0x90, 0xBF};
    if (c == 0xF4) return {4, 0x80, 0x8F};
    if (c >= 0xF1 && c <= 0xF3) return {4};
    // Left over are continuation bytes (80 to BF), C0 and C1, which could only begin overlong
    // forms, and F5 upwards, which would pass U+10FFFF.
    return {};
}

// The length of the valid UTF-8 sequence at `at`, or 0 when none starts there.
std::size_t sequence_at(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const Lead lead = lead_of(byte(at));
    if (lead.length <= 1) return lead.length;
    if (at + lead.length > bytes.size()) return 0;
    if (byte(at + 1) < lead.low || byte(at + 1) > lead.high) return 0;
    for (std::size_t i = 2; i < lead.length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    }
    return lead.length;
}

bool is_vowel(char32_t c) { return std::u32string_view(U"аеєиіїоуюяАЕЄИІЇОУЮЯ").find(c) != std::u32string_view::npos; }

bool one_syllable(std::string_view word) {
    const std::u32string text = text::decode(word);
    // A word without a vowel, such as "в", passes as well.
    return std::count_if(text.begin(), text.end(), is_vowel) <= 1;
}

// Keeps the order of first appearance, which a set would lose.
void add_unique(std::vector<std::string>& list, const std::string& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

std::string too_large_note(std::size_t bytes) {
    return "文章が大きすぎます（" + grouped(bytes) + " バイト、上限 " + grouped(MAX_TEXT_BYTES) + " バイト）";
}

// Both refusals come before any copying. The result can be longer than the input, since one bad
// byte becomes the three bytes of U+FFFD.
ReadableText readable_text(std::string_view bytes) {
    if (bytes.size() > MAX_TEXT_BYTES) throw TextRefused(too_large_note(bytes.size()));
    if (bytes.find('\0') != std::string_view::npos) throw TextRefused("テキストではありません（NUL バイトを含みます）");
    ReadableText out;
    out.text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = sequence_at(bytes, at);
        if (length == 0) {
            out.text += "\uFFFD";
            ++out.replaced_bytes;
            // Moves on by a single byte, so valid text right after a bad byte survives: E2 28
            // gives U+FFFD and "(". A three-byte character that lacks its last byte counts as two
            // replaced bytes.
            ++at;
        } else {
            out.text.append(bytes.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::string replaced_bytes_note(std::size_t replaced_bytes) {
    if (replaced_bytes == 0) return {};
    return "UTF-8 でない " + grouped(replaced_bytes) + " バイトを U+FFFD に置き換えました";
}

std::string_view to_string(WordMark mark) {
    switch (mark) {
    case WordMark::Starred: return "★";
    case WordMark::Known: return "既知";
    case WordMark::Seen: return "既出";
    case WordMark::New: return "新出";
    }
    return "新出";
}

// A word can have several of these states at once; the first that holds in this order decides.
WordMark mark_of(const WordState& state) {
    if (state.starred) return WordMark::Starred;
    if (state.known) return WordMark::Known;
    if (state.looked_up) return WordMark::Seen;
    return WordMark::New;
}

int ReadingSummary::familiar_percent() const {
    // Rounded down: 100% only when every running word is familiar.
    return running == 0 ? 0 : static_cast<int>(familiar_running * 100 / running);
}

std::string summary_text(const ReadingSummary& summary) {
    return "延べ " + grouped(summary.running) + " 語・異なり " + grouped(summary.distinct) + " 語・新出 " +
           grouped(summary.new_words) + " 語（既知・既出 " + std::to_string(summary.familiar_percent()) + "%）";
}

// Walks both spellings together, taking letters from the text and marks from the stressed form, so
// capitals and the apostrophe stay as written: "Замок" with "за́мок" gives "За́мок". Any
// disagreement returns the surface unchanged, as does a surface that already has a mark.
std::string with_stress_mark(std::string_view surface, std::string_view stressed) {
    const std::u32string written = text::decode(surface);
    if (stressed.empty() || std::any_of(written.begin(), written.end(), text::is_stress_mark)) {
        return std::string(surface);
    }
    const std::u32string lower = text::with_apostrophe(text::to_lower(std::u32string_view(written)), U'\'');
    const std::u32string target = text::with_apostrophe(text::decode(stressed), U'\'');
    // The walk uses one index for both strings, so lowercasing must not have changed the length.
    if (lower.size() != written.size()) return std::string(surface);
    std::u32string out;
    std::size_t j = 0;
    // Runs one step past the last letter to pick up a mark on a final vowel, as in "вода́".
    for (std::size_t i = 0; i <= written.size(); ++i) {
        if (j < target.size() && text::is_stress_mark(target[j])) {
            out += target[j];
            ++j;
        }
        if (i == written.size()) break;
        if (j >= target.size() || target[j] != lower[i]) return std::string(surface);
        out += written[i];
        ++j;
    }
    // Letters left over in the stressed form mean it is a longer word, so the surface is kept.
    return j == target.size() ? text::encode(out) : std::string(surface);
}

namespace detail {

// The dictionary forms and spellings of one form, from the library's
// readings and the Hunspell stems together.
ResolvedForm resolve_form(const std::string& key, const std::vector<FormReading>* known,
                          const std::vector<std::string>& stems) {
    ResolvedForm form{key, {}, false, {}, {}, WordMark::New};
    std::unordered_map<std::string, std::set<std::string>> spellings;  // lemma: its spellings of the form
    if (known) {
        for (const FormReading& r : *known) {
            add_unique(form.lemmas, r.lemma);
            if (!r.stressed.empty()) spellings[r.lemma].insert(r.stressed);
        }
    }
    for (const std::string& stem : stems) add_unique(form.lemmas, stem);
    // A word nobody knows stands as its own dictionary form. Lemmas are thus never empty, and
    // build_entries finds an entry for every running word.
    if (form.lemmas.empty()) {
        form.lemmas.push_back(key);
        form.own = true;
    }
    // With one syllable there is no choice of stress, so both `stressed` and `spellings` stay
    // empty.
    if (one_syllable(key)) return form;
    std::set<std::string> all;
    bool every_lemma_spelled = true;
    for (const std::string& lemma : form.lemmas) {
        auto it = spellings.find(lemma);
        if (it == spellings.end()) {
            every_lemma_spelled = false;
            continue;
        }
        all.insert(it->second.begin(), it->second.end());
    }
    // One spelling is not enough if some lemma has none, since that lemma might be stressed
    // differently. Two lemmas with "за́мок" and "замо́к" leave `stressed` empty and fill
    // `spellings` with both.
    if (all.size() == 1 && every_lemma_spelled) form.stressed = *all.begin();
    if (all.size() > 1) form.spellings.assign(all.begin(), all.end());
    return form;
}

}  // namespace detail

namespace {

// Hunspell's dictionary forms of `key`, as keys.
std::vector<std::string> stems_of(WordForms* forms, const std::string& key) {
    std::vector<std::string> out;
    if (!forms) return out;
    for (const std::string& stem : forms->stems(key)) {
        std::string lemma = headword_key(stem);
        if (!lemma.empty()) add_unique(out, lemma);
    }
    return out;
}

// The running words' keys, each spelling keyed once.
void key_words(TextReading& reading, const std::stop_token& stop) {
    std::unordered_map<std::string, std::size_t> by_spelling;
    std::unordered_map<std::string, std::size_t> by_key;
    reading.form_of.reserve(reading.words.size());
    for (const text::TextWord& word : reading.words) {
        auto spelled = by_spelling.find(word.text);
        if (spelled == by_spelling.end()) {
            throw_if_stopped(stop);
            const std::string key = text::lookup_key(word.text);
            auto [at, added] = by_key.try_emplace(key, reading.forms.size());
            if (added) reading.forms.push_back({key, {}, false, {}, {}, WordMark::New});
            spelled = by_spelling.emplace(word.text, at->second).first;
        }
        reading.form_of.push_back(spelled->second);
    }
}

void resolve_forms(TextReading& reading, const ReaderSources& sources, const std::stop_token& stop) {
    std::vector<std::string> keys;
    keys.reserve(reading.forms.size());
    for (const ResolvedForm& form : reading.forms) keys.push_back(form.key);
    std::unordered_map<std::string, std::vector<FormReading>> known;
    // One query for all keys, rather than one per form.
    if (sources.library) known = ReaderLibrary(*sources.library).readings(keys);
    for (ResolvedForm& form : reading.forms) {
        throw_if_stopped(stop);
        auto it = known.find(form.key);
        // Replaces the form in its place, so the indices in form_of remain valid.
        form = detail::resolve_form(form.key, it == known.end() ? nullptr : &it->second,
                                    stems_of(sources.forms, form.key));
    }
}

// Entries stand in order of first appearance. A word with two possible lemmas counts once under
// each, so the counts can add up to more than the running words.
void build_entries(TextReading& reading) {
    std::unordered_map<std::string, std::size_t> at;
    // Runs parallel to entries and holds the forms already listed there, so that each is shown
    // once, in the spelling the text used first.
    std::vector<std::set<std::size_t>> keys_seen;
    for (std::size_t i = 0; i < reading.words.size(); ++i) {
        const std::size_t f = reading.form_of[i];
        for (const std::string& lemma : reading.forms[f].lemmas) {
            auto [it, added] = at.try_emplace(lemma, reading.entries.size());
            if (added) {
                reading.entries.push_back({lemma, 0, i, {}, WordMark::New, {}, false, {}, {}});
                keys_seen.emplace_back();
            }
            // Taken only after the push_back above, which may move the entries in memory.
            TextEntry& entry = reading.entries[it->second];
            ++entry.count;
            if (keys_seen[it->second].insert(f).second) entry.forms.push_back(reading.words[i].text);
        }
    }
}

// A dictionary form's own stressed spelling, when the library knows just one.
std::string own_spelling(const std::string& lemma, const std::vector<FormReading>& readings) {
    std::set<std::string> spellings;
    for (const FormReading& r : readings) {
        // The same letters may also be a form of another word, whose stress must not be taken
        // over; only readings that name this lemma count.
        if (r.lemma == lemma && !r.stressed.empty()) spellings.insert(r.stressed);
    }
    return spellings.size() == 1 ? *spellings.begin() : std::string();
}

// What the library knows of each entry: its page, its own stressed spelling, its first sense.
void describe_entries(TextReading& reading, const ReaderSources& sources) {
    if (!sources.library) return;
    std::vector<std::string> lemmas;
    lemmas.reserve(reading.entries.size());
    for (const TextEntry& entry : reading.entries) lemmas.push_back(entry.lemma);
    ReaderLibrary library(*sources.library);
    const auto kept = library.with_pages(lemmas);
    const auto senses = library.first_senses(lemmas);
    const auto own = library.readings(lemmas);
    for (TextEntry& entry : reading.entries) {
        entry.kept = kept.count(entry.lemma) > 0;
        if (auto it = own.find(entry.lemma); it != own.end()) entry.stressed = own_spelling(entry.lemma, it->second);
        auto sense = senses.find(entry.lemma);
        if (sense == senses.end()) continue;
        entry.mt = sense->second;
        if (!sources.cache) continue;
        if (std::optional<std::string_view> ja = sources.cache->find(entry.mt)) entry.ja = std::string(*ja);
    }
}

// Safe to run again on the same reading: marks and summary are set afresh, and a lemma missing
// from `states` becomes New.
void apply_marks(TextReading& reading, const std::unordered_map<std::string, WordState>& states) {
    const auto mark = [&](const std::string& lemma) {
        auto it = states.find(lemma);
        return it == states.end() ? WordMark::New : mark_of(it->second);
    };
    for (TextEntry& entry : reading.entries) entry.mark = mark(entry.lemma);
    for (ResolvedForm& form : reading.forms) {
        // Reset first, because std::min could otherwise never raise a mark left from an earlier
        // run. The lowest value among the lemmas wins, so the result depends on the order in which
        // WordMark declares its values.
        form.mark = WordMark::New;
        for (const std::string& lemma : form.lemmas) form.mark = std::min(form.mark, mark(lemma));
    }
    ReadingSummary& summary = reading.summary;
    // The two counts start again from zero. new_words counts entries, while familiar_running
    // counts running words, so a familiar word used ten times adds ten.
    summary = {reading.words.size(), reading.entries.size(), 0, 0};
    for (const TextEntry& entry : reading.entries) summary.new_words += entry.mark == WordMark::New;
    for (std::size_t f : reading.form_of) summary.familiar_running += reading.forms[f].mark != WordMark::New;
}

// Asking for the entries' lemmas is enough for the forms too, as build_entries made an entry for
// each lemma a form names.
std::unordered_map<std::string, WordState> states_of(const TextReading& reading, Library* library) {
    if (!library) return {};
    std::vector<std::string> lemmas;
    lemmas.reserve(reading.entries.size());
    for (const TextEntry& entry : reading.entries) lemmas.push_back(entry.lemma);
    return ReaderLibrary(*library).states(lemmas);
}

}  // namespace

// A stop request is noticed up to the check before build_entries, and leaves by exception with
// nothing returned; the steps after it run to the end.
TextReading read_text(std::string_view text, const ReaderSources& sources, const std::stop_token& stop) {
    TextReading reading;
    reading.words = text::split_text(text);
    key_words(reading, stop);
    resolve_forms(reading, sources, stop);
    throw_if_stopped(stop);
    build_entries(reading);
    describe_entries(reading, sources);
    apply_marks(reading, states_of(reading, sources.library));
    return reading;
}

// Words, forms, entries and senses stay as read; only marks and summary follow the library's
// present state.
void refresh_marks(TextReading& reading, Library& library) { apply_marks(reading, states_of(reading, &library)); }

// `text` must be the same text the reading was made from, because the words are found by byte
// offset. Everything between them is copied unchanged.
std::string stressed_text(std::string_view text, const TextReading& reading) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t at = 0;
    for (std::size_t i = 0; i < reading.words.size(); ++i) {
        const text::TextWord& word = reading.words[i];
        out.append(text.substr(at, word.byte_begin - at));
        const std::string_view written = text.substr(word.byte_begin, word.byte_end - word.byte_begin);
        const std::string& stressed = reading.forms[reading.form_of[i]].stressed;
        // A word joined across a line break keeps its hyphen and break as written.
        out += written == word.text ? with_stress_mark(written, stressed) : std::string(written);
        at = word.byte_end;
    }
    out.append(text.substr(at));
    return out;
}

std::vector<TextEntry> entries_by_count(const TextReading& reading) {
    std::vector<TextEntry> out = reading.entries;
    // Stable, so entries with equal counts keep their order of first appearance.
    std::stable_sort(out.begin(), out.end(), [](const TextEntry& a, const TextEntry& b) { return a.count > b.count; });
    return out;
}

}  // namespace tarvel
