#include "ui/speaker.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QPointer>
#include <exception>

#include "text/phonetics.h"
#include "ui/worker.h"

namespace tarvel {

namespace detail {

QByteArray pcm_bytes(const speech::Sound& sound) {
    return {reinterpret_cast<const char*>(sound.samples.data()),
            static_cast<qsizetype>(sound.samples.size() * sizeof(std::int16_t))};
}

QAudioFormat mono_format(int rate) {
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// espeak-ng makes the sound; Qt plays it from a buffer in memory. One sound
// at a time: a new one stops the one before.
class SystemVoice : public SpeechOutput {
public:
    // The last holder of the voice may be a worker thread: the sink goes on
    // its own thread, with its buffer.
    ~SystemVoice() override { stop(); }

    bool available() override { return speech::Synthesizer::available(); }

    speech::Sound synthesize(const std::string& mnemonics) override {
        return speech::Synthesizer::synthesize(mnemonics);
    }

    void play(const speech::Sound& sound, std::function<void(const std::string& why)> failed) override {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) throw speech::SpeechError("音声装置がありません");
        const QAudioFormat format = mono_format(sound.rate);
        if (!device.isFormatSupported(format)) throw speech::SpeechError("音声装置がこの音の形式を扱えません");
        stop();
        sink_ = new QAudioSink(device, format);
        auto* buffer = new QBuffer(sink_);
        buffer->setData(pcm_bytes(sound));
        buffer->open(QIODevice::ReadOnly);
        QObject::connect(sink_, &QAudioSink::stateChanged, sink_,
                         [sink = sink_, failed = std::move(failed)](QAudio::State state) {
                             // Idle: the whole sound has gone out.
                             if (state == QAudio::IdleState) sink->stop();
                             if (state == QAudio::StoppedState && sink->error() != QAudio::NoError &&
                                 sink->error() != QAudio::UnderrunError) {
                                 failed("音声装置を開けません");
                             }
                         });
        sink_->start(buffer);
        if (sink_->error() == QAudio::OpenError) throw speech::SpeechError("音声装置を開けません");
    }

private:
    void stop() {
        if (!sink_) return;
        sink_->disconnect();
        sink_->deleteLater();
        sink_ = nullptr;
    }

    QAudioSink* sink_ = nullptr;  // with its buffer as its child
};

// Whether the word as the reader stresses it has a known stress.
bool stress_known(const std::string& word) { return text::transcribe(word).stress_known; }

}  // namespace detail

std::shared_ptr<SpeechOutput> system_voice() { return std::make_shared<detail::SystemVoice>(); }

QString cannot_speak_text(std::string_view why) {
    return QStringLiteral("音声を出力できません: ") + QString::fromUtf8(why.data(), static_cast<qsizetype>(why.size()));
}

Utterance example_utterance(std::string_view example, const ReaderSources& sources) {
    const TextReading reading = read_text(example, sources);
    std::size_t unknown = 0;
    for (std::size_t i = 0; i < reading.words.size(); ++i) {
        const std::string& stressed = reading.forms[reading.form_of[i]].stressed;
        if (!detail::stress_known(with_stress_mark(reading.words[i].text, stressed))) ++unknown;
    }
    Utterance out{stressed_text(example, reading), {}};
    if (unknown > 0) out.note = QStringLiteral("強勢不明の語 %1 語は強勢なしで読み上げました").arg(unknown);
    return out;
}

Speaker::Speaker(std::shared_ptr<SpeechOutput> voice, QObject* parent) : QObject(parent), voice_(std::move(voice)) {}

bool Speaker::available() {
    if (!available_) available_ = voice_->available();
    return *available_;
}

void Speaker::say(const std::string& text) {
    say([text] { return Utterance{text, {}}; });
}

void Speaker::say(std::function<Utterance()> prepare) {
    // What is posted reaches the speaker only while it lives: `this` is safe there.
    start_work(*this, [this, voice = voice_, prepare = std::move(prepare)](const std::stop_token&, const Post& post) {
        try {
            Utterance utterance = prepare();
            const std::string mnemonics = text::espeak_mnemonics(text::transcribe(utterance.text));
            auto sound = std::make_shared<const speech::Sound>(voice->synthesize(mnemonics));
            post([this, sound, note = std::move(utterance.note)] { heard(*sound, note); });
        } catch (const std::exception& e) {
            post([this, why = std::string(e.what())] { told(cannot_speak_text(why)); });
        }
    });
}

void Speaker::heard(const speech::Sound& sound, const QString& note) {
    try {
        // The sound may outlive the speaker: the voice is the program's.
        voice_->play(sound, [me = QPointer<Speaker>(this)](const std::string& why) {
            if (me) me->told(cannot_speak_text(why));
        });
    } catch (const speech::SpeechError& e) {
        told(cannot_speak_text(e.what()));
        return;
    }
    if (!note.isEmpty()) told(note);
}

void Speaker::told(const QString& line) {
    if (tell) tell(line);
}

}  // namespace tarvel
