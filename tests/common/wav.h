#pragma once
// A 16-bit PCM WAV file read back, as the program writes one: a 44-byte
// header, then the samples.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace tarvel::testing {

// The little-endian number of `size` bytes at `at`.
inline std::uint32_t little_endian(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

inline constexpr std::size_t WAV_HEADER = 44;

struct WavSound {
    std::vector<std::int16_t> samples;
    std::uint32_t rate = 0;
    double seconds() const { return rate ? static_cast<double>(samples.size()) / rate : 0; }
    // Samples well above the noise floor.
    std::size_t loud() const {
        std::size_t n = 0;
        for (std::int16_t s : samples) n += std::abs(s) > 1000;
        return n;
    }
};

inline WavSound wav_samples(const std::string& wav) {
    WavSound sound;
    if (wav.size() < WAV_HEADER) return sound;
    sound.rate = little_endian(wav, 24, 4);
    for (std::size_t at = WAV_HEADER; at + 1 < wav.size(); at += 2) {
        sound.samples.push_back(static_cast<std::int16_t>(little_endian(wav, at, 2)));
    }
    return sound;
}

}  // namespace tarvel::testing
