/*
 * Joins speech synthesis to WAV encoding as a Voice, and words the message for silent notes.
 */
#include "app/voice.h"

#include "speech/synthesizer.h"

namespace tarvel {

Voice espeak_voice() {
    return [](std::string_view phonemes) { return speech::wav_bytes(speech::Synthesizer::synthesize(phonemes)); };
}

std::string unvoiced_text(std::string_view why) { return "音声なしで送りました: " + std::string(why); }

}  // namespace tarvel
