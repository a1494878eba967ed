/*
 * Speaks phoneme mnemonics through espeak-ng, or records them as samples or a phoneme trace, and
 * packs samples into a WAV file. The library is opened at run time and kept in one Engine, made by
 * the first call that needs it. Its output mode, callback and trace are state of the whole
 * process, so synthesize, play and echo each hold one mutex for their full length. Each of them
 * selects an output, passes the mnemonics to the library and waits until it has finished; recorded
 * samples come back through a callback into the caller's Sound. Failures surface as SpeechError.
 */
#include "speech/synthesizer.h"

#include <dlfcn.h>
#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "text/files.h"

namespace tarvel::speech {

namespace detail {

// The library's soname as the Debian package installs it.
constexpr const char* LIBRARY = "libespeak-ng.so.1";
constexpr const char* VOICE = "uk";

// The functions the program calls, found in the library when it is loaded.
struct Functions {
    // decltype only reads the header's declarations, so the pointer types follow the header while
    // the program needs no link to the library.
    decltype(&espeak_ng_InitializePath) initialize_path = nullptr;
    decltype(&espeak_ng_Initialize) initialize = nullptr;
    decltype(&espeak_ng_InitializeOutput) initialize_output = nullptr;
    decltype(&espeak_ng_GetSampleRate) sample_rate = nullptr;
    decltype(&espeak_ng_SetVoiceByName) set_voice = nullptr;
    decltype(&espeak_ng_Synthesize) synthesize = nullptr;
    decltype(&espeak_ng_Synchronize) synchronize = nullptr;
    decltype(&espeak_ng_GetStatusCodeMessage) status_message = nullptr;
    decltype(&espeak_SetSynthCallback) set_callback = nullptr;
    decltype(&espeak_SetPhonemeTrace) set_phoneme_trace = nullptr;
};

// dlsym gives an untyped address, so nothing checks that `name` belongs to the member passed with
// it; the two must be kept in step in functions_of.
template <class F>
void find(void* handle, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(handle, name));
    if (!function) throw SpeechError(std::string("espeak-ng に ") + name + " がありません");
}

Functions functions_of(void* handle) {
    Functions f;
    find(handle, "espeak_ng_InitializePath", f.initialize_path);
    find(handle, "espeak_ng_Initialize", f.initialize);
    find(handle, "espeak_ng_InitializeOutput", f.initialize_output);
    find(handle, "espeak_ng_GetSampleRate", f.sample_rate);
    find(handle, "espeak_ng_SetVoiceByName", f.set_voice);
    find(handle, "espeak_ng_Synthesize", f.synthesize);
    find(handle, "espeak_ng_Synchronize", f.synchronize);
    find(handle, "espeak_ng_GetStatusCodeMessage", f.status_message);
    find(handle, "espeak_SetSynthCallback", f.set_callback);
    find(handle, "espeak_SetPhonemeTrace", f.set_phoneme_trace);
    return f;
}

// Samples arrive here while a synthesis runs; `user` is the Sound filled.
int take_samples(short* samples, int count, espeak_EVENT* events) {
    // The pointer is the one say gave to the library. It is null for play, and then the samples
    // are passed over. Returning 0 lets the synthesis go on.
    auto* sound = events ? static_cast<Sound*>(events->user_data) : nullptr;
    if (sound && samples && count > 0) sound->samples.insert(sound->samples.end(), samples, samples + count);
    return 0;
}

enum class Output { None, Memory, Device };

// The loaded library, its voice chosen.
class Engine {
public:
    Engine() {
        handle_ = dlopen(LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) throw SpeechError("espeak-ng (libespeak-ng1) が見つかりません");
        f_ = functions_of(handle_);
        // The path must be set before initialize, which reads the data found there; null leaves
        // the choice of directory to the library.
        f_.initialize_path(nullptr);
        check(f_.initialize(nullptr), "espeak-ng のデータを読めません");
        use(Output::Memory);
        check(f_.set_voice(VOICE), "espeak-ng にウクライナ語の音声がありません");
        f_.set_callback(take_samples);
    }

    Sound synthesize(std::string_view mnemonics) {
        use(Output::Memory);
        Sound sound;
        sound.rate = f_.sample_rate();
        // The library writes into this local Sound, which works because say returns only after
        // synchronize.
        say(mnemonics, &sound);
        return sound;
    }

    void play(std::string_view mnemonics) {
        use(Output::Device);
        say(mnemonics, nullptr);
    }

