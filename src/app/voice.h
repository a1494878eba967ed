#pragma once
// The sound of a note's word as a WAV file, for the card to play: made by
// the synthesizer (speech/synthesizer.h) when a note goes out, or by
// whatever a caller puts in its place.
#include <functional>
#include <string>
#include <string_view>

namespace tarvel {

// The WAV of phonemes in the synthesizer's mnemonics (Note::phonemes). An
// Error when no sound can be made; the message says why.
using Voice = std::function<std::string(std::string_view phonemes)>;

// The synthesizer's voice, loaded on its first call.
Voice espeak_voice();

// "音声なしで送りました: {why}": notes that went without their sound.
std::string unvoiced_text(std::string_view why);

}  // namespace tarvel
