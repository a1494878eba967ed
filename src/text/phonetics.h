#pragma once
// The pronunciation of a stressed Ukrainian word form, worked out from its
// spelling: the synthesizer reads Ukrainian with the wrong stress and with
// a vowel reduction the language does not have, so the program writes the
// phonemes itself and lets the synthesizer only make the sound.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel::text {

// One sound of the language; Pause parts the words of a phrase.
enum class Sound : std::uint8_t {
    A, O, U, E, Y, I,                                     // а о у е и і
    B, H, G, D, Zh, Z, J, K, L, M, N, P, R, S, T, F, X,   // б г ґ д ж з й к л м н п р с т ф х
    Ts, Ch, Sh, Shch, Dzh, Dz, V, W,                      // ц ч ш щ дж дз, в before a vowel and elsewhere
    Pause,
};

struct Phoneme {
    Sound sound = Sound::Pause;
    bool soft = false;      // a consonant before ь, і, я, ю, є
    bool long_ = false;     // a doubled consonant
    bool stressed = false;  // the vowel of the stressed syllable
    bool operator==(const Phoneme&) const = default;
};

bool is_vowel(Sound sound);

struct Transcription {
    std::vector<Phoneme> phonemes;
    // False when some word of more than one vowel carries no stress mark:
    // its phonemes have no stressed vowel, and the view says so.
    bool stress_known = true;
};

// The phonemes of a word form or phrase as written, case and stress marks
// as the dictionary gives them; what is not a Ukrainian word is passed over.
Transcription transcribe(std::string_view form);

// The phonemes in IPA, "ˈ" before each stressed syllable, a space between words.
std::string ipa(const Transcription& transcription);

// The same phonemes in the mnemonics the synthesizer's Ukrainian voice reads
// between "[[" and "]]": "'" before a stressed vowel, ";" after a soft
// consonant, ":" after a long one.
std::string espeak_mnemonics(const Transcription& transcription);

}  // namespace tarvel::text
