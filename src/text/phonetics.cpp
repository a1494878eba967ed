#include "text/phonetics.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "text/unicode.h"
#include "text/word.h"

namespace tarvel::text {

namespace {

struct SoundNames {
    std::string_view ipa;
    std::string_view espeak;
};

// In the order of Sound.
constexpr std::array<SoundNames, 32> SOUND_NAMES = {{
    {"ɑ", "A"}, {"ɔ", "o"}, {"u", "u"}, {"ɛ", "E"}, {"ɪ", "I"}, {"i", "i"},
    {"b", "b"}, {"ɦ", "h"}, {"ɡ", "g"}, {"d", "d"}, {"ʒ", "Z"}, {"z", "z"}, {"j", "j"}, {"k", "k"},
    {"l", "l"}, {"m", "m"}, {"n", "n"}, {"p", "p"}, {"r", "r"}, {"s", "s"}, {"t", "t"}, {"f", "f"},
    {"x", "x"}, {"t͡s", "ts"}, {"t͡ʃ", "tS"}, {"ʃ", "S"}, {"ʃt͡ʃ", "StS"}, {"d͡ʒ", "dZ"}, {"d͡z", "dz"},
    {"ʋ", "v"}, {"w", "w"}, {" ", " "},
}};
static_assert(SOUND_NAMES.size() == static_cast<std::size_t>(Sound::Pause) + 1);

const SoundNames& names(Sound sound) { return SOUND_NAMES[static_cast<std::size_t>(sound)]; }

struct LetterSound {
    char32_t letter;
    Sound sound;
};

constexpr std::array<LetterSound, 6> PLAIN_VOWELS = {{
    {U'а', Sound::A}, {U'о', Sound::O}, {U'у', Sound::U}, {U'е', Sound::E}, {U'и', Sound::Y}, {U'і', Sound::I},
}};
// The vowels written with a [j] before them, or with a soft consonant.
constexpr std::array<LetterSound, 3> IOTATED_VOWELS = {{{U'я', Sound::A}, {U'ю', Sound::U}, {U'є', Sound::E}}};
// в stands apart: which of its sounds it has depends on what follows.
constexpr std::array<LetterSound, 21> CONSONANTS = {{
    {U'б', Sound::B}, {U'г', Sound::H}, {U'ґ', Sound::G}, {U'д', Sound::D}, {U'ж', Sound::Zh}, {U'з', Sound::Z},
    {U'й', Sound::J}, {U'к', Sound::K}, {U'л', Sound::L}, {U'м', Sound::M}, {U'н', Sound::N}, {U'п', Sound::P},
    {U'р', Sound::R}, {U'с', Sound::S}, {U'т', Sound::T}, {U'ф', Sound::F}, {U'х', Sound::X}, {U'ц', Sound::Ts},
    {U'ч', Sound::Ch}, {U'ш', Sound::Sh}, {U'щ', Sound::Shch},
}};

template <std::size_t N>
std::optional<Sound> sound_in(const std::array<LetterSound, N>& table, char32_t letter) {
    for (const LetterSound& entry : table)
        if (entry.letter == letter) return entry.sound;
    return std::nullopt;
}

constexpr char32_t SOFT_SIGN = U'ь';
constexpr char32_t YI = U'ї';
constexpr std::u32string_view SOFTENING = U"ьіяює";

// Prefixes after which д and a following ж or з are two sounds, and the
// roots that only look as if they began with one.
constexpr std::array<std::u32string_view, 5> D_PREFIXES = {U"від", U"під", U"над", U"перед", U"серед"};
constexpr std::array<std::u32string_view, 2> D_ROOTS = {U"піджак", U"піджач"};

// A letter of a word, with the marks written about it.
struct Letter {
    char32_t c = 0;
    bool stressed = false;
    bool after_apostrophe = false;
};
using Word = std::vector<Letter>;

bool is_vowel_letter(char32_t c) {
    return sound_in(PLAIN_VOWELS, c) || sound_in(IOTATED_VOWELS, c) || c == YI;
}

// Upper case to lower, for the letters this module reads.
char32_t lower(char32_t c) {
    if (c >= U'А' && c <= U'Я') return c + 0x20;
    if (c >= U'\u0400' && c <= U'\u040F') return c + 0x50;
    if (c == U'Ґ') return U'ґ';
    return c;
}

// Letters the text may give with the mark already composed into them.
std::optional<char32_t> without_grave(char32_t c) {
    if (c == U'\u0450') return U'е';
    if (c == U'\u045D') return U'и';
    return std::nullopt;
}

// Combining breve and diaeresis, for й and ї written in two characters.
bool compose_into(Word& word, char32_t mark) {
    if (word.empty()) return false;
    char32_t& last = word.back().c;
    if (mark == U'\u0306' && last == U'и') return last = U'й', true;
    if (mark == U'\u0308' && last == U'і') return last = YI, true;
    return false;
}

// The text read into words of letters; anything else parts them.
std::vector<Word> words_of(std::string_view form) {
    std::vector<Word> words(1);
    bool apostrophe = false;
    for (char32_t raw : decode(form)) {
        const char32_t c = lower(raw);
        Word& word = words.back();
        if (is_stress_mark(c) && !word.empty()) {
            word.back().stressed = true;
        } else if (is_apostrophe(c) && !word.empty()) {
            apostrophe = true;
        } else if (auto plain = without_grave(c)) {
            word.push_back({*plain, true, std::exchange(apostrophe, false)});
        } else if (is_cyrillic(c) && is_alpha(c)) {
            word.push_back({c, false, std::exchange(apostrophe, false)});
        } else if (!compose_into(word, c)) {
            apostrophe = false;
            if (!word.empty()) words.emplace_back();
        }
    }
    if (words.back().empty()) words.pop_back();
    return words;
}

// The phonemes of one word, letter by letter.
class WordReader {
public:
    explicit WordReader(const Word& word) : word_(word) {}

