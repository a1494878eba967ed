// The synthesizer says what the program wrote: the stress where it was
// marked and no vowel reduced; and its sound makes a WAV file.
#include "speech/synthesizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "common/wav.h"
#include "text/phonetics.h"
#include "text/unicode.h"

using namespace tarvel;

namespace {

// Vowels as the synthesizer's echo writes them.
bool echo_vowel(char32_t c) { return std::u32string_view(U"ɑaoɔɵuʊeɛiɪyəɨ").find(c) != std::u32string_view::npos; }

// How many vowels stand before the stressed one, in the echo.
std::size_t vowels_before_stress(std::string_view echo) {
    std::size_t n = 0;
    for (char32_t c : text::decode(echo)) {
        if (c == U'ˈ') return n;
        n += echo_vowel(c);
    }
    return std::string_view::npos;
}

// The same in our phonemes.
std::size_t vowels_before_stress(const text::Transcription& t) {
    std::size_t n = 0;
    for (const text::Phoneme& p : t.phonemes) {
        if (p.stressed) return n;
        n += text::is_vowel(p.sound);
    }
    return std::string_view::npos;
}

TEST(Synthesizer, EchoesTheStressAndVowelsWritten) {
    for (const char* form :
         {"доло\u0301ня", "говори\u0301ти", "вода\u0301", "Ки\u0301їв", "моло\u0301ко", "ко\u0301лос"}) {
        const text::Transcription t = text::transcribe(form);
        const std::string echo = speech::Synthesizer::echo(text::espeak_mnemonics(t));
        EXPECT_EQ(vowels_before_stress(echo), vowels_before_stress(t)) << form << " " << echo;
        // Unstressed о keeps its quality: the voice's own reading reduces it.
        EXPECT_EQ(echo.find("ʌ"), std::string::npos) << form << " " << echo;
        EXPECT_EQ(echo.find("ɐ"), std::string::npos) << form << " " << echo;
        if (std::string_view(form).find("о") != std::string_view::npos) {
            EXPECT_NE(echo.find('o'), std::string::npos) << form << " " << echo;
        }
    }
}

TEST(Synthesizer, AWordInMemory) {
    EXPECT_TRUE(speech::Synthesizer::available());
    const speech::Sound sound =
        speech::Synthesizer::synthesize(text::espeak_mnemonics(text::transcribe("доло\u0301ня")));
    EXPECT_GT(sound.rate, 8000);
    // The samples read back from its WAV form are the samples made.
    const tarvel::testing::WavSound back = tarvel::testing::wav_samples(speech::wav_bytes(sound));
    EXPECT_EQ(back.rate, static_cast<std::uint32_t>(sound.rate));
    EXPECT_EQ(back.samples, sound.samples);
    EXPECT_GE(back.seconds(), 0.2);
    EXPECT_LE(back.seconds(), 2.0);
    EXPECT_GT(back.loud(), 100u);
}

using tarvel::testing::little_endian;

TEST(Synthesizer, WavLayout) {
    const std::string wav = speech::wav_bytes({{0, -1, 0x1234}, 22050});
    ASSERT_EQ(wav.size(), 44u + 6u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(little_endian(wav, 4, 4), 42u);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(little_endian(wav, 16, 4), 16u);
    EXPECT_EQ(little_endian(wav, 20, 2), 1u);  // PCM
    EXPECT_EQ(little_endian(wav, 22, 2), 1u);  // mono
    EXPECT_EQ(little_endian(wav, 24, 4), 22050u);
    EXPECT_EQ(little_endian(wav, 28, 4), 44100u);
    EXPECT_EQ(little_endian(wav, 32, 2), 2u);
    EXPECT_EQ(little_endian(wav, 34, 2), 16u);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(little_endian(wav, 40, 4), 6u);
    EXPECT_EQ(little_endian(wav, 44, 2), 0u);
    EXPECT_EQ(little_endian(wav, 46, 2), 0xFFFFu);
    EXPECT_EQ(little_endian(wav, 48, 2), 0x1234u);
}

}  // namespace
