#pragma once
// The sound of a word, made by espeak-ng from phonemes the program wrote
// (text/phonetics.h). The synthesizer is loaded on first use, never before:
// a program that never speaks never pays for it, and one without it still
// runs, saying so when asked to speak.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/error.h"

namespace tarvel::speech {

// Nothing could be said: no synthesizer, no voice data, no sound device.
// The message says which, for the status line after "音声を出力できません: ".
class SpeechError : public Error {
public:
    using Error::Error;
};

// Mono 16-bit samples at the synthesizer's rate.
struct Sound {
    std::vector<std::int16_t> samples;
    int rate = 0;
    double seconds() const { return rate > 0 ? static_cast<double>(samples.size()) / rate : 0; }
};

// The one synthesizer of the process (espeak-ng keeps its state globally);
// every call waits for any other to finish.
class Synthesizer {
public:
    // The sound of phonemes in the Ukrainian voice's mnemonics, in memory.
    static Sound synthesize(std::string_view mnemonics);
    // The same said through the sound device, returning when it is done.
    static void play(std::string_view mnemonics);
    // What the synthesizer makes of the phonemes, in its own IPA (its
    // phoneme echo): to check that it says what it was given.
    static std::string echo(std::string_view mnemonics);
    // Whether the library can be loaded at all; loads nothing else.
    static bool available();
};

// The sound as a WAV file: 16-bit PCM, mono.
std::string wav_bytes(const Sound& sound);
// Written to `path` whole or not at all; FileError on failure.
void write_wav(const Sound& sound, const std::string& path);

}  // namespace tarvel::speech
