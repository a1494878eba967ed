/*
 * Sends words of a text to Anki as notes on a worker thread and reports in single lines of status.
 * send settles which words go and gathers their sentences, start copies the settings and services
 * into the work, send_notes does the export there, and ended turns its result into the closing
 * line. The worker reaches the object only through posted functions. running_ goes up in start and
 * comes down in ended, or at once when the work cannot be started, so one sending runs at a time.
 */
#include "ui/reader_anki.h"

#include <QWidget>
#include <exception>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "app/anki.h"
#include "app/error_log.h"
#include "app/keys.h"
#include "app/notes.h"
#include "app/reader.h"
#include "app/reader_prepare.h"
#include "text/cancel.h"
#include "ui/locale.h"
#include "ui/program_state.h"
#include "ui/qt_text.h"
#include "ui/worker.h"

namespace tarvel {

namespace {

std::vector<std::string> new_lemmas(const TextReading& reading) {
    std::vector<std::string> out;
    for (const TextEntry& entry : reading.entries) {
        if (entry.mark == WordMark::New) out.push_back(entry.lemma);
    }
    return out;
}

// The sentence of each word's first occurrence, its word in bold.
std::map<std::string, std::string> contexts_of(std::string_view body, const TextReading& reading,
                                               const std::vector<std::string>& words) {
    std::unordered_map<std::string_view, const TextEntry*> by_lemma;
    // The keys view the lemmas inside `reading`, so the map must not outlive it; of two entries
    // with one lemma the first stays, as emplace does not overwrite.
    for (const TextEntry& entry : reading.entries) by_lemma.emplace(entry.lemma, &entry);
    std::map<std::string, std::string> out;
    for (const std::string& word : words) {
        auto it = by_lemma.find(word);
        // A word the reading lacks, or one whose first occurrence points past its words, gets no
        // sentence; with 50 words an index of 50 is already outside.
        if (it == by_lemma.end() || it->second->first >= reading.words.size()) continue;
        out.emplace(word, context_field(body, reading.words[it->second->first]));
    }
    return out;
}

constexpr const char* NOT_SENT = "Anki に追加できませんでした: ";

ExportOptions export_options(const Settings& settings, const SearchOptions& search,
                             std::map<std::string, std::string> contexts) {
    ExportOptions options;
    options.deck = settings.anki_deck;
    options.note_type = settings.anki_note_type;
    options.search = search;
    options.interval = settings.export_interval;
    options.contexts = std::move(contexts);
    return options;
}

// What one sending came to.
struct Sent {
    AnkiOutcome outcome;
    ExportReport report;
    QString failure;
};

// The notes of `words` to `target` with the key the window's own Anki button
// uses, once the store has given it; the words without a kept page are
// looked up first. A stop ends it at once, the word under way dropped.
Sent send_notes(const std::vector<std::string>& words, const ExportOptions& options, AnkiTarget target,
                const SearchContext& context, const ExportProgressFn& progress, const std::stop_token& stop) {
    Sent sent;
    // Waits for the remembered keys on the worker. An empty result is taken as a stop during the
    // wait and told as a cancelled sending; a context without a key holder goes on with an empty
    // key record.
    const std::optional<RememberedKeys> keys = context.keys ? context.keys->wait(stop) : RememberedKeys{};
    if (!keys) {
        sent.report.cancelled = true;
        return sent;
    }
    target.key = keys->anki;
    AnkiLink link(std::move(target), context.services.library);
    AnkiSink sink(link);
    try {
        sent.report = export_notes(words, sink, options, context.services, progress, {}, stop);
    } catch (const Cancelled&) {
        sent.report.cancelled = true;
    } catch (const std::exception& e) {
        append_log_line("reader to Anki: " + failure_text(e));
        sent.failure = QString::fromUtf8(NOT_SENT) + qstr(failure_text(e));
    }
    // Read after a finished, stopped or failed export alike, so what the sink had come to by then
    // is told beside the stop or the error.
    sent.outcome = sink.outcome();
    return sent;
}

QString listed_words(const std::vector<std::string>& words) {
    QString out;
    for (const std::string& w : words) out += (out.isEmpty() ? QString() : QStringLiteral("、")) + qstr(w);
    return out;
}

}  // namespace

QString anki_sending_text(const ExportProgress& progress) {
    QString text = QStringLiteral("Anki に送っています: %1/%2 語").arg(progress.done).arg(progress.total);
    if (!progress.word.empty()) text += QStringLiteral("（%1）").arg(qstr(progress.word));
    return text;
}

ReaderAnki::ReaderAnki(QWidget& tab, std::shared_ptr<ProgramState> state, Confirm confirm)
    : QObject(&tab), tab_(tab), state_(std::move(state)), confirm_(std::move(confirm)) {}

ReaderAnki::~ReaderAnki() { stop_.request_stop(); }

void ReaderAnki::stop() { stop_.request_stop(); }

void ReaderAnki::send(std::string_view body, const TextReading& reading, std::vector<std::string> chosen,
                      const SearchOptions& search) {
    if (running_) return;
    if (chosen.empty()) {
        chosen = new_lemmas(reading);
        if (chosen.empty()) return say(QStringLiteral("新出の語はありません"));
        const QString question = QStringLiteral("新出の %1 語を Anki に追加しますか？").arg(chosen.size());
        const QString title = QStringLiteral("Anki に追加");
        const bool yes = confirm_ ? confirm_(&tab_, question) : confirm(&tab_, title, question, QStringLiteral("追加"));
        if (!yes) return;
    }
    std::map<std::string, std::string> contexts = contexts_of(body, reading, chosen);
    start(std::move(chosen), std::move(contexts), search);
}

void ReaderAnki::start(std::vector<std::string> words, std::map<std::string, std::string> contexts,
                       const SearchOptions& search) {
    running_ = true;
    // A stop source stays stopped once asked, so each sending needs a fresh one; with the old one
    // a sending after a stop would end at once.
    stop_ = std::stop_source();
    say(anki_sending_text({0, words.size(), {}, {}}));
    ExportOptions options = export_options(state_->settings, search, std::move(contexts));
    // The options, the target and the context are taken by value, so settings changed during the
    // sending do not affect it and the worker never reads state_.
    Work work = [this, words = std::move(words), options = std::move(options), target = anki_target(state_->settings),
                 context = state_->context](const std::stop_token& stop, const Post& post) {
        auto progress = [&](const ExportProgress& p) { post([this, text = anki_sending_text(p)] { say(text); }); };
        Sent sent = send_notes(words, options, target, context, progress, stop);
        post([this, sent = std::move(sent)] { ended(sent.outcome, sent.report, sent.failure); });
    };
    try {
        start_work(*this, std::move(work), stop_.get_token());
    } catch (const std::system_error& e) {
        // No work means no call of ended, so the flag comes down here; left up, every later send
        // would return at once.
        running_ = false;
        say(QString::fromUtf8(NOT_SENT) + QString::fromUtf8(e.what()));
    }
}

void ReaderAnki::ended(const AnkiOutcome& outcome, const ExportReport& report, const QString& failure) {
    running_ = false;
    QString text = qstr(anki_status_text(outcome));
    // The outcome's own text goes first; only when it is empty and nothing failed does this tell a
    // stop from a sending that added nothing.
    if (text.isEmpty() && failure.isEmpty()) {
        text = report.cancelled ? QStringLiteral("Anki への送信を中止しました")
                                : QStringLiteral("Anki に追加したノートはありません");
    }
    if (!report.not_found.empty()) {
        text += QStringLiteral(" — %1: %2").arg(qstr(NOT_IN_DICTIONARY), listed_words(report.not_found));
    }
    // A failure leads the line, and what was reached all the same follows after the dash, with the
    // words not found.
    if (!failure.isEmpty()) text = text.isEmpty() ? failure : failure + QStringLiteral(" — ") + text;
    say(text);
}

void ReaderAnki::say(const QString& text) {
    if (said) said(text);
}

}  // namespace tarvel
