#pragma once
// Hearing a word in the window and the popup: the phonemes written from
// the stressed spelling, the sound made off the UI thread, and played
// through Qt Multimedia from memory. The synthesizer is loaded when first
// asked to speak; a desktop without sound says so in the status line and
// goes on.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/reader.h"
#include "speech/synthesizer.h"

namespace tarvel {

// The synthesizer and the sound device behind one face, so that a test can
// stand in for either.
class SpeechOutput {
public:
    virtual ~SpeechOutput() = default;
    // Whether the synthesizer's library is on the system at all: the ▶
    // buttons are shown only then.
    virtual bool available() = 0;
    // The sound of phonemes in the Ukrainian voice's mnemonics. Called off
    // the UI thread; SpeechError when it cannot be made.
    virtual speech::Sound synthesize(const std::string& mnemonics) = 0;
    // Starts playing `sound` and returns; `failed` is told, on the UI
    // thread, when the device gives up later. SpeechError when there is no
    // device to play on. Called on the UI thread.
    virtual void play(const speech::Sound& sound, std::function<void(const std::string& why)> failed) = 0;
};

// espeak-ng, and the desktop's default sound output.
std::shared_ptr<SpeechOutput> system_voice();

// "音声を出力できません: " and why.
QString cannot_speak_text(std::string_view why);

// What is said, and a note for the status line once it is heard (empty for none).
struct Utterance {
    std::string text;  // a word form or a phrase, stress marks as written
    QString note;
};

// An example as the reader stresses it: every word with the stress all its
// dictionary forms agree on; the note counts the words said without one.
Utterance example_utterance(std::string_view example, const ReaderSources& sources);

class Speaker : public QObject {
public:
    Speaker(std::shared_ptr<SpeechOutput> voice, QObject* parent);

    // Whether speech can be offered; asked of the voice once, when first needed.
    bool available();
    // Says `text` (stress marks as written).
    void say(const std::string& text);
    // Says what `prepare` gives, made off the UI thread (it may read the library).
    void say(std::function<Utterance()> prepare);

    // Told a line for the status: why nothing is heard, or the utterance's note.
    std::function<void(const QString& line)> tell;

private:
    void heard(const speech::Sound& sound, const QString& note);
    void told(const QString& line);

    std::shared_ptr<SpeechOutput> voice_;
    std::optional<bool> available_;
};

}  // namespace tarvel