    std::string echo(std::string_view mnemonics) {
        char* buffer = nullptr;
        std::size_t size = 0;
        std::unique_ptr<FILE, decltype(&std::fclose)> stream(open_memstream(&buffer, &size), &std::fclose);
        if (!stream) throw SpeechError("音素の記録を作れません");
        f_.set_phoneme_trace(espeakPHONEMES_SHOW | espeakPHONEMES_IPA, stream.get());
        try {
            // Only the trace is wanted: the samples are dropped, and memory output keeps the run
            // silent.
            synthesize(mnemonics);
        } catch (...) {
            // The library holds on to the stream it was given, so tracing is switched off on both
            // paths before the stream closes.
            f_.set_phoneme_trace(0, nullptr);
            throw;
        }
        f_.set_phoneme_trace(0, nullptr);
        // open_memstream guarantees `buffer` and `size` only after a flush or close, so the stream
        // is closed before they are read. The buffer then belongs to the caller and is released
        // with free.
        stream.reset();
        std::string out(buffer, size);
        std::free(buffer);
        return out;
    }

private:
    void check(espeak_ng_STATUS status, const std::string& what) const {
        if (status == ENS_OK) return;
        char message[512] = {};
        f_.status_message(status, message, sizeof message);
        // The device fails as the first sound goes out, whatever was under way.
        throw SpeechError((status == ENS_AUDIO_ERROR ? "音声装置を開けません" : what) + " (" + message + ")");
    }

    void use(Output output) {
        if (output == output_) return;
        const auto mode =
            output == Output::Device
                ? static_cast<espeak_ng_OUTPUT_MODE>(ENOUTPUT_MODE_SYNCHRONOUS | ENOUTPUT_MODE_SPEAK_AUDIO)
                : ENOUTPUT_MODE_SYNCHRONOUS;
        // Cleared first, so that a failed switch is not taken for the old mode. If Memory to
        // Device fails, the next synthesize sets up Memory again instead of returning early above.
        output_ = Output::None;
        check(f_.initialize_output(mode, 0, nullptr),
              output == Output::Device ? "音声装置を開けません" : "espeak-ng を準備できません");
        output_ = output;
    }

    void say(std::string_view mnemonics, Sound* sound) {
        // Double square brackets mark phoneme input for espeak-ng. The size passed below counts
        // the closing zero: "a" becomes "[[a]]", five characters, passed as 6.
        const std::string input = "[[" + std::string(mnemonics) + "]]";
        check(f_.synthesize(input.c_str(), input.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8 | espeakPHONEMES,
                            nullptr, sound),
              "音声を合成できません");
        check(f_.synchronize(), "音声を合成できません");
    }

    void* handle_ = nullptr;  // never closed: the library keeps threads and buffers of its own
    Functions f_;
    Output output_ = Output::None;
};

// Must be held before engine() is called and until the Engine's method returns: engine() tests and
// fills its pointer without a lock of its own.
std::mutex engine_mutex;

// The engine, loaded by the first caller; a failed load is tried again next time.
Engine& engine() {
    static std::unique_ptr<Engine> loaded;
    if (!loaded) loaded = std::make_unique<Engine>();
    return *loaded;
}

// Lowest byte first, as WAV requires: 22050 is 0x5622, so four bytes come out as 22 56 00 00.
void put_le(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace detail

Sound Synthesizer::synthesize(std::string_view mnemonics) {
    std::lock_guard lock(detail::engine_mutex);
    return detail::engine().synthesize(mnemonics);
}

void Synthesizer::play(std::string_view mnemonics) {
    std::lock_guard lock(detail::engine_mutex);
    detail::engine().play(mnemonics);
}

std::string Synthesizer::echo(std::string_view mnemonics) {
    std::lock_guard lock(detail::engine_mutex);
    return detail::engine().echo(mnemonics);
}

// Tells only that the library can be opened; its data and the voice are tested when the Engine is
// built. A copy already loaded is tried first, and dlclose drops just the reference taken here, so
// a running Engine keeps its own.
bool Synthesizer::available() {
    void* handle = dlopen(detail::LIBRARY, RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (!handle) handle = dlopen(detail::LIBRARY, RTLD_LAZY | RTLD_LOCAL);
    if (!handle) return false;
    dlclose(handle);
    return true;
}

std::string wav_bytes(const Sound& sound) {
    const auto data_size = static_cast<std::uint32_t>(sound.samples.size() * 2);
    const auto rate = static_cast<std::uint32_t>(sound.rate);
    std::string out = "RIFF";
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36. For 100 samples data_size is 200, this field 236 and the whole
    // file 244 bytes.
    detail::put_le(out, 36 + data_size, 4);
    out += "WAVEfmt ";
    detail::put_le(out, 16, 4);  // the format chunk's size
    detail::put_le(out, 1, 2);   // PCM
    detail::put_le(out, 1, 2);   // mono
    detail::put_le(out, rate, 4);
    detail::put_le(out, rate * 2, 4);  // bytes a second
    detail::put_le(out, 2, 2);         // bytes a frame
    detail::put_le(out, 16, 2);        // bits a sample
    out += "data";
    detail::put_le(out, data_size, 4);
    // Negative samples go out as two's complement: -2 becomes 0xFFFE, stored as FE FF.
    for (std::int16_t s : sound.samples) detail::put_le(out, static_cast<std::uint16_t>(s), 2);
    return out;
}

void write_wav(const Sound& sound, const std::string& path) { replace_file(path, wav_bytes(sound)); }

}  // namespace tarvel::speech