    std::vector<Phoneme> read() {
        while (at_ < word_.size()) read_letter();
        return std::move(out_);
    }

private:
    char32_t letter(std::size_t i) const { return i < word_.size() ? word_[i].c : 0; }
    char32_t next_sounding(std::size_t i) const { return letter(i) == SOFT_SIGN ? letter(i + 1) : letter(i); }

    void read_letter() {
        const Letter& l = word_[at_];
        if (auto sound = sound_in(PLAIN_VOWELS, l.c))
            vowel(*sound);
        else if (auto iotated = sound_in(IOTATED_VOWELS, l.c))
            iotated_vowel(*iotated);
        else if (l.c == YI)
            out_.push_back({Sound::J}), vowel(Sound::I);
        else if (l.c == SOFT_SIGN)
            ++at_;
        else
            consonant();
    }

    void vowel(Sound sound) {
        out_.push_back({sound, false, false, word_[at_].stressed});
        ++at_;
    }

    // After a consonant the consonant is soft and no [j] is heard.
    void iotated_vowel(Sound sound) {
        const char32_t before = at_ == 0 ? 0 : word_[at_ - 1].c;
        if (at_ == 0 || word_[at_].after_apostrophe || before == SOFT_SIGN || is_vowel_letter(before))
            out_.push_back({Sound::J});
        vowel(sound);
    }

    void consonant() {
        const auto [sound, letters] = consonant_sound();
        at_ += letters;
        if (!sound) return;  // a letter of another Cyrillic alphabet
        const bool soft = at_ < word_.size() && !word_[at_].after_apostrophe &&
                          SOFTENING.find(letter(at_)) != std::u32string_view::npos;
        out_.push_back({*sound, soft});
    }

    struct Read {
        std::optional<Sound> sound;
        std::size_t letters = 1;
    };

    Read consonant_sound() const {
        const char32_t c = letter(at_);
        if (c == U'в') return {v_sound()};
        if (c == U'д' && one_affricate()) return {letter(at_ + 1) == U'ж' ? Sound::Dzh : Sound::Dz, 2};
        return {sound_in(CONSONANTS, c)};
    }

    // [ʋ] before a vowel (an apostrophe's [j] too), [w] elsewhere.
    Sound v_sound() const {
        const bool apostrophe_next = at_ + 1 < word_.size() && word_[at_ + 1].after_apostrophe;
        return apostrophe_next || is_vowel_letter(next_sounding(at_ + 1)) ? Sound::V : Sound::W;
    }

    // дж and дз are one sound inside a root, two where a prefix ends in д.
    bool one_affricate() const {
        const char32_t next = letter(at_ + 1);
        if (next != U'ж' && next != U'з') return false;
        std::u32string start;
        for (std::size_t i = 0; i < word_.size() && i < 6; ++i) start += word_[i].c;
        const auto starts = [&](std::u32string_view s) { return start.starts_with(s); };
        if (std::any_of(D_ROOTS.begin(), D_ROOTS.end(), starts)) return true;
        return std::none_of(D_PREFIXES.begin(), D_PREFIXES.end(),
                            [&](std::u32string_view p) { return p.size() == at_ + 1 && starts(p); });
    }

    const Word& word_;
    std::size_t at_ = 0;
    std::vector<Phoneme> out_;
};

bool ends_with_sounds(const std::vector<Phoneme>& p, std::initializer_list<Phoneme> tail) {
    return p.size() >= tail.size() &&
           std::equal(tail.begin(), tail.end(), p.end() - static_cast<std::ptrdiff_t>(tail.size()),
                      [](const Phoneme& a, const Phoneme& b) { return a.sound == b.sound && a.soft == b.soft; });
}

// -ться and -шся are one long soft consonant before the [ɑ].
void reflexive_ending(std::vector<Phoneme>& p) {
    const Phoneme soft_s{Sound::S, true};
    const Phoneme a{Sound::A};
    std::optional<Sound> merged;
    if (ends_with_sounds(p, {{Sound::T, true}, soft_s, a})) merged = Sound::Ts;
    if (ends_with_sounds(p, {{Sound::Sh}, soft_s, a})) merged = Sound::S;
    if (!merged) return;
    const Phoneme last = p.back();
    p.resize(p.size() - 3);
    p.push_back({*merged, true, true});
    p.push_back(last);
}

// A doubled consonant is one long one, soft as its second half.
void geminates(std::vector<Phoneme>& p) {
    for (std::size_t i = 1; i < p.size(); ++i) {
        if (is_vowel(p[i].sound) || p[i].sound != p[i - 1].sound) continue;
        p[i - 1].soft = p[i].soft;
        p[i - 1].long_ = true;
        p.erase(p.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// A word of one vowel is stressed without a mark; false when the stress of
// a longer one is unknown.
bool stress(std::vector<Phoneme>& p) {
    if (std::any_of(p.begin(), p.end(), [](const Phoneme& x) { return x.stressed; })) return true;
    const auto vowels = std::count_if(p.begin(), p.end(), [](const Phoneme& x) { return is_vowel(x.sound); });
    if (vowels > 1) return false;
    for (Phoneme& x : p)
        if (is_vowel(x.sound)) x.stressed = true;
    return true;
}

// Where "ˈ" stands in a word: at its start for its first vowel, else with
// the one consonant before the vowel. A word of one syllable has none: its
// stress has nowhere else to go.
std::vector<bool> syllable_marks(const std::vector<Phoneme>& word) {
    std::vector<bool> marks(word.size() + 1, false);
    if (std::count_if(word.begin(), word.end(), [](const Phoneme& x) { return is_vowel(x.sound); }) < 2) return marks;
    bool vowel_seen = false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (!is_vowel(word[i].sound)) continue;
        if (word[i].stressed) marks[!vowel_seen ? 0 : i > 0 && !is_vowel(word[i - 1].sound) ? i - 1 : i] = true;
        vowel_seen = true;
    }
    return marks;
}

void append_ipa_word(std::string& out, const std::vector<Phoneme>& word) {
    const std::vector<bool> marks = syllable_marks(word);
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (marks[i]) out += "ˈ";
        out += names(word[i].sound).ipa;
        if (word[i].soft) out += "ʲ";
        if (word[i].long_) out += "ː";
    }
}

}  // namespace

bool is_vowel(Sound sound) { return sound <= Sound::I; }

Transcription transcribe(std::string_view form) {
    Transcription t;
    for (const Word& word : words_of(form)) {
        std::vector<Phoneme> p = WordReader(word).read();
        reflexive_ending(p);
        geminates(p);
        t.stress_known = stress(p) && t.stress_known;
        if (!t.phonemes.empty()) t.phonemes.push_back({Sound::Pause});
        t.phonemes.insert(t.phonemes.end(), p.begin(), p.end());
    }
    return t;
}

std::string ipa(const Transcription& transcription) {
    std::string out;
    std::vector<Phoneme> word;
    for (const Phoneme& p : transcription.phonemes) {
        if (p.sound != Sound::Pause) {
            word.push_back(p);
            continue;
        }
        append_ipa_word(out, word);
        out += names(Sound::Pause).ipa;
        word.clear();
    }
    append_ipa_word(out, word);
    return out;
}

std::string espeak_mnemonics(const Transcription& transcription) {
    std::string out;
    for (const Phoneme& p : transcription.phonemes) {
        if (p.stressed) out += '\'';
        out += names(p.sound).espeak;
        if (p.long_) out += ':';
        if (p.soft) out += ';';
    }
    return out;
}

}  // namespace tarvel::text
